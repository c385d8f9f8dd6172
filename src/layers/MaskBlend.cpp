#include "layers/MaskBlend.h"

#include "layers/EffectBlend.h"

namespace layers {

void MaskBlend(const QImage &colour, const QImage &mask, QImage &frame, int opacity, int x, int y)
{
    EffectBlend(colour, mask, frame, EffectNormal, opacity, x, y);
}

void RotatedMaskBlend(const QImage &colour, const QImage &mask, QImage &frame, double angle,
                      int opacity, int cx, int cy)
{
    RotatedEffectBlend(colour, mask, frame, EffectNormal, true, angle, opacity, cx, cy);
}

} // namespace layers
