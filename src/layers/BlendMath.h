#pragma once
// Small arithmetic shared by the rotated blends: the bilinear sample of one
// channel (rounding with halves to the even neighbour, Rounding.h).
#include "layers/Rounding.h"

#include <algorithm>

namespace layers {

// One channel sampled from the four pixels around a source point, with the
// weights wx = sx - round(sx), wy = sy - round(sy) (each -0.5..0.5, so the
// sample may lie outside the four values), rounded and clamped to 0..255.
inline int bilinearChannel(int p00, int p10, int p01, int p11, double wx, double wy)
{
    const double top = p00 * (1 - wx) + p10 * wx;
    const double bottom = p01 * (1 - wx) + p11 * wx;
    return std::clamp(roundToInt(top * (1 - wy) + bottom * wy), 0, 255);
}

} // namespace layers
