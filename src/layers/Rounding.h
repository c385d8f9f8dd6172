#pragma once
// Rounding to whole numbers, in one place for the engine, the editors and the
// desktop program. Two rules, named for what they do with halves:
//
//   value          -2.5  -1.5  -0.5   0.5   1.5   2.5   -1.4   1.6
//   roundHalfEven    -2    -2     0     0     2     2     -1     2
//   roundHalfAway    -3    -2    -1     1     2     3     -1     2
//
// roundHalfEven is the processor's default mode (std::nearbyint, std::llrint):
// pixel positions, key values and option numbers use it, so that a run of
// halves does not drift one way. roundHalfAway is school rounding
// (std::llround), for the few places that always had it.
// Any thread; pure.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace layers {

// Nearest whole number, halves to the even neighbour. For |v| < 2^63.
inline int64_t roundHalfEven(double v) { return std::llrint(v); }

// Nearest whole number, halves away from zero. For |v| < 2^63.
inline int64_t roundHalfAway(double v) { return std::llround(v); }

// roundHalfEven of `v` limited to -limit..limit (a whole number up to
// INT_MAX); a value that is not a number or infinite gives 0. For values that
// come from user data and may lie anywhere.
inline int roundHalfEvenClamped(double v, double limit = double(INT_MAX))
{
    if (!std::isfinite(v))
        return 0;
    return int(std::nearbyint(std::clamp(v, -limit, limit)));
}

// roundHalfEven for |x| < 2^31, on the per-pixel paths: adding and removing
// 1.5 x 2^52 rounds in one step in the default mode and is far cheaper than
// a library call.
inline int roundToInt(double x)
{
    constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52
    return int((x + kShift) - kShift);
}

} // namespace layers
