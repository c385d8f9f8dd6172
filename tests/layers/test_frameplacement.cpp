// Placement that follows the frame's shape: anchors, margins, the size that
// follows the shorter side, and layers without an anchor placed as before.
#include "layers/FramePlacement.h"
#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace layers;

namespace {

QImage blackFrame(QSize size)
{
    QImage f(size, QImage::Format_RGB32);
    f.fill(0xFF000000u);
    return f;
}

QRect inkBox(const QImage &before, const QImage &after)
{
    QRect box;
    for (int y = 0; y < before.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x)
            if (a[x] != b[x])
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

struct Placed {
    uint8_t anchor;
    double margin, offsetX, offsetY;
    QSizeF box;
    QSize frame;
    QPointF centre;
};

TEST(FramePlacement, NinePlacesMarginsOffsetsAndTheFrameEdge)
{
    const QSize hd(1920, 1080);
    const Placed cases[] = {
        {AnchorTopLeft, 5, 0, 0, {100, 50}, hd, {54 + 50, 54 + 25}},
        {AnchorTop, 5, 0, 0, {100, 50}, hd, {960, 54 + 25}},
        {AnchorTopRight, 5, 0, 0, {100, 50}, hd, {1920 - 54 - 50, 54 + 25}},
        {AnchorLeft, 0, 0, 0, {100, 50}, hd, {50, 540}},
        {AnchorCenter, 10, 0, 0, {100, 50}, hd, {960, 540}},
        {AnchorRight, 0, 0, 0, {100, 50}, hd, {1870, 540}},
        {AnchorBottomLeft, 5, 0, 0, {100, 50}, hd, {104, 1080 - 54 - 25}},
        {AnchorBottom, 5, 0, 0, {100, 50}, hd, {960, 1080 - 54 - 25}},
        {AnchorBottomRight, 5, 0, 0, {100, 50}, hd, {1920 - 54 - 50, 1080 - 54 - 25}},
        // The margin is a share of the shorter side, on portrait frames too.
        {AnchorBottomRight, 5, 0, 0, {100, 50}, {1080, 1920}, {1080 - 54 - 50, 1920 - 54 - 25}},
        // An offset moves it from its place: 1 % of 1920 to the left.
        {AnchorBottomRight, 5, -1, 0, {100, 50}, hd, {1920 - 54 - 50 - 19.2, 1080 - 54 - 25}},
        // Never off the frame, however far it is moved.
        {AnchorBottomRight, 5, 80, 80, {100, 50}, hd, {1870, 1055}},
        {AnchorTopLeft, 0, -500, -500, {100, 50}, hd, {50, 25}},
        // A box larger than the frame is centred on it.
        {AnchorTopLeft, 5, 0, 0, {3000, 50}, hd, {960, 54 + 25}},
    };
    for (const Placed &c : cases) {
        const QPointF got = anchoredCentre(c.anchor, c.margin, c.offsetX, c.offsetY, c.box, c.frame);
        EXPECT_NEAR(got.x(), c.centre.x(), 1e-9) << anchorName(c.anchor).toStdString();
        EXPECT_NEAR(got.y(), c.centre.y(), 1e-9) << anchorName(c.anchor).toStdString();
    }
    EXPECT_EQ(anchorFromName(QStringLiteral("BottomRight")), AnchorBottomRight);
    EXPECT_EQ(anchorFromName(QStringLiteral("bottomright")), AnchorNone);
    EXPECT_EQ(anchorName(AnchorTop), QStringLiteral("Top"));
}

// A 200 x 100 green logo.
std::unique_ptr<TImageLayer> logo()
{
    QImage green(200, 100, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    return std::make_unique<TImageLayer>(green, QString(), QImage());
}

// A filled 2:1 rectangle somewhere near the top left (points in frame
// pixels): 200 x 100 with its one-pixel pen, as the logo.
std::unique_ptr<TSignLayer> box()
{
    auto shape = std::make_unique<TSignLayer>(TSignLayer::ShapeRectangle);
    shape->Settings.Points = {{int32_t(30.5 * 65536), int32_t(20.5 * 65536)},
                              {int32_t(229.5 * 65536), int32_t(119.5 * 65536)}};
    shape->Settings.DrawColor = rgbToColor(qRgb(0, 255, 0));
    shape->Settings.FillColor = rgbToColor(qRgb(0, 255, 0));
    shape->Settings.Filled = 1;
    return shape;
}

TEST(FramePlacement, ABottomRightLayerKeepsItsSizeAndCornerOnEveryFrameShape)
{
    // Made on 1920 x 1080: the bottom-right corner, 10 % of the shorter side
    // high, 5 % of it from both edges; a picture and a shape alike (the
    // shape's antialiased edge may reach a pixel further).
    auto picture = logo();
    picture->Settings.Anchor = AnchorBottomRight;
    picture->Settings.PosX = picture->Settings.PosY = 0; // right at its anchored place
    picture->Settings.Margin = 5;
    picture->Settings.FitShortSide = 1;
    picture->Settings.FitPercent = 10;
    auto shape = box();
    shape->Placement = {AnchorBottomRight, 5, 1, 10};
    const struct {
        const char *kind;
        TLayer *layer;
        double slack;
    } layers[] = {{"picture", picture.get(), 1.0}, {"shape", shape.get(), 2.0}};
    for (const auto &l : layers)
        for (const QSize size : {QSize(1920, 1080), QSize(1080, 1920), QSize(1440, 1080), QSize(1080, 1080),
                                 QSize(640, 360), QSize(360, 640)}) {
            const QImage before = blackFrame(size);
            QImage frame = before;
            l.layer->Render(frame, true, 0);
            const QRect ink = inkBox(before, frame);
            const double side = std::min(size.width(), size.height());
            const std::string what = QStringLiteral("%1 %2x%3").arg(l.kind).arg(size.width()).arg(size.height()).toStdString();
            EXPECT_NEAR(ink.height(), side * 0.10, l.slack) << what;
            EXPECT_NEAR(ink.width(), side * 0.20, l.slack) << what;
            EXPECT_NEAR(size.width() - 1 - ink.right(), side * 0.05, l.slack) << what;
            EXPECT_NEAR(size.height() - 1 - ink.bottom(), side * 0.05, l.slack) << what;
            EXPECT_EQ(l.layer->paintBounds(size, 0) & ink, ink) << what;
        }
}

TEST(FramePlacement, AShapeWithoutAnAnchorIsDrawnAsBeforeWhateverItsOtherPlacementFields)
{
    // Margin and fit mean nothing without an anchor: the very same pixels.
    for (const int kind : {TSignLayer::ShapePolyline, TSignLayer::ShapeBezier, TSignLayer::ShapeRectangle,
                           TSignLayer::ShapeEllipse}) {
        TSignLayer plain(kind);
        plain.Settings.Points = {{10 << 16, 300 << 16}, {400 << 16, 40 << 16}, {700 << 16, 500 << 16}};
        plain.Settings.LineWidth = 5;
        plain.Settings.Rotation = 20;
        plain.Settings.DrawColor = rgbToColor(qRgb(255, 200, 0));
        std::unique_ptr<TLayer> placed = plain.clone();
        static_cast<TSignLayer &>(*placed).Placement = {AnchorNone, 12, 1, 40};
        QImage a = blackFrame(QSize(640, 360)), b = a;
        plain.Render(a, true, 0);
        placed->Render(b, true, 0);
        EXPECT_FALSE(inkBox(blackFrame(a.size()), a).isEmpty()) << kind;
        EXPECT_EQ(a, b) << kind;
    }
}

TEST(FramePlacement, AnAnchoredLayerNeverLeavesTheFrameEvenTurnedOrMovedByKeys)
{
    auto layer = logo();
    layer->Settings.Anchor = AnchorTopRight;
    layer->Settings.Rotation = 30;
    // A key moves it far right and down: it stops at the frame's edge.
    layer->Settings.PosX = 60;
    layer->Settings.PosY = 70;
    const QSize size(640, 360);
    const QImage before = blackFrame(size);
    QImage frame = before;
    layer->Render(frame, true, 0);
    const QRect ink = inkBox(before, frame);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1).contains(ink.adjusted(2, 2, -2, -2)));
    EXPECT_GE(ink.bottom(), size.height() - 3);
    EXPECT_GE(ink.right(), size.width() - 3);
}

TEST(FramePlacement, WithoutAnAnchorPositionsMeanWhatTheyAlwaysMeant)
{
    // Percent of the frame for the picture's top-left corner, pixel sizes.
    auto layer = logo();
    layer->Settings.PosX = 10;
    layer->Settings.PosY = 20;
    const QImage before = blackFrame(QSize(1080, 1920));
    QImage frame = before;
    layer->Render(frame, true, 0);
    EXPECT_EQ(inkBox(before, frame), QRect(108, 384, 200, 100));

    // The text's anchor is line 0's left end on its baseline.
    TTextLayer text({QStringLiteral("Sample")});
    text.Settings.PosX = 10;
    text.Settings.PosY = 20;
    text.Settings.FontSize = 40;
    QImage textFrame = before;
    text.Render(textFrame, true, 0);
    EXPECT_EQ(text.Settings.Bounds.Left, 108);
    EXPECT_EQ(text.Settings.Bounds.Top, 384 - text.Settings.LineHeight);
}

TEST(FramePlacement, AFittedTextTakesItsShareOfTheShorterSideInItsCorner)
{
    TTextLayer text({QStringLiteral("{basename}"), QStringLiteral("second line")});
    text.Settings.Anchor = AnchorBottomRight;
    text.Settings.PosX = text.Settings.PosY = 0;
    text.Settings.Margin = 5;
    text.Settings.FitShortSide = 1;
    text.Settings.FitPercent = 20;
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(960, 720)}) {
        QImage frame = blackFrame(size);
        text.Render(frame, true, 0);
        const double side = std::min(size.width(), size.height());
        const QString what = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        EXPECT_NEAR(text.Settings.TextHeight, side * 0.20, side * 0.02) << what.toStdString();
        EXPECT_NEAR(size.width() - text.Settings.Bounds.Right, side * 0.05, 1.0) << what.toStdString();
        EXPECT_NEAR(size.height() - text.Settings.Bounds.Bottom, side * 0.05, 1.0) << what.toStdString();
    }
}

} // namespace
