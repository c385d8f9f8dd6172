#pragma once
// Placement that follows the frame's shape: a layer anchored to one of nine
// places of the frame (a corner, the middle of an edge, the centre), a margin
// from the edges in percent of the frame's shorter side, and a size that
// follows the shorter side.
//
// An anchored layer's PosX / PosY (and its keys') are an offset from its
// anchored place, in percent of the frame's width and height; without an
// anchor they place it as they always did. An anchored layer is kept inside
// the frame: a box larger than the frame is centred on it.
//
// Pure functions; any thread.
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace layers {

// Anchor values of the settings records; 0 is "no anchor".
enum : uint8_t {
    AnchorNone = 0,
    AnchorTopLeft,
    AnchorTop,
    AnchorTopRight,
    AnchorLeft,
    AnchorCenter,
    AnchorRight,
    AnchorBottomLeft,
    AnchorBottom,
    AnchorBottomRight,
};

// "TopLeft" ... "BottomRight", in the order of the values 1..9.
const QStringList &anchorNames();
// 1..9 for a name of anchorNames(), 0 for anything else.
uint8_t anchorFromName(const QString &name);
// The name of 1..9; empty for 0 or an unknown value.
QString anchorName(uint8_t anchor);

// The shorter side of a frame, pixels.
inline int shorterSide(QSize frame) { return frame.width() < frame.height() ? frame.width() : frame.height(); }

// The centre of a box of `box` pixels (its bounding box as drawn, turned
// if it turns) anchored at `anchor` with `marginPercent` of the shorter side
// from the edges, moved by the offset (percent of width and height) and kept
// within the frame.
QPointF anchoredCentre(uint8_t anchor, double marginPercent, double offsetXPercent, double offsetYPercent,
                       QSizeF box, QSize frame);

// The bounding box of a w x h box turned by `degrees` about its centre.
QSizeF turnedBox(QSizeF box, double degrees);

} // namespace layers
