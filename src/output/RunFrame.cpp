/*
 * Draws a design's layers and then its effects on a picture, and tells which areas that may
 * change.
 */
#include "output/RunFrame.h"

#include <QPoint>

namespace output {

void renderRunFrame(Design &design, EffectRenderer &effects, QImage &frame, qint64 timeUs, BusyEffects busy)
{
    design.layers.render(frame, true, timeUs);
    if (busy == BusyEffects::Skip && effects.EffectBusy())
        return;
    effects.ApplyEffects(frame, true, design.effects);
}

std::vector<QRect> runFrameAreas(Design &design, QSize frameSize, qint64 timeUs)
{
    // An effect may change pixels outside the layers' rectangles, so the whole picture counts.
    if (!design.effects.isZero())
        return {QRect(QPoint(0, 0), frameSize)};
    return design.layers.paintAreas(frameSize, timeUs);
}

} // namespace output
