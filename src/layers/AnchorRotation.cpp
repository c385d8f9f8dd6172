/*
 * Turns a point about a centre by taking its distance and direction, adding the angle and
 * converting back; one variant keeps fractions, the other rounds before and after the turn.
 */
#include "layers/AnchorRotation.h"

#include <cmath>

namespace layers {
namespace {

constexpr double kPi = 3.1415926;

struct Polar {
    double dist;
    double theta; // radians
};

Polar polarOf(QPointF p, QPointF c)
{
    const double dist = std::hypot(c.x() - p.x(), c.y() - p.y());
    double v = c.x() - p.x();
    double u = c.y() - p.y();
    // The nudge avoids a division by zero and puts each point in a quadrant; dist is already
    // taken, so it stays exact. For p = (0, 0), c = (10, 0), u becomes 0.0001 and theta about 90
    // degrees.
    if (v == 0)
        v = c.y() >= p.y() ? 0.0001 : -0.0001;
    if (u == 0)
        u = c.x() >= p.x() ? 0.0001 : -0.0001;
    const double a = std::atan(std::fabs(v / u));
    double theta;
    if (v > 0 && u > 0)
        theta = a;
    else if (v > 0 && u < 0)
        theta = kPi - a;
    else if (v < 0 && u < 0)
        theta = kPi + a;
    else
        theta = 2 * kPi - a;
    return {dist, theta};
}

} // namespace

QPointF rotateAnchor(QPointF p, QPointF c, double angleDeg)
{
    const Polar pol = polarOf(p, c);
    const double t = pol.theta + angleDeg * kPi / 180.0;
    return {c.x() - pol.dist * std::sin(t), c.y() - pol.dist * std::cos(t)};
}

QPoint rotateCornerRounded(QPointF p, QPointF c, double angleDeg)
{
    const Polar pol = polarOf(p, c);
    // In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2.
    const double dist = std::nearbyint(pol.dist);
    const double thetaDeg = std::nearbyint(pol.theta * 180.0 / kPi);
    const double t = (thetaDeg + angleDeg) * kPi / 180.0;
    return {int(std::nearbyint(c.x() - dist * std::sin(t))), int(std::nearbyint(c.y() - dist * std::cos(t)))};
}

} // namespace layers
