// Drawing of shape layers: kinds, rotation of the stored points, arrow,
// editing aids and the cases that draw nothing.
#include "layers/ShapeRaster.h"
#include "layers/SignLayer.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cmath>

using namespace layers;

namespace {

constexpr TColor kBlue = 0xFF0000; // 0x00BBGGRR
constexpr TColor kGreen = 0x00FF00;

TFixedPoint fp(double x, double y)
{
    return TFixedPoint{int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536))};
}

QImage greyFrame(int w = 320, int h = 240)
{
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(qRgb(128, 128, 128));
    return frame;
}

std::unique_ptr<TSignLayer> makeShape(int kind, std::vector<TFixedPoint> points)
{
    auto layer = std::make_unique<TSignLayer>(kind);
    layer->Settings.Points = std::move(points);
    layer->Settings.DrawColor = kBlue;
    layer->Settings.FillColor = kGreen;
    layer->Settings.LineWidth = 3;
    return layer;
}

QRgb at(const QImage &img, double x, double y) { return img.pixel(int(x), int(y)) & 0xFFFFFF; }

bool untouched(const QImage &img) { return img == greyFrame(img.width(), img.height()); }

} // namespace

TEST(SignLayerRender, PolylineRotationIsStoredInThePointsWithoutKeys)
{
    auto layer = makeShape(TSignLayer::ShapePolyline, {fp(100, 100), fp(200, 100), fp(200, 150)});
    const std::vector<TFixedPoint> start = layer->Settings.Points;
    QImage frame = greyFrame();

    layer->Settings.Rotation = 30;
    layer->Render(frame, true, 0);
    EXPECT_EQ(layer->Settings.AppliedRotation, 30);
    EXPECT_EQ(layer->Settings.Points[0], start[0]); // turned about the first point
    // (100, 0) turned 30 degrees counter-clockwise on screen: (86.6, -50).
    EXPECT_NEAR(layer->Settings.Points[1].X / 65536.0, 100 + 86.6025, 1e-3);
    EXPECT_NEAR(layer->Settings.Points[1].Y / 65536.0, 100 - 50.0, 1e-3);

    layer->Render(frame, true, 40000); // same rotation: no further turn
    EXPECT_NEAR(layer->Settings.Points[1].Y / 65536.0, 50.0, 1e-3);

    layer->Settings.Rotation = 0;
    layer->Render(frame, true, 80000);
    EXPECT_EQ(layer->Settings.AppliedRotation, 0);
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_NEAR(layer->Settings.Points[i].X, start[i].X, 2) << i;
        EXPECT_NEAR(layer->Settings.Points[i].Y, start[i].Y, 2) << i;
    }
}

TEST(SignLayerRender, KeyedPointsAreTurnedByTheEvaluatedRotation)
{
    auto layer = makeShape(TSignLayer::ShapePolyline, {fp(100, 100), fp(200, 100)});
    layer->Settings.KeyTime = 0;
    layer->AddKey();
    // The editor shows the points turned; the key stores them un-rotated.
    layer->Settings.Rotation = 90;
    rotateFixedPoints(layer->Settings.Points, layer->Settings.Points[0], 90);
    layer->Settings.KeyTime = 1000000;
    layer->AddKey();
    QImage frame = greyFrame();
    layer->Render(frame, true, 500000); // halfway: 45 degrees
    EXPECT_EQ(layer->Settings.Rotation, 45);
    EXPECT_NEAR(layer->Settings.Points[1].X / 65536.0, 100 + 70.7107, 1e-3);
    EXPECT_NEAR(layer->Settings.Points[1].Y / 65536.0, 100 - 70.7107, 1e-3);
    layer->Render(frame, true, 2000000); // after the last key: 90, from un-rotated points again
    EXPECT_NEAR(layer->Settings.Points[1].X / 65536.0, 100, 1e-3);
    EXPECT_NEAR(layer->Settings.Points[1].Y / 65536.0, 0, 1e-3);

    // Before the first key nothing is drawn and the points stay.
    auto late = makeShape(TSignLayer::ShapePolyline, {fp(10, 10), fp(300, 200)});
    late->Settings.KeyTime = 1000000;
    late->AddKey();
    late->Settings.Points = {fp(1, 1), fp(2, 2)};
    QImage clean = greyFrame();
    late->Render(clean, true, 999999);
    EXPECT_TRUE(untouched(clean));
    EXPECT_EQ(late->Settings.Points[1], fp(2, 2));
}

// A key made from what the editor shows draws, at its own time, what was
// shown before it was made, for every kind of shape.
TEST(SignLayerRender, AddingAKeyKeepsTheDrawing)
{
    struct Case {
        int kind;
        std::vector<TFixedPoint> points;
    };
    const Case cases[] = {
        {TSignLayer::ShapePolyline, {fp(100, 60), fp(200, 110), fp(150, 180)}},
        {TSignLayer::ShapeBezier, {fp(60, 60), fp(200, 20), fp(240, 200)}},
        {TSignLayer::ShapeRectangle, {fp(100, 60), fp(200, 110)}},
        {TSignLayer::ShapeEllipse, {fp(100, 60), fp(200, 110)}},
    };
    for (const Case &c : cases) {
        auto layer = makeShape(c.kind, c.points);
        layer->Settings.Rotation = 30;
        layer->Settings.Filled = 1;
        QImage before = greyFrame();
        layer->Render(before, true, 0);
        layer->Settings.KeyTime = 0;
        layer->AddKey();
        QImage after = greyFrame();
        layer->Render(after, true, 0);
        int differing = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                differing += std::abs(qBlue(after.pixel(x, y)) - qBlue(before.pixel(x, y))) > 8
                             || std::abs(qGreen(after.pixel(x, y)) - qGreen(before.pixel(x, y))) > 8;
        EXPECT_LT(differing, 20) << "kind " << c.kind;
    }
}

// With keys the evaluated points are turned afresh on every frame; points
// beyond what the keys hold keep the turn they were given, so drawing the
// same time again, or going back, never turns anything further.
TEST(SignLayerRender, TurningNeverAccumulates)
{
    for (int kind : {int(TSignLayer::ShapePolyline), int(TSignLayer::ShapeBezier)}) {
        auto layer = makeShape(kind, {fp(100, 100), fp(200, 100), fp(200, 150), fp(150, 200)});
        const std::vector<TFixedPoint> start = layer->Settings.Points;
        layer->Settings.KeyTime = 0;
        layer->AddKey();
        // The editor shows the points turned by 90 degrees; the key stores them un-rotated.
        layer->Settings.Rotation = 90;
        rotateFixedPoints(layer->Settings.Points, start[0], 90);
        layer->Settings.AppliedRotation = 90;
        layer->Settings.KeyTime = 1000000;
        layer->AddKey();
        // The keys hold only the first two points (the shape got two more later).
        for (auto &key : layer->Keys)
            key->Points.resize(2);

        auto pointsAt = [&](int64_t t) {
            QImage frame = greyFrame();
            layer->Render(frame, true, t);
            return layer->Settings.Points;
        };
        const auto half = pointsAt(500000);
        EXPECT_EQ(pointsAt(500000), half) << kind;
        EXPECT_EQ(pointsAt(500000), half) << kind;
        // 45 degrees counter-clockwise about the first point.
        std::vector<TFixedPoint> turned45 = start;
        rotateFixedPoints(turned45, start[0], 45);
        for (size_t i = 0; i < start.size(); ++i) {
            EXPECT_NEAR(half[i].X, turned45[i].X, 4) << kind << " point " << i;
            EXPECT_NEAR(half[i].Y, turned45[i].Y, 4) << kind << " point " << i;
        }
        pointsAt(250000);
        pointsAt(1000000);
        pointsAt(2000000);
        const auto back = pointsAt(0); // rotation 0 again
        for (size_t i = 0; i < start.size(); ++i) {
            EXPECT_NEAR(back[i].X, start[i].X, 8) << kind << " point " << i;
            EXPECT_NEAR(back[i].Y, start[i].Y, 8) << kind << " point " << i;
        }
    }
}

TEST(SignLayerRender, FilledTurnedRectangleCoversTheTurnedQuadrilateral)
{
    auto layer = makeShape(TSignLayer::ShapeRectangle, {fp(60, 20), fp(260, 220)});
    layer->Settings.Filled = 1;
    layer->Settings.Rotation = 45;
    QImage frame = greyFrame();
    layer->Render(frame, true, 0);
    // Centre (160, 120), half diagonal 141: a diamond.
    EXPECT_EQ(at(frame, 160, 120), 0x00FF00u);       // fill
    EXPECT_EQ(at(frame, 160, 120 - 120), 0x00FF00u); // inside the top tip
    EXPECT_EQ(at(frame, 64, 24), 0x808080u);         // the unturned corner is left alone
    EXPECT_EQ(at(frame, 160 + 141, 120), 0x0000FFu); // the outline at the right tip
    // With opacity the fill blends: green at alpha 128 over grey.
    layer->Settings.Opacity = 128;
    QImage half = greyFrame();
    layer->Render(half, true, 0);
    const QRgb mixed = at(half, 160, 120);
    EXPECT_NEAR(qGreen(mixed), 192, 2);
    EXPECT_NEAR(qRed(mixed), 64, 2);
}

TEST(SignLayerRender, KindsThatLackPointsDrawNothing)
{
    struct Case {
        int kind;
        std::vector<TFixedPoint> points;
    };
    const Case cases[] = {
        {TSignLayer::ShapeBezier, {fp(10, 10), fp(200, 200)}},
        {TSignLayer::ShapeRectangle, {fp(10, 10)}},
        {TSignLayer::ShapeEllipse, {fp(10, 10)}},
        {TSignLayer::ShapePolyline, {}},
        {99, {fp(10, 10), fp(200, 200)}},
    };
    for (const Case &c : cases) {
        auto layer = makeShape(c.kind, c.points);
        layer->Settings.Filled = 1;
        QImage frame = greyFrame();
        layer->Render(frame, true, 0);
        EXPECT_TRUE(untouched(frame)) << c.kind;
    }
    auto invisible = makeShape(TSignLayer::ShapeRectangle, {fp(10, 10), fp(100, 100)});
    invisible->Settings.Opacity = 0;
    invisible->Drawing = 1;
    QImage frame = greyFrame();
    invisible->Render(frame, false, 0);
    EXPECT_TRUE(untouched(frame));
}

TEST(SignLayerRender, EllipseAndCurveDrawTheirOutline)
{
    auto ellipse = makeShape(TSignLayer::ShapeEllipse, {fp(60, 20), fp(260, 220)});
    QImage frame = greyFrame();
    ellipse->Render(frame, true, 0);
    EXPECT_EQ(at(frame, 259, 120), 0x0000FFu); // right end of the outline
    EXPECT_EQ(at(frame, 160, 120), 0x808080u); // not filled
    EXPECT_EQ(at(frame, 62, 22), 0x808080u);   // box corner is outside

    auto curve = makeShape(TSignLayer::ShapeBezier, {fp(20, 200), fp(160, 0), fp(300, 200)});
    QImage drawn = greyFrame();
    curve->Render(drawn, true, 0);
    EXPECT_EQ(at(drawn, 160, 100), 0x0000FFu); // the quadratic's top
    EXPECT_EQ(at(drawn, 160, 10), 0x808080u);  // the control point is not on it
}

TEST(SignLayerRender, ArrowHeadEndsTheLineWithinItsSizeLimit)
{
    auto plain = makeShape(TSignLayer::ShapePolyline, {fp(20, 120), fp(250, 120)});
    QImage without = greyFrame();
    plain->Render(without, true, 0);
    EXPECT_EQ(at(without, 239, 125), 0x808080u); // a 3-pixel line does not reach y = 125

    auto arrow = makeShape(TSignLayer::ShapePolyline, {fp(20, 120), fp(250, 120)});
    arrow->Settings.Arrow = 1;
    arrow->Settings.ArrowSize = 10;
    QImage with = greyFrame();
    arrow->Render(with, true, 0);
    EXPECT_EQ(at(with, 239, 125), 0x0000FFu); // the head is wider than the line
    EXPECT_EQ(at(with, 253, 120), 0x808080u); // and ends at the last point

    // A huge size is limited to 50: the head is big, but nothing is drawn
    // 120 pixels before the tip off the line.
    arrow->Settings.ArrowSize = 100000;
    QImage big = greyFrame();
    arrow->Render(big, true, 0);
    EXPECT_EQ(at(big, 250 - 40, 120 + 20), 0x0000FFu);
    EXPECT_EQ(at(big, 250 - 120, 120 + 25), 0x808080u);
}

TEST(SignLayerRender, EditingAidsOnlyInTheEditor)
{
    auto layer = makeShape(TSignLayer::ShapePolyline, {fp(100, 100), fp(200, 100)});
    layer->Selected = 1;
    layer->HandleIndex = 1;
    // Handle half side: round(320 / 320) + 7 = 8.
    QImage editor = greyFrame();
    layer->Render(editor, false, 0);
    EXPECT_EQ(at(editor, 100 + 5, 100 + 5), 0xFFFFFFu); // handle 0 white
    EXPECT_EQ(at(editor, 200 + 5, 100 + 5), 0xFF0000u); // the selected handle red
    EXPECT_EQ(at(editor, 100 + 8, 100 + 4), 0x000000u); // black outline

    QImage final = greyFrame();
    layer->Render(final, true, 0);
    EXPECT_EQ(at(final, 105, 105), 0x808080u);
    layer->Settings.Rotation = 10;
    QImage rotated = greyFrame();
    layer->Render(rotated, false, 0);
    EXPECT_NE(at(rotated, 100 + 5, 100 + 5), 0xFFFFFFu);

    // While drawing, a red-and-black frame marks the picture's border.
    auto drawing = makeShape(TSignLayer::ShapePolyline, {fp(100, 100)});
    drawing->Drawing = 1;
    QImage marked = greyFrame();
    drawing->Render(marked, false, 0);
    int red = 0, black = 0;
    for (int y = 10; y < 200; ++y) {
        const QRgb p = at(marked, 318, y);
        red += p == 0xFF0000u;
        black += p == 0x000000u;
    }
    EXPECT_GT(red, 60);
    EXPECT_GT(black, 40);
    EXPECT_EQ(at(marked, 160, 120), 0x808080u);
}

// The antialiased filling under the shapes: exact area coverage, the
// non-zero rule and clipping at the frame's borders.
namespace {

QImage black(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    return img;
}

QPolygonF square(double x0, double y0, double x1, double y1, bool clockwise = true)
{
    QPolygonF p{QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
    if (!clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

} // namespace

TEST(ShapeRaster, CoverageIsThePixelAreaUnderThePolygon)
{
    QImage img = black(40, 20);
    {
        ShapeRaster raster(img);
        raster.fillPolygons({square(10.25, 4, 20.75, 8.5)}, qRgb(255, 255, 255));
    }
    EXPECT_EQ(qRed(img.pixel(9, 5)), 0);
    EXPECT_EQ(qRed(img.pixel(10, 5)), 191); // 0.75 of the pixel
    EXPECT_EQ(qRed(img.pixel(15, 5)), 255);
    EXPECT_EQ(qRed(img.pixel(20, 5)), 191);
    EXPECT_EQ(qRed(img.pixel(15, 8)), 128); // half a row
    EXPECT_EQ(qRed(img.pixel(10, 8)), 96);  // 0.75 x 0.5
    EXPECT_EQ(qRed(img.pixel(21, 5)), 0);
    EXPECT_EQ(qRed(img.pixel(15, 9)), 0);

    // A triangle covers half of its bounding square.
    QImage tri = black(16, 16);
    {
        ShapeRaster raster(tri);
        raster.fillPolygons({QPolygonF{QPointF(0, 0), QPointF(16, 0), QPointF(0, 16)}}, qRgb(255, 0, 0));
    }
    double sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            sum += qRed(tri.pixel(x, y)) / 255.0;
    EXPECT_NEAR(sum, 128, 0.5);
}

TEST(ShapeRaster, NonZeroWindingAndHoles)
{
    QImage img = black(60, 30);
    {
        ShapeRaster raster(img);
        // Two overlapping squares turning the same way: the overlap is drawn once.
        raster.fillPolygons({square(2, 2, 20, 20), square(10, 10, 28, 28)}, qRgba(255, 255, 255, 128));
        // A square with a square hole turning the other way.
        raster.fillPolygons({square(32, 2, 58, 28), square(40, 10, 50, 20, false)}, qRgb(0, 255, 0));
    }
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, img.pixel(15, 15) & 0xFFFFFF);
    EXPECT_EQ(qRed(img.pixel(5, 5)), 128);
    EXPECT_EQ(qGreen(img.pixel(35, 5)), 255);
    EXPECT_EQ(qGreen(img.pixel(45, 15)), 0);
}

TEST(ShapeRaster, ShapesBeyondTheFrameAreClipped)
{
    QImage img = black(30, 20);
    {
        ShapeRaster raster(img);
        raster.fillPolygons({square(-1000, -50, 15, 1e6)}, qRgb(0, 0, 255));
        raster.fillPolygons({square(1e9, 1e9, 2e9, 2e9)}, qRgb(255, 0, 0));
        raster.fillPolygons({QPolygonF{QPointF(0, 0), QPointF(qQNaN(), 3), QPointF(5, 5)}}, qRgb(255, 0, 0));
    }
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.pixel(14, 19) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.pixel(15, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(29, 0) & 0xFFFFFF, 0u);
}

TEST(SignLayerRender, OtherFrameFormatsKeepTheirFormat)
{
    auto layer = makeShape(TSignLayer::ShapeRectangle, {fp(10, 10), fp(100, 80)});
    layer->Settings.Filled = 1;
    layer->Selected = 1;
    QImage frame = greyFrame().convertToFormat(QImage::Format_RGB888);
    layer->Render(frame, false, 0);
    EXPECT_EQ(frame.format(), QImage::Format_RGB888);
    EXPECT_EQ(frame.pixel(50, 40) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(frame.pixel(10 + 3, 10 + 3) & 0xFFFFFF, 0xFFFFFFu); // handle drawn too
}

TEST(ShapeRaster, FullCoverageMixesColourAndFrameRounded)
{
    // Every frame value under a few colours and alphas: the mix is
    // round((colour x a + frame x (255 - a)) / 255) in each channel, and the
    // frame's fourth byte stays.
    for (int a : {1, 77, 128, 200, 254, 255})
        for (QRgb colour : {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(13, 200, 99)}) {
            QImage img(256, 1, QImage::Format_RGB32);
            for (int x = 0; x < 256; ++x)
                reinterpret_cast<QRgb *>(img.scanLine(0))[x] = qRgba(x, 255 - x, x / 2, 0x5A);
            {
                ShapeRaster raster(img);
                raster.fillPolygons({square(0, 0, 256, 1)}, (colour & 0xFFFFFF) | (uint32_t(a) << 24));
            }
            for (int x = 0; x < 256; ++x) {
                const QRgb got = reinterpret_cast<const QRgb *>(img.constScanLine(0))[x];
                auto mix = [a](int s, int d) { return int(std::lround((s * a + d * (255 - a)) / 255.0)); };
                ASSERT_EQ(qRed(got), mix(qRed(colour), x)) << a << " " << x;
                ASSERT_EQ(qGreen(got), mix(qGreen(colour), 255 - x)) << a << " " << x;
                ASSERT_EQ(qBlue(got), mix(qBlue(colour), x / 2)) << a << " " << x;
                ASSERT_EQ(qAlpha(got), 0x5A);
            }
        }
}

// Slanted edges that cross the frame's left or right border keep their slope:
// the part of a shape inside the frame is the same whatever lies outside.
// Each shape is drawn on a small frame and, shifted, on a frame large enough
// to hold all of it; the small frame must equal that part of the large one.
TEST(ShapeRaster, EdgesCrossingTheSideBordersKeepTheirSlope)
{
    struct Case {
        const char *name;
        QPolygonF polygon;
    };
    const std::vector<Case> cases{
        {"left, going down", QPolygonF{QPointF(-100, 0), QPointF(100, 100), QPointF(-100, 100)}},
        {"left, going up", QPolygonF{QPointF(-100, 100), QPointF(100, 0), QPointF(-100, 0)}},
        {"right", QPolygonF{QPointF(100, 0), QPointF(300, 160), QPointF(100, 190)}},
        {"both sides", QPolygonF{QPointF(-80, 10), QPointF(280, 150), QPointF(-30, 190)}},
        {"steep over both", QPolygonF{QPointF(-300, -40), QPointF(500, 60), QPointF(40, 240)}},
    };
    constexpr int kW = 200, kH = 200, kShift = 1000;
    for (const Case &c : cases) {
        QImage small = black(kW, kH);
        {
            ShapeRaster raster(small);
            raster.fillPolygons({c.polygon}, qRgb(255, 255, 255));
        }
        QImage large = black(kW + 2 * kShift, kH + 2 * kShift);
        {
            ShapeRaster raster(large);
            raster.fillPolygons({c.polygon.translated(kShift, kShift)}, qRgb(255, 255, 255));
        }
        int worst = 0, worstX = -1, worstY = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int diff =
                    std::abs(qRed(small.pixel(x, y)) - qRed(large.pixel(x + kShift, y + kShift)));
                if (diff > worst)
                    worst = diff, worstX = x, worstY = y;
            }
        EXPECT_LE(worst, 1) << c.name << ": at (" << worstX << ", " << worstY << ")";
    }

    // The triangle (-100,0),(100,100),(-100,100) enters the frame only below
    // row 50; a slope bent at x = 0 used to fill row 25 from x 0 to 24.
    QImage tri = black(kW, kH);
    {
        ShapeRaster raster(tri);
        raster.fillPolygons({cases[0].polygon}, qRgb(255, 255, 255));
    }
    for (int x = 0; x < 25; ++x)
        EXPECT_EQ(qRed(tri.pixel(x, 25)), 0) << x;
    EXPECT_EQ(qRed(tri.pixel(0, 60)), 255);
}

TEST(SignLayerRender, LineLeavingTheFrameKeepsItsSlope)
{
    // A 3-pixel line from (100, 0) towards (300, 200) leaves a 200x200 frame
    // through the right edge at y = 100.
    auto layer = makeShape(TSignLayer::ShapePolyline, {fp(100, 0), fp(300, 200)});
    QImage frame = greyFrame(200, 200);
    layer->Render(frame, true, 0);
    EXPECT_EQ(at(frame, 150, 50), 0x0000FFu);
    EXPECT_EQ(at(frame, 198, 98), 0x0000FFu);
    EXPECT_EQ(at(frame, 199, 120), 0x808080u);
    EXPECT_EQ(at(frame, 150, 100), 0x808080u); // where the bent line ran
    EXPECT_EQ(at(frame, 199, 199), 0x808080u);
}

namespace {

// Largest difference of any channel between two frames of one size.
int maxDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int((a.pixel(x, y) >> shift) & 0xFF)
                                               - int((b.pixel(x, y) >> shift) & 0xFF)));
    return most;
}

using testsupport::residentMb;

} // namespace

TEST(ShapeRaster, FarEdgesAndManyCrossingsGiveThePixelsOfTheNearShape)
{
    // Each far shape covers the 60 x 40 frame as its near twin does: parts
    // far left or right of it, and an edge walked up and down fifteen thousand
    // times (more touched cells than are kept track of), change nothing.
    QPolygonF zigzag{QPointF(10.5, 5.25), QPointF(40.75, 5.25), QPointF(40.75, 30.5), QPointF(25.3, 30.5)};
    for (int i = 0; i < 15000; ++i)
        zigzag << QPointF(25.3, -500) << QPointF(25.3, 30.5);
    zigzag << QPointF(10.5, 30.5);
    struct Case {
        const char *name;
        std::vector<QPolygonF> far, nearby;
    };
    const Case cases[] = {
        {"far left", {square(-30000.5, 3.25, 12.5, 15.75)}, {square(-2, 3.25, 12.5, 15.75)}},
        {"far right", {square(17.5, 2.5, 40000, 14)}, {square(17.5, 2.5, 62, 14)}},
        {"both and a hole",
         {square(-1e5, 20.2, 1e5, 35.6), square(-5e4, 25, 5e4, 30, false)},
         {square(-3, 20.2, 63, 35.6), square(-2, 25, 62, 30, false)}},
        {"left, up and down",
         {QPolygonF{QPointF(-30000, -20000), QPointF(30.5, 20), QPointF(-30000, 20000)}},
         {}},
        {"one edge walked many times", {zigzag}, {square(10.5, 5.25, 40.75, 30.5)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage far = black(60, 40), nearby = black(60, 40);
        {
            ShapeRaster a(far), b(nearby);
            a.fillPolygons(c.far, qRgba(255, 200, 100, 200));
            if (!c.nearby.empty()) {
                b.fillPolygons(c.nearby, qRgba(255, 200, 100, 200));
            } else {
                // The same triangle cut at x = -1, where its edges cross.
                const double t = 31.5 / 30030.5;
                b.fillPolygons(
                    {QPolygonF{QPointF(-1, 20 - t * 20020), QPointF(30.5, 20), QPointF(-1, 20 + t * 19980)}},
                    qRgba(255, 200, 100, 200));
            }
        }
        EXPECT_NE(far, black(60, 40));
        EXPECT_LE(maxDifference(far, nearby), 1);
    }
}

TEST(SignLayerRender, HundredThousandFarPointsOfAWideLineDrawInBoundedMemory)
{
    std::vector<TFixedPoint> points;
    uint32_t seed = 20;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 65534 - 32767;
    };
    for (int i = 0; i < 100000; ++i)
        points.push_back(fp(next(), next()));
    for (const int kind : {int(TSignLayer::ShapePolyline), int(TSignLayer::ShapeBezier)}) {
        SCOPED_TRACE(kind);
        auto layer = makeShape(kind, points);
        layer->Settings.LineWidth = 1000;
        layer->Settings.Closed = kind == TSignLayer::ShapePolyline;
        layer->Settings.Filled = kind == TSignLayer::ShapePolyline;
        QImage frame = greyFrame(1920, 1080);
        const double before = residentMb();
        layer->Render(frame, true, 0);
        EXPECT_LT(residentMb() - before, 600.0);
        EXPECT_FALSE(untouched(frame));
    }
}
