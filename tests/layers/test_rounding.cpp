// The two rounding rules differ only at halves: to the even neighbour, or
// away from zero. The clamped and the per-pixel forms follow the first.
#include "layers/Rounding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace layers;

TEST(Rounding, HalvesGoToTheEvenNeighbourOrAwayFromZero)
{
    struct Case {
        double value;
        int64_t halfEven, halfAway;
    } const cases[] = {
        {0.0, 0, 0},
        {0.5, 0, 1},
        {1.5, 2, 2},
        {2.5, 2, 3},
        {3.5, 4, 4},
        {-0.5, 0, -1},
        {-1.5, -2, -2},
        {-2.5, -2, -3},
        {-3.5, -4, -4},
        {0.49, 0, 0},
        {0.51, 1, 1},
        {-0.51, -1, -1},
        {1.4, 1, 1},
        {-1.4, -1, -1},
        {1.6, 2, 2},
        {-1.6, -2, -2},
        {1e6 + 0.5, 1000000, 1000001},
        {-1e6 - 0.5, -1000000, -1000001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfEven(c.value), c.halfEven);
        EXPECT_EQ(roundHalfAway(c.value), c.halfAway);
        // The other forms round as roundHalfEven inside their range.
        EXPECT_EQ(roundToInt(c.value), c.halfEven);
        EXPECT_EQ(roundHalfEvenClamped(c.value), c.halfEven);
    }
}

TEST(Rounding, TheClampedFormKeepsWildValuesInRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value, limit;
        int expected;
    } const cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 100, 0},
        {inf, 100, 0},
        {-inf, 100, 0},
        {100.5, 100, 100},
        {-100.5, 100, -100},
        {99.5, 100, 100},
        {1e300, 2147483647.0, 2147483647},
        {-1e300, 2147483647.0, -2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfEvenClamped(c.value, c.limit), c.expected);
    }
}
