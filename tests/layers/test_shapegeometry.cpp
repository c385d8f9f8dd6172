// The editors' geometry helpers and the shape outlines they test against.
#include "layers/ShapeGeometry.h"
#include "layers/SignLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace layers;

namespace {

TFixedPoint fp(double x, double y)
{
    return TFixedPoint{int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536))};
}

// A shape layer as the editor holds it after drawing.
const TSignLayer &shape(int kind, std::vector<TFixedPoint> points, int64_t rotation = 0)
{
    static std::vector<std::unique_ptr<TSignLayer>> keep;
    keep.push_back(std::make_unique<TSignLayer>(kind));
    keep.back()->Settings.Points = std::move(points);
    keep.back()->Settings.Rotation = rotation;
    return *keep.back();
}

} // namespace

TEST(PointInBox, BordersCountThroughTheTolerance)
{
    struct Case {
        double x1, y1, x2, y2, x, y;
        bool want;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 5, 5, true},          {10, 10, 0, 0, 5, 5, true}, // corners in any order
        {0, 0, 10, 10, 10, 10, true},                                    // on the corner
        {0, 0, 10, 10, 10.000001, 5, false}, {0, 0, 10, 10, -1, 5, false}, {0, 0, 10, 10, 5, 11, false},
        {4, 0, 4, 10, 4, 3, true}, // x1 = x2 = x: a degenerate box still hits
        {4, 0, 4, 10, 4.1, 3, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PointInBox(c.x1, c.y1, c.x2, c.y2, c.x, c.y), c.want)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " point " << c.x << "," << c.y;
}

TEST(MinPoint, LowestCoordinateUpToTheHighestIndex)
{
    const std::vector<TFixedPoint> points{fp(5, 9), fp(-2.5, 12), fp(7, -4), fp(-30, -30)};
    EXPECT_DOUBLE_EQ(MinPointX(points, 2), -2.5);
    EXPECT_DOUBLE_EQ(MinPointY(points, 2), -4);
    EXPECT_DOUBLE_EQ(MinPointX(points, 0), 5);
    EXPECT_DOUBLE_EQ(MinPointX(points, 99), -30); // clamped to the array
    EXPECT_DOUBLE_EQ(MinPointX({}, 3), 0);
    EXPECT_DOUBLE_EQ(MinPointY(points, -1), 0);
}

TEST(HitShape, PolylineSegmentsWithinFivePixels)
{
    const TSignLayer &line = shape(TSignLayer::ShapePolyline, {fp(0, 0), fp(100, 0), fp(100, 100)});
    struct Case {
        double x, y;
        bool want;
    };
    const Case cases[] = {
        {50, 5, true},      {50, -5, true},    {50, 6, false},  {50, -6, false},
        {105, 50, true},    {106, 50, false},  {-5, 0, true}, // beyond the end, on the widened box's border,
                                                              // on the line
        {-5.1, 0, false},                                     // beyond the end and out of the widened box
        {100, 104.9, true}, {100, 106, false}, {70, 30, false}, // inside the corner, far from both segments
    };
    for (const Case &c : cases)
        EXPECT_EQ(HitShape(line, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(HitShape, ZeroLengthSegmentCountsByItsPoint)
{
    const TSignLayer &dot = shape(TSignLayer::ShapePolyline, {fp(10, 10), fp(10, 10)});
    EXPECT_TRUE(HitShape(dot, 13, 13));  // 4.2 pixels away
    EXPECT_FALSE(HitShape(dot, 14, 14)); // 5.7 pixels away
    EXPECT_TRUE(HitShape(dot, 10, 10));
    // A repeated point inside a longer polyline does not disturb the others.
    const TSignLayer &line = shape(TSignLayer::ShapePolyline, {fp(0, 0), fp(0, 0), fp(50, 0)});
    EXPECT_TRUE(HitShape(line, 40, 3));
    EXPECT_FALSE(HitShape(line, 40, 8));
    // A lone point (a new shape) has no outline yet.
    EXPECT_FALSE(HitShape(shape(TSignLayer::ShapePolyline, {fp(3, 3)}), 3, 3));
}

TEST(HitShape, RectangleAndEllipseFollowTheirTurn)
{
    const TSignLayer &square = shape(TSignLayer::ShapeRectangle, {fp(0, 0), fp(100, 100)});
    EXPECT_TRUE(HitShape(square, 50, 2));
    EXPECT_TRUE(HitShape(square, 2, 50)); // the closing side counts for rectangles
    EXPECT_FALSE(HitShape(square, 50, 50));

    // Turned by 45 degrees the square becomes a diamond about (50, 50).
    const TSignLayer &diamond = shape(TSignLayer::ShapeRectangle, {fp(0, 0), fp(100, 100)}, 45);
    const double r = 50 * std::sqrt(2.0);
    EXPECT_TRUE(HitShape(diamond, 50, 50 - r + 1));
    EXPECT_TRUE(HitShape(diamond, 50 + r - 1, 50));
    EXPECT_FALSE(HitShape(diamond, 0, 0));  // the old corner is 20 pixels off the sides
    EXPECT_FALSE(HitShape(diamond, 50, 2)); // so is the old side

    const TSignLayer &ellipse = shape(TSignLayer::ShapeEllipse, {fp(0, 0), fp(200, 100)});
    EXPECT_TRUE(HitShape(ellipse, 200, 50));
    EXPECT_TRUE(HitShape(ellipse, 100, 1));
    EXPECT_TRUE(HitShape(ellipse, 100 + 100 * std::cos(0.7), 50 + 50 * std::sin(0.7)));
    EXPECT_FALSE(HitShape(ellipse, 100, 50));
    EXPECT_FALSE(HitShape(ellipse, 4, 4)); // the bounding box's corner is not the outline
    // Turned by 90 degrees (counter-clockwise on screen) the right end goes up.
    const TSignLayer &upright = shape(TSignLayer::ShapeEllipse, {fp(0, 0), fp(200, 100)}, 90);
    EXPECT_TRUE(HitShape(upright, 100, -50));
    EXPECT_FALSE(HitShape(upright, 200, 50));

    // Fewer than two points: nothing to hit.
    EXPECT_FALSE(HitShape(shape(TSignLayer::ShapeRectangle, {fp(0, 0)}), 0, 0));
}

TEST(HitShape, CurveUsesTheFlattenedCurve)
{
    // Quadratic through (0, 0), control (50, 100), end (100, 0): its top is (50, 50).
    const TSignLayer &curve = shape(TSignLayer::ShapeBezier, {fp(0, 0), fp(50, 100), fp(100, 0)});
    EXPECT_TRUE(HitShape(curve, 50, 50));
    EXPECT_FALSE(HitShape(curve, 50, 95)); // near the control point, far from the curve
    EXPECT_FALSE(HitShape(shape(TSignLayer::ShapeBezier, {fp(0, 0), fp(50, 0)}), 25, 0));
}

TEST(FlattenBezier, EndsOnTheControlPolygonsEnds)
{
    EXPECT_TRUE(flattenBezier({{0, 0}, {1, 1}}).empty());
    for (size_t n : {3u, 4u, 5u, 6u, 7u, 10u}) {
        std::vector<QPointF> control;
        for (size_t i = 0; i < n; ++i)
            control.emplace_back(double(i) * 10, (i % 2) ? 30.0 : 0.0);
        const std::vector<QPointF> flat = flattenBezier(control);
        ASSERT_GE(flat.size(), 3u) << n;
        EXPECT_EQ(flat.front(), control.front()) << n;
        EXPECT_NEAR(flat.back().x(), control.back().x(), 1e-9) << n;
        EXPECT_NEAR(flat.back().y(), control.back().y(), 1e-9) << n;
        // The cubic pieces pass through every third control point.
        for (size_t i = 3; i < n; i += 3) {
            bool passes = false;
            for (const QPointF &p : flat)
                passes |= std::hypot(p.x() - control[i].x(), p.y() - control[i].y()) < 1e-9;
            EXPECT_TRUE(passes) << n << " point " << i;
        }
    }
}

// An anchored shape is hit where it is drawn, not where its points lie: a
// 100x100 square (pen 1) anchored bottom-right with no margin and fitted to
// 20 % of a 1000x500 frame's shorter side is drawn 100 px high at the
// corner, so its left side runs at x = 900.5, scale 100/101 about its centre.
TEST(HitShape, AnAnchoredShapeIsHitWhereItIsDrawn)
{
    TSignLayer square(TSignLayer::ShapeRectangle);
    square.Settings.Points = {fp(0, 0), fp(100, 100)};
    square.Settings.LineWidth = 1;
    square.Placement.Anchor = 9; // BottomRight
    square.Placement.FitShortSide = 1;
    square.Placement.FitPercent = 20;
    const QSize frame(1000, 500);
    const QRect drawn = square.paintBounds(frame, 0);
    EXPECT_NEAR(drawn.right(), 999, 1);
    EXPECT_NEAR(drawn.bottom(), 499, 1);
    EXPECT_TRUE(HitShape(square, 950, 401, frame));  // its top side as drawn
    EXPECT_TRUE(HitShape(square, 901, 450, frame));  // its left side
    EXPECT_FALSE(HitShape(square, 950, 450, frame)); // inside
    EXPECT_FALSE(HitShape(square, 50, 2, frame));    // where its points lie
    EXPECT_TRUE(HitShape(square, 50, 2));            // the points themselves, without a frame
    const QPointF corner = square.toShapePoint(QPointF(900.5, 400.5), frame);
    EXPECT_NEAR(corner.x(), 0, 0.6);
    EXPECT_NEAR(corner.y(), 0, 0.6);
    square.Placement.Anchor = 0;
    EXPECT_EQ(square.toShapePoint(QPointF(900.5, 400.5), frame), QPointF(900.5, 400.5));
}
