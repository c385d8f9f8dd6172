#pragma once
// Small arithmetic shared by the rotated blends: rounding with halves to the
// even neighbour and the bilinear sample of one channel.
#include <algorithm>

namespace layers {

// Nearest integer, halves to the even neighbour (the default rounding mode),
// for |x| < 2^31. Adding and removing 1.5 x 2^52 rounds in one step and is
// far cheaper than std::nearbyint on the per-pixel paths.
inline int roundToInt(double x)
{
    constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52
    return int((x + kShift) - kShift);
}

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
