#pragma once
// The preview panel's picture: a decoded picture scaled straight to the size
// the panel shows, and the panel pixels that a hook's drawing on the
// full-size picture reaches, redone from the drawn pixels.
//
// The player scales the decoded picture to the panel in one step (YUV to
// RGB32 at the panel's size), converts only the rectangles the hook may draw
// on at full size (AreaConversion), lets the hook draw there, and then puts
// the drawing into the panel picture with PanelDownscale: every panel pixel
// whose footprint (the source pixels it stands for) holds a pixel the hook
// changed becomes the mean of that footprint, weighted by how much of each
// source pixel it covers. Panel pixels the hook left alone stay as the
// scaler made them, so the drawing comes out as the full-size picture scaled
// down, and the rest of the picture costs no full-size conversion at all.
//
// Pure computations on the caller's pictures; one object per thread.
#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

namespace media {

// The size a `frame`-sized picture is shown at in a panel of `panel` pixels:
// fitted with its aspect kept, at least 1 x 1. The frame's own size when the
// panel is empty or the fitted size would not be smaller (the panel enlarges
// small pictures itself).
QSize panelPictureSize(QSize frame, QSize panel);

class PanelDownscale {
public:
    // Source pictures of `frame` pixels go to panel pictures of `panel`
    // pixels (smaller than the frame in at least one direction).
    void setSizes(QSize frame, QSize panel);
    QSize frameSize() const { return m_frame; }
    QSize panelSize() const { return m_panel; }

    // The source rectangle whose pixels must be at hand to redo every panel
    // pixel that a drawing inside `area` may reach: `area` widened by a
    // panel pixel's footprint, clipped to the frame.
    QRect footprintArea(QRect area) const;

    // For each panel pixel whose footprint lies inside `area` and holds a
    // pixel of `after` (full-size, RGB32) whose colour differs from `before`
    // (that rectangle of `after` as it was before the drawing, its own
    // picture of area.size()), writes the footprint's mean into `panel`
    // (RGB32 of panelSize()). Integer weights, rounded to nearest: the same
    // on every machine.
    void redrawChanged(const QImage &after, const QImage &before, QRect area, QImage &panel) const;

private:
    // The source pixels one panel column (or row) stands for: `first` and
    // the weight of each, in units that add up to the source length.
    struct Footprint {
        int first = 0;
        std::vector<int> weights;
    };
    static std::vector<Footprint> footprints(int source, int target);

    QSize m_frame, m_panel;
    std::vector<Footprint> m_columns, m_rows;
};

} // namespace media
