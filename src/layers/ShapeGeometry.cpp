/*
 * Turns shape points into polylines in pixels and tests clicks against them. Stored coordinates
 * are whole numbers in 1/65536 pixel; toPixels converts them for the rectangle and ellipse
 * outlines, while flattenBezier, rotatePoints and HitOutline expect pixels already. Curves become
 * short straight segments, and the outlines are rotated last, about their own centre. Closed
 * outlines do not repeat their first point, so whoever uses them must add the closing edge, as
 * HitOutline does when `closed` is set. Nothing is kept between calls.
 */
#include "layers/ShapeGeometry.h"


#include <algorithm>
#include <cmath>

namespace layers {

namespace {

constexpr double kFixed = 65536.0;
constexpr double kHitDistance = 5.0;

// Segments a Bezier piece is cut into: about one per 4 pixels of its control
// polygon, at least 8, at most 256.
int stepsFor(const QPointF *p, int n)
{
    // The control polygon is never shorter than the curve, so its length is a cheap upper
    // estimate. 100 pixels give 25 steps; 10 pixels would give 3 and are raised to 8.
    double length = 0;
    for (int i = 1; i < n; ++i)
        length += std::hypot(p[i].x() - p[i - 1].x(), p[i].y() - p[i - 1].y());
    // A NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(length))
        return 8;
    return int(std::clamp(std::ceil(length / 4.0), 8.0, 256.0));
}

// Appends the points after p0 up to and including p3. The caller must already have put p0 in
// `out`; that way joined pieces share their end point without doubling it. At the last step m is
// 0, so for finite points the piece ends exactly on p3.
void appendCubic(std::vector<QPointF> &out, QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    const QPointF p[4] = {p0, p1, p2, p3};
    const int steps = stepsFor(p, 4);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, m = 1 - t;
        out.push_back(p0 * (m * m * m) + p1 * (3 * m * m * t) + p2 * (3 * m * t * t) + p3 * (t * t * t));
    }
}

void appendQuadratic(std::vector<QPointF> &out, QPointF p0, QPointF p1, QPointF p2)
{
    const QPointF p[3] = {p0, p1, p2};
    const int steps = stepsFor(p, 3);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, m = 1 - t;
        out.push_back(p0 * (m * m) + p1 * (2 * m * t) + p2 * (t * t));
    }
}

bool hitsSegment(QPointF a, QPointF b, double px, double py)
{
    // The box is closed (<=) so that a click exactly 5 pixels beside an
    // axis-parallel segment hits, like one 5 pixels beside a slanted one.
    if (!(std::min(a.x(), b.x()) - kHitDistance <= px && px <= std::max(a.x(), b.x()) + kHitDistance
          && std::min(a.y(), b.y()) - kHitDistance <= py && py <= std::max(a.y(), b.y()) + kHitDistance))
        return false;
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (length == 0) // a repeated point: the distance to the point itself
        return std::hypot(px - a.x(), py - a.y()) <= kHitDistance;
    // cross / length is the distance to the endless line through a and b; the box test above is
    // what stops hits far beyond the ends. For a = (0, 0), b = (10, 0) and a click at (4, 5),
    // cross is 50 and the distance 5, which still hits.
    const double cross = (a.y() - b.y()) * (px - a.x()) - (a.x() - b.x()) * (py - a.y());
    return std::fabs(cross) / length <= kHitDistance;
}

template <class Get>
double minOf(const std::vector<TFixedPoint> &points, int highIndex, Get get)
{
    // highIndex is inclusive and may exceed the list; an empty list or a negative index gives 0.
    // The minimum is found on the stored integers and divided only once.
    const int last = std::min(highIndex, int(points.size()) - 1);
    if (last < 0)
        return 0;
    int32_t m = get(points[0]);
    for (int i = 1; i <= last; ++i)
        m = std::min(m, get(points[size_t(i)]));
    return m / kFixed;
}

} // namespace

bool PointInBox(double x1, double y1, double x2, double y2, double x, double y)
{
    // The margin makes the strict comparisons accept points on the edge, and lets a box of no
    // width or height still contain the points on it. The corners may come in any order.
    constexpr double eps = 1e-9;
    return std::min(x1, x2) - eps < x && x < std::max(x1, x2) + eps && std::min(y1, y2) - eps < y
           && y < std::max(y1, y2) + eps;
}

double MinPointX(const std::vector<TFixedPoint> &points, int highIndex)
{
    return minOf(points, highIndex, [](const TFixedPoint &p) { return p.X; });
}

double MinPointY(const std::vector<TFixedPoint> &points, int highIndex)
{
    return minOf(points, highIndex, [](const TFixedPoint &p) { return p.Y; });
}

std::vector<QPointF> toPixels(const std::vector<TFixedPoint> &points)
{
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const TFixedPoint &p : points)
        out.emplace_back(p.X / kFixed, p.Y / kFixed);
    return out;
}

// Control points are read as a start point plus three per cubic piece, each piece starting where
// the last one ended. Two points left over make a quadratic piece, one makes a straight line: 6
// points give a cubic over 0..3 and a quadratic over 3..5. Fewer than three points give an empty
// result.
std::vector<QPointF> flattenBezier(const std::vector<QPointF> &control, const QRectF &area)
{
    std::vector<QPointF> out;
    if (control.size() < 3)
        return out;
    // The curve lies inside its control points' hull: beyond one side of
    // `area` with them.
    auto outside = [&](size_t from, size_t count) {
        // A null rectangle turns the culling off, so every piece is flattened in full.
        if (area.isNull())
            return false;
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (size_t k = from; k < from + count; ++k) {
            minX = std::min(minX, control[k].x()), maxX = std::max(maxX, control[k].x());
            minY = std::min(minY, control[k].y()), maxY = std::max(maxY, control[k].y());
        }
        return maxX < area.left() || minX > area.right() || maxY < area.top() || minY > area.bottom();
    };
    out.push_back(control[0]);
    size_t i = 0;
    while (i + 3 < control.size()) {
        // A piece wholly beyond one side becomes a single line to its end point. That line lies
        // beyond the same side, so nothing shows inside `area`, and the next piece still starts
        // from the right point.
        if (outside(i, 4))
            out.push_back(control[i + 3]);
        else
            appendCubic(out, control[i], control[i + 1], control[i + 2], control[i + 3]);
        i += 3;
    }
    if (i + 2 < control.size())
        appendQuadratic(out, control[i], control[i + 1], control[i + 2]);
    else if (i + 1 < control.size())
        out.push_back(control[i + 1]);
    return out;
}

// With y growing downwards a positive angle turns counterclockwise: at 90 degrees an offset of (1,
// 0) becomes (0, -1), from right of the origin to above it.
void rotatePoints(std::vector<QPointF> &points, QPointF origin, double degrees)
{
    const double a = degrees / 180.0 * M_PI, c = std::cos(a), s = std::sin(a);
    for (QPointF &p : points) {
        const double dx = p.x() - origin.x(), dy = p.y() - origin.y();
        p = QPointF(dx * c + dy * s + origin.x(), dy * c - dx * s + origin.y());
    }
}

std::vector<QPointF> rectangleOutline(const std::vector<TFixedPoint> &points, double rotationDeg)
{
    if (points.size() < 2)
        return {};
    // Only the first two points count, as opposite corners in either order; the outline runs
    // around from the first one.
    const std::vector<QPointF> px = toPixels(points);
    const double x0 = px[0].x(), y0 = px[0].y(), x1 = px[1].x(), y1 = px[1].y();
    std::vector<QPointF> out{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (rotationDeg != 0)
        rotatePoints(out, QPointF((x0 + x1) / 2, (y0 + y1) / 2), rotationDeg);
    return out;
}

std::vector<QPointF> ellipseOutline(const std::vector<TFixedPoint> &points, double rotationDeg)
{
    if (points.size() < 2)
        return {};
    const std::vector<QPointF> px = toPixels(points);
    const double cx = (px[0].x() + px[1].x()) / 2, cy = (px[0].y() + px[1].y()) / 2;
    // fabs keeps the radii positive whichever corner comes first. Corners (0, 0) and (20, 10) give
    // centre (10, 5) and radii 10 and 5.
    const double rx = std::fabs(px[1].x() - px[0].x()) / 2, ry = std::fabs(px[1].y() - px[0].y()) / 2;
    constexpr double kappa = 0.5522847498307936; // 4/3 (sqrt 2 - 1)
    const double kx = rx * kappa, ky = ry * kappa;
    const QPointF right(cx + rx, cy), bottom(cx, cy + ry), left(cx - rx, cy), top(cx, cy - ry);
    // appendCubic leaves out its start point, so the first one is placed here; each quarter then
    // begins where the previous one ended.
    std::vector<QPointF> out{right};
    appendCubic(out, right, {cx + rx, cy + ky}, {cx + kx, cy + ry}, bottom);
    appendCubic(out, bottom, {cx - kx, cy + ry}, {cx - rx, cy + ky}, left);
    appendCubic(out, left, {cx - rx, cy - ky}, {cx - kx, cy - ry}, top);
    appendCubic(out, top, {cx + kx, cy - ry}, {cx + rx, cy - ky}, right);
    out.pop_back(); // back at the start
    if (rotationDeg != 0)
        rotatePoints(out, QPointF(cx, cy), rotationDeg);
    return out;
}

bool HitOutline(const std::vector<QPointF> &points, bool closed, double px, double py)
{
    for (size_t i = 1; i < points.size(); ++i)
        if (hitsSegment(points[i - 1], points[i], px, py))
            return true;
    // With two points the closing edge would be the segment already tested. A single point has no
    // segment and never hits.
    return closed && points.size() > 2 && hitsSegment(points.back(), points.front(), px, py);
}

} // namespace layers
