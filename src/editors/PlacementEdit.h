#pragma once
// What the anchor and fit controls (AnchorFitControls.h) do to a text or
// picture layer's settings, the same in both editors. Main thread.
#include "editors/AnchorFitControls.h"
#include "layers/Layer.h"

#include <QSize>

#include <algorithm>

namespace editors {

// A new anchor: an anchored layer goes right to its anchored place (its
// position becomes the offset 0, 0); a layer losing its anchor stays where
// it is drawn now, its top-left corner at `drawnTopLeft` (frame pixels;
// `baseline` added to y for a text, whose position is its baseline).
template <class Rec>
void chooseAnchor(Rec &s, uint8_t anchor, double margin, QSize frame, QPoint drawnTopLeft, int baseline)
{
    if (anchor != 0 && anchor != s.Anchor) {
        s.PosX = 0;
        s.PosY = 0;
    } else if (anchor == 0 && s.Anchor != 0 && frame.width() > 0 && frame.height() > 0) {
        s.PosX = 100.0 * drawnTopLeft.x() / frame.width();
        s.PosY = 100.0 * (drawnTopLeft.y() + baseline) / frame.height();
    }
    s.Anchor = anchor;
    s.Margin = margin;
}

// A fit chosen with the fit box. Width is the automatic size box's; the
// editor re-bases its ratios itself. Short side keeps the size drawn now
// (`drawnHeight` pixels on `frame`) when the mode is newly chosen.
template <class Rec>
void chooseFit(Rec &s, FitControls::Fit fit, double percent, QSize frame, int drawnHeight)
{
    const bool newly = fit == FitControls::ShortSide && !s.FitShortSide;
    s.FitShortSide = fit == FitControls::ShortSide;
    s.AutoSize = fit == FitControls::Width;
    if (newly && drawnHeight > 0 && std::min(frame.width(), frame.height()) > 0)
        s.FitPercent = std::clamp(100.0 * drawnHeight / std::min(frame.width(), frame.height()), 0.5, 100.0);
    else if (fit == FitControls::ShortSide)
        s.FitPercent = percent;
}

} // namespace editors
