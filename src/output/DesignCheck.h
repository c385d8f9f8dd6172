#pragma once
// A look at the design on every video before a run: one picture per video at
// a chosen time, drawn as the run draws it (that video's text variables, the
// layers, the effects), and what is wrong with it: a layer cut by the
// frame's edge, or one that does not show at that time. The "Check all
// videos" window and `stampel-cli preview` both show these; the tool puts
// them on one contact sheet.
//
// checkVideo decodes and draws on the calling thread with its own copy of the
// design: any thread, several at once.
#include "output/Design.h"
#include "workspace/ListItem.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace output {

struct VideoCheck {
    QImage picture;    // the frame with the design drawn (RGB32); null when none was decoded
    QString error;     // why there is no picture
    int64_t timeUs = 0; // the picture's own time
    // False for a quick look: the key frame at or before the time asked for,
    // shown until the exact picture is in; its marks are not yet to be trusted.
    bool exact = true;
    QStringList cut;   // "Layer 1 (text)": a layer that reaches past the frame's edge
    QStringList hidden; // a visible layer that does not show at that time
    bool flagged() const { return !cut.isEmpty() || !hidden.isEmpty(); }
    // One line for the mark, e.g. "Cut by the edge: Layer 2 (picture)"; empty when all is well.
    QString problemText() const;
};

// The picture of `video` (number `index` from 1 of `count`, on `runDate`) at
// `atUs` (the last picture when the video is shorter) with `design` drawn.
// With `quick`, the key frame at or before that time, which takes no
// decoding of the pictures between: `exact` then tells whether it is the
// picture asked for all the same.
VideoCheck checkVideo(const Design &design, const workspace::TList_item &video, int index, int count,
                      const QDate &runDate, int64_t atUs, bool quick = false);

// The name a layer goes by in the marks: "Layer 1 (text)", counted from the top.
QString layerLabel(const Design &design, int index);

// One sheet with a tile per check, in order, `columns` a row: the picture
// fitted into `tileWidth` x 9/16 of it, the video's name under it and, for a
// flagged video, a red frame and the problem. White on dark grey.
QImage contactSheet(const std::vector<VideoCheck> &checks, const QStringList &names, int tileWidth = 320,
                    int columns = 4);

} // namespace output
