// The text layer's rendering, checked by properties of the drawn pixels
// (where the text colour appears, what stays untouched) and by the
// measurements it writes back, not by whole-image goldens.
#include "layers/TextLayer.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <thread>

using namespace layers;

namespace {

constexpr QRgb kBlack = 0xFF000000u;

QImage blankFrame(int w = 640, int h = 360, QRgb c = kBlack)
{
    QImage f(w, h, QImage::Format_RGB32);
    f.fill(c);
    return f;
}

// Bounding box and number of pixels that differ between two frames, within `region`.
struct Ink {
    QRect box;
    int count = 0;
};

Ink inkOf(const QImage &before, const QImage &after, QRect region = QRect())
{
    if (region.isNull())
        region = before.rect();
    region &= before.rect();
    Ink ink;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++ink.count;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (ink.count)
        ink.box = QRect(QPoint(x0, y0), QPoint(x1, y1));
    return ink;
}

// A white 40 px Arial text layer at (100, 100) px on a 640 x 360 frame.
std::unique_ptr<TTextLayer> textLayer(const QStringList &lines)
{
    auto l = std::make_unique<TTextLayer>(lines);
    l->Settings.FontName = QStringLiteral("Arial");
    l->Settings.FontSize = 40;
    l->Settings.Color = 0x00FFFFFF;
    l->Settings.PosX = 100.0 / 640 * 100;
    l->Settings.PosY = 100.0 / 360 * 100;
    return l;
}

QImage rendered(TTextLayer &layer, int64_t t = 0, bool Final = true, QImage frame = blankFrame())
{
    layer.Render(frame, Final, t);
    return frame;
}

TEST(TextLayerRender, LeavesTheFrameAndLastTimeAloneWhenNothingIsToBeDrawn)
{
    struct Case {
        const char *name;
        QStringList lines;
        int keyOpacity; // -1: no key
        int64_t keyTime;
        int64_t t;
    };
    const Case cases[] = {
        {"empty text", {}, -1, 0, 0},
        {"opacity 0 after key evaluation", {"Text"}, 0, 0, 500},
        {"before the first key", {"Text"}, 255, 1000, 999},
    };
    for (const Case &c : cases) {
        auto l = textLayer(c.lines);
        if (c.keyOpacity >= 0) {
            l->Settings.Opacity = uint8_t(c.keyOpacity);
            l->Settings.KeyTime = c.keyTime;
            l->AddKey();
            l->Settings.Opacity = 255;
        }
        l->LastTime = 4242;
        const QImage before = blankFrame();
        EXPECT_EQ(inkOf(before, rendered(*l, c.t)).count, 0) << c.name;
        EXPECT_EQ(l->LastTime, 4242) << c.name;
    }
    // And once something is drawn, LastTime follows the frame time.
    auto l = textLayer({"Text"});
    EXPECT_GT(inkOf(blankFrame(), rendered(*l, 777)).count, 0);
    EXPECT_EQ(l->LastTime, 777);
}

TEST(TextLayerRender, MeasuresTheBlockAndDrawsInsideItsBounds)
{
    auto l = textLayer({"HHHHHHHH", "HH"});
    l->Settings.LineSpacing = 12;
    const QImage after = rendered(*l);
    const TMyTEXT_LAYER &s = l->Settings;
    EXPECT_GT(s.LineHeight, 40);
    EXPECT_LT(s.LineHeight, 56);
    EXPECT_EQ(s.TextHeight, 2 * s.LineHeight + 12);

    auto single = textLayer({"HH"});
    rendered(*single);
    EXPECT_GT(s.TextWidth, 3 * single->Settings.TextWidth);

    // Anchor (100, 100) is line 0's baseline on the left.
    EXPECT_EQ(s.Bounds,
              (TBounds{100, 100 - s.LineHeight, 100 + s.TextWidth, 100 - s.LineHeight + s.TextHeight}));
    const Ink ink = inkOf(blankFrame(), after);
    ASSERT_GT(ink.count, 0);
    const QRect bounds(QPoint(s.Bounds.Left - 1, s.Bounds.Top - 1),
                       QPoint(s.Bounds.Right + 1, s.Bounds.Bottom + 1));
    EXPECT_TRUE(bounds.contains(ink.box))
        << "ink " << ink.box.x() << "," << ink.box.y() << " " << ink.box.width() << "x" << ink.box.height();
    // The text colour itself appears (white at full opacity).
    bool white = false;
    for (int y = ink.box.top(); y <= ink.box.bottom() && !white; ++y)
        for (int x = ink.box.left(); x <= ink.box.right() && !white; ++x)
            white = after.pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(white);

    // An empty first line still has a line height.
    auto emptyFirst = textLayer({"", "HH"});
    rendered(*emptyFirst);
    EXPECT_EQ(emptyFirst->Settings.LineHeight, s.LineHeight);
}

TEST(TextLayerRender, AlignmentShiftsShortLinesByTheWidthDifference)
{
    auto single = textLayer({"HH"});
    rendered(*single);
    const int shortWidth = single->Settings.TextWidth;

    auto left = textLayer({"HHHHHHHH", "HH"});
    const QImage leftFrame = rendered(*left);
    const int w = left->Settings.TextWidth;
    const int p = left->Settings.LineHeight + left->Settings.LineSpacing;
    // Rows of line 1 only (capital letters sit on the baseline).
    const QRect line1(0, 100 + p - 25, 640, 26);
    const QRect line0(0, 100 - 25, 640, 26);
    const Ink leftInk = inkOf(blankFrame(), leftFrame, line1);

    struct Case {
        const char *name;
        int right, centre;
        int shift;
    };
    for (const Case &c : {Case{"right", 1, 0, w - shortWidth}, Case{"centre", 0, 1, (w - shortWidth) / 2}}) {
        auto l = textLayer({"HHHHHHHH", "HH"});
        l->Settings.AlignLeft = 0;
        l->Settings.AlignRight = uint8_t(c.right);
        l->Settings.AlignCenter = uint8_t(c.centre);
        const QImage frame = rendered(*l);
        EXPECT_EQ(l->Settings.TextWidth, w) << c.name;
        EXPECT_EQ(inkOf(blankFrame(), frame, line1).box.left(), leftInk.box.left() + c.shift) << c.name;
        EXPECT_EQ(inkOf(blankFrame(), frame, line0).box, inkOf(blankFrame(), leftFrame, line0).box) << c.name;
    }
}

TEST(TextLayerRender, RotationTurnsTheBlockCounterClockwiseAboutItsCentre)
{
    auto flat = textLayer({"MMMMMMMMMM", "M"});
    flat->Settings.PosX = 50, flat->Settings.PosY = 50;
    rendered(*flat);
    const TBounds fb = flat->Settings.Bounds;

    auto l = textLayer({"MMMMMMMMMM", "M"});
    l->Settings.PosX = 50, l->Settings.PosY = 50;
    l->Settings.Rotation = 90;
    const QImage frame = rendered(*l);
    const TBounds b = l->Settings.Bounds;
    // The rotated bounds swap width and height about the same centre.
    EXPECT_NEAR(b.Right - b.Left, fb.Bottom - fb.Top, 1);
    EXPECT_NEAR(b.Bottom - b.Top, fb.Right - fb.Left, 1);
    EXPECT_NEAR(b.Left + b.Right, fb.Left + fb.Right, 1);
    EXPECT_NEAR(b.Top + b.Bottom, fb.Top + fb.Bottom, 1);

    const Ink ink = inkOf(blankFrame(), frame);
    const QRect bounds(QPoint(b.Left - 2, b.Top - 2), QPoint(b.Right + 2, b.Bottom + 2));
    EXPECT_TRUE(bounds.contains(ink.box));
    EXPECT_GT(ink.box.height(), 2 * ink.box.width());
    // Counter-clockwise: line 1 (below line 0) moves to the right, and its
    // left end to the bottom, so the lone "M" sits in the bottom right.
    const int midX = (b.Left + b.Right) / 2, midY = (b.Top + b.Bottom) / 2;
    const Ink bottomRight =
        inkOf(blankFrame(), frame, QRect(QPoint(midX + 1, midY + 1), QPoint(b.Right, b.Bottom)));
    const Ink topRight = inkOf(blankFrame(), frame, QRect(QPoint(midX + 1, b.Top), QPoint(b.Right, midY)));
    EXPECT_GT(bottomRight.count, 0);
    EXPECT_EQ(topRight.count, 0);
}

TEST(TextLayerRender, ShadowIsOffsetRightAndDownAtHalfOpacity)
{
    auto l = textLayer({"-"});
    l->Settings.Color = 0x000000FF; // red
    l->Settings.Shadow = 1;
    l->Settings.ShadowColor = 0x00FFFFFF;
    l->Settings.ShadowDistance = 12;
    const QImage frame = rendered(*l);
    const Ink ink = inkOf(blankFrame(), frame);
    // The dash (red) and its shadow (grey) do not overlap at this distance.
    int red = 0, grey = 0, greyX = 0, redX = 0, greyY = 0, redY = 0;
    for (int y = ink.box.top(); y <= ink.box.bottom(); ++y)
        for (int x = ink.box.left(); x <= ink.box.right(); ++x) {
            const QRgb c = frame.pixel(x, y);
            if (c == qRgb(255, 0, 0))
                ++red, redX += x, redY += y;
            else if (qRed(c) == qGreen(c) && std::abs(qGreen(c) - 128) <= 1)
                ++grey, greyX += x, greyY += y;
        }
    ASSERT_GT(red, 0);
    ASSERT_GT(grey, 0);
    EXPECT_NEAR(double(greyX) / grey - double(redX) / red, 12, 1.0);
    EXPECT_NEAR(double(greyY) / grey - double(redY) / red, 12, 1.0);
}

TEST(TextLayerRender, DrawsLatinCyrillicCjkAndRightToLeftGlyphsNotBoxes)
{
    // Missing glyphs draw as identical boxes: two different strings of the
    // same script and length must give different pixels.
    const std::pair<QString, QString> pairs[] = {
        {"Ab", "Xy"}, {"Жи", "Шы"}, {"日本", "語文"}, {"של", "ום"}, {"سل", "ام"},
    };
    for (const auto &[a, b] : pairs) {
        auto la = textLayer({a}), lb = textLayer({b});
        const QImage fa = rendered(*la), fb = rendered(*lb);
        EXPECT_GT(inkOf(blankFrame(), fa).count, 50) << a.toStdString();
        EXPECT_GT(inkOf(fa, fb).count, 50) << a.toStdString() << " vs " << b.toStdString();
    }
}

TEST(TextLayerRender, UnknownFaceFallsBackToArial)
{
    auto known = textLayer({"Fallback"});
    auto unknown = textLayer({"Fallback"});
    unknown->Settings.FontName = QStringLiteral("No Such Face 1234");
    EXPECT_EQ(rendered(*known), rendered(*unknown));
}

// Scrolling: horizontal box, no fades; the text enters at the right.
std::unique_ptr<TTextLayer> scrollLayer(double speed, bool loop = false)
{
    auto l = textLayer({"HIH"});
    l->Settings.PosX = 10;
    l->Settings.Scroll = 1;
    l->Settings.ScrollLength = 500;
    l->Settings.ScrollSpeed = speed;
    l->Settings.ScrollLoop = uint8_t(loop);
    return l;
}

TEST(TextLayerScroll, MovesLeftBy1000OverSpeedPixelsPerSecond)
{
    struct Case {
        double speed;
        int64_t t1, t2;
        int pixels;
    };
    for (const Case &c :
         {Case{50, 6000000, 7000000, 20}, Case{1, 300000, 400000, 100}, Case{100, 10000000, 12000000, 20}}) {
        auto l = scrollLayer(c.speed);
        const Ink a = inkOf(blankFrame(), rendered(*l, c.t1));
        const Ink b = inkOf(blankFrame(), rendered(*l, c.t2));
        ASSERT_GT(a.count, 0) << c.speed;
        EXPECT_EQ(a.box.left() - b.box.left(), c.pixels) << "speed " << c.speed;
        EXPECT_EQ(a.box.top(), b.box.top());
    }
}

TEST(TextLayerScroll, HorizontalLoopRepeatsWithThePeriodOfTheTextWidth)
{
    auto l = scrollLayer(1, true);
    // Offset 530 px: the first copy has partly left the box at the left,
    // the copies behind it fill the rest.
    const QImage frame = rendered(*l, 530000);
    const int w = l->Settings.TextWidth;
    ASSERT_GT(w, 10);
    const TBounds b = l->Settings.Bounds;
    // Inside the box every column equals the one a text width further right.
    int compared = 0, differing = 0;
    for (int x = b.Left + 6; x + w < b.Right - 6; ++x)
        for (int y = b.Top; y < b.Bottom; ++y, ++compared)
            differing += frame.pixel(x, y) != frame.pixel(x + w, y);
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inkOf(blankFrame(), frame).count, 0);
}

TEST(TextLayerScroll, BoxOutlineOnlyInTheEditor)
{
    // At time 0 the text has not entered the box yet.
    for (bool Final : {true, false}) {
        auto l = scrollLayer(50);
        const Ink ink = inkOf(blankFrame(), rendered(*l, 0, Final));
        if (Final)
            EXPECT_EQ(ink.count, 0);
        else
            EXPECT_GT(ink.count, 400); // the outline of a 510-pixel box
    }
}

TEST(TextLayerScroll, FadeOutDimsTextLeavingAtTheTop)
{
    // Vertical scroll; the same text once in the middle of the box and once
    // in the leaving quarter near its top.
    auto peak = [](bool fade, int64_t t) {
        auto l = textLayer({"HHH"});
        l->Settings.Scroll = 1;
        l->Settings.ScrollVertical = 1;
        l->Settings.ScrollLength = 240;
        l->Settings.ScrollSpeed = 10; // 100 px per second
        l->Settings.ScrollFadeOut = uint8_t(fade);
        const QImage frame = rendered(*l, t);
        int best = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                best = std::max(best, qGreen(frame.pixel(x, y)));
        return best;
    };
    // The box is about 270 px high and the baseline starts about 45 px
    // below it, rising 100 px per second.
    EXPECT_EQ(peak(false, 1600000), 254);
    EXPECT_EQ(peak(true, 1600000), 254); // in the middle
    EXPECT_EQ(peak(false, 2700000), 254);
    EXPECT_LT(peak(true, 2700000), 200); // near the top
}

TEST(TextLayerArc, ScrollingArcTextStillShowsAndLinesLieOnInnerEllipses)
{
    for (bool scroll : {false, true}) {
        auto l = textLayer({"Around the circle", "inner line", "third"});
        l->Settings.FontSize = 24;
        l->Settings.PosX = 50, l->Settings.PosY = 50;
        l->Settings.Circle = 1;
        l->Settings.CircleRadiusX = 175;
        l->Settings.CircleRadiusY = 170;
        l->Settings.Scroll = uint8_t(scroll);
        const QImage frame = rendered(*l, 1000000);
        const TBounds b = l->Settings.Bounds;
        EXPECT_EQ(b, (TBounds{320 - 175, 180 - 170, 320 + 175, 180 + 170}));
        const Ink ink = inkOf(blankFrame(), frame);
        ASSERT_GT(ink.count, 500) << "scroll " << scroll;
        EXPECT_TRUE(
            QRect(QPoint(b.Left - 1, b.Top - 1), QPoint(b.Right + 1, b.Bottom + 1)).contains(ink.box));
        // Three lines hang inside rings one line pitch apart; the middle stays clear.
        const int p = l->Settings.LineHeight + l->Settings.LineSpacing;
        const int clear = 170 - 3 * p - 2;
        ASSERT_GT(clear, 5);
        EXPECT_EQ(inkOf(blankFrame(), frame, QRect(320 - clear / 2, 180 - clear / 2, clear, clear)).count, 0);
    }
}

TEST(TextLayerTile, CoversTheFrameAndItsShadowVanishesAtOpacity127)
{
    auto shadowPixels = [](int opacity, int &textPixels) {
        auto l = textLayer({"-"});
        l->Settings.Tile = 1;
        l->Settings.TileSpacing = 30;
        l->Settings.LineSpacing = 20;
        l->Settings.Color = 0x00FF0000; // blue
        l->Settings.Shadow = 1;
        l->Settings.ShadowColor = 0x000000FF; // red
        l->Settings.ShadowDistance = 8;
        l->Settings.Opacity = uint8_t(opacity);
        const QImage frame = rendered(*l);
        int red = 0;
        textPixels = 0;
        QRect quadrants[4] = {{0, 0, 320, 180}, {320, 0, 320, 180}, {0, 180, 320, 180}, {320, 180, 320, 180}};
        for (const QRect &q : quadrants)
            EXPECT_GT(inkOf(blankFrame(), frame, q).count, 0) << "opacity " << opacity;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb c = frame.pixel(x, y);
                red += qRed(c) > 0;
                textPixels += qBlue(c) > 0;
            }
        return red;
    };
    int text255 = 0, text127 = 0;
    EXPECT_GT(shadowPixels(255, text255), 100);
    EXPECT_EQ(shadowPixels(127, text127), 0);
    EXPECT_GT(text127, 100);
}

// Inside a tile the line cursor starts one line pitch p (line height plus
// spacing) down and each line is drawn with its baseline at cursor + 3, 3 px
// from the tile's left: line j's baseline lies (j + 1) x p + 3 below the
// tile's top. The text's own shape comes from the same layer drawn in normal
// mode, whose anchor is line 0's baseline.
TEST(TextLayerTile, LinesSitOnePitchDownInsideEachTile)
{
    struct Case {
        const char *name;
        QStringList lines;
        int spacing;
        bool outlined;
    };
    const Case cases[] = {
        {"one line", {"H"}, 10, false},
        {"two lines", {"H", "H"}, 10, false},
        {"no spacing", {"H", "H"}, 0, false},
        {"outlined", {"H"}, 10, true},
    };
    for (const Case &c : cases) {
        auto style = [&c](TTextLayer &l) {
            l.Settings.LineSpacing = c.spacing;
            l.Settings.Stroke = c.outlined;
            l.Settings.StrokeWidth = 2;
        };
        auto normal = textLayer(c.lines);
        style(*normal);
        const Ink shape = inkOf(blankFrame(), rendered(*normal)); // anchor (100, 100)
        ASSERT_GT(shape.count, 0) << c.name;
        const int L = normal->Settings.LineHeight, w = normal->Settings.TextWidth;
        const int p = L + c.spacing;
        const int n = int(c.lines.size());

        auto tiled = textLayer(c.lines);
        style(*tiled);
        tiled->Settings.Tile = 1;
        tiled->Settings.TileSpacing = 200; // tiles far apart
        const QImage frame = rendered(*tiled);
        // The canvas (twice the frame width square) is centred on the 640 x 360
        // frame; tiles repeat from its top-left corner (-320, -460).
        const int periodX = w + 6 + 200, periodY = n * p + 6 + 200;
        int tileX = -320, tileY = -460;
        while (tileX < 0)
            tileX += periodX;
        while (tileY < 0)
            tileY += periodY;
        ASSERT_LT(tileX + w + 6, 640) << c.name;
        ASSERT_LT(tileY + n * p + 6, 360) << c.name;
        const Ink ink = inkOf(blankFrame(), frame, QRect(tileX - 40, tileY - 40, w + 86, n * p + 86));
        ASSERT_GT(ink.count, 0) << c.name;
        const int dx = tileX + 3 - 100, dy = tileY + p + 3 - 100; // normal anchor -> tile baseline
        EXPECT_NEAR(ink.box.left(), shape.box.left() + dx, 1) << c.name;
        EXPECT_NEAR(ink.box.top(), shape.box.top() + dy, 1) << c.name;
        EXPECT_NEAR(ink.box.bottom(), shape.box.bottom() + dy, 1) << c.name;
    }
}

// Tiled text turns the whole canvas about the frame centre; a positive
// Rotation turns it clockwise on screen. On a square frame a quarter turn maps
// pixels onto pixels, so the turned frame is the flat one read turned back.
TEST(TextLayerTile, PositiveRotationTurnsTheTilesClockwise)
{
    auto tiles = [](int rotation) {
        auto l = textLayer({"HHHHH", "H"});
        l->Settings.Tile = 1;
        l->Settings.TileSpacing = 40;
        l->Settings.Rotation = rotation;
        return rendered(*l, 0, true, blankFrame(400, 400));
    };
    const QImage flat = tiles(0), turned = tiles(90);
    // Pixels that differ from the flat frame read at the place each sense of
    // turning brings to (x, y).
    auto misses = [&](bool clockwise) {
        int count = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const QRgb want = clockwise ? flat.pixel(y, 399 - x) : flat.pixel(399 - y, x);
                const QRgb got = turned.pixel(x, y);
                count += std::abs(qRed(got) - qRed(want)) > 2 || std::abs(qBlue(got) - qBlue(want)) > 2;
            }
        return count;
    };
    ASSERT_GT(inkOf(blankFrame(400, 400), flat).count, 1000);
    EXPECT_LT(misses(true), 40);
    EXPECT_GT(misses(false), 1000);
}

// Scrolling text and the tile share the layer's bitmaps. Tile on, then
// Scroll with a box of exactly the tile's size, then Tile on again must draw
// the tile afresh, not the scroll box left in those bitmaps.
TEST(TextLayerTile, TileAfterScrollingIsDrawnAfresh)
{
    auto l = textLayer({"Tile"});
    rendered(*l);
    const int L = l->Settings.LineHeight, w = l->Settings.TextWidth;
    // Tile: (w + 6) x (L + spacing + 6). Horizontal scroll box, no shadow:
    // (ScrollLength + 10) x (L + 10 + round(L x 0.38)).
    l->Settings.LineSpacing = 4 + int(std::lround(L * 0.38));
    l->Settings.ScrollLength = w - 4;
    l->Settings.Tile = 1;
    const QImage tiled = rendered(*l);
    ASSERT_GT(inkOf(blankFrame(), tiled).count, 100);

    l->Settings.Tile = 0;
    l->Settings.Scroll = 1;
    rendered(*l, 0); // the text has not entered the box yet: an empty box
    l->Settings.Tile = 1;
    EXPECT_EQ(rendered(*l), tiled);
}

TEST(TextLayerRender, OddSettingsAndFramesNeitherCrashNorChangeTheFrameFormat)
{
    // What each draws on a 64 x 48 frame: nothing, or some of the text.
    enum Outcome { kUnchanged, kDrawn };
    struct Case {
        const char *name;
        void (*set)(TMyTEXT_LAYER &);
        Outcome outcome;
        const char *why;
        void (*sameAs)(TMyTEXT_LAYER &) = nullptr; // settings that draw the same pixels
    };
    const Case cases[] = {
        {"font size 0", [](TMyTEXT_LAYER &s) { s.FontSize = 0; }, kDrawn, "the smallest size is taken"},
        {"huge font", [](TMyTEXT_LAYER &s) { s.FontSize = 100000; }, kUnchanged,
         "the frame sees the empty corner of a giant first letter",
         [](TMyTEXT_LAYER &s) { s.FontSize = 4096; }},
        {"negative scale", [](TMyTEXT_LAYER &s) { s.ScaleW = -50, s.ScaleH = 0; }, kDrawn,
         "the smallest scale is taken"},
        {"wide spacing",
         [](TMyTEXT_LAYER &s) {
             s.CharSpacing = 1000;
             s.LineSpacing = -500;
         },
         kDrawn, "the first letter stays in the frame"},
        {"scroll speed 0", [](TMyTEXT_LAYER &s) { s.Scroll = 1, s.ScrollSpeed = 0, s.ScrollLoop = 1; }, kDrawn,
         "the text stands still in its box"},
        {"huge scroll box",
         [](TMyTEXT_LAYER &s) {
             s.Scroll = 1, s.ScrollVertical = 1, s.ScrollLength = 1e12, s.ScrollFadeIn = 1;
         },
         kDrawn, "the box is bounded and the text in it"},
        {"tiny scroll box",
         [](TMyTEXT_LAYER &s) { s.Scroll = 1, s.ScrollLength = -300, s.ScrollFadeIn = s.ScrollFadeOut = 1; },
         kDrawn, "the box is at least a pixel"},
        {"negative tile gap", [](TMyTEXT_LAYER &s) { s.Tile = 1, s.TileSpacing = -50, s.Rotation = 45; }, kDrawn,
         "tiles touch"},
        {"zero radii", [](TMyTEXT_LAYER &s) { s.Circle = 1, s.CircleRadiusX = 0, s.CircleRadiusY = -4; },
         kUnchanged, "a circle of no size carries no text"},
        {"zero radii tiled", [](TMyTEXT_LAYER &s) { s.Circle = 1, s.Tile = 1, s.CircleRadiusX = -10; }, kUnchanged,
         "a circle of no size carries no text"},
        {"huge rotation",
         [](TMyTEXT_LAYER &s) {
             s.Rotation = 1000000000000LL;
             s.Stroke = 1;
             s.StrokeWidth = 0;
         },
         kDrawn, "whole turns change nothing: 10^12 degrees draw as 280",
         [](TMyTEXT_LAYER &s) {
             s.Rotation = 280;
             s.Stroke = 1;
             s.StrokeWidth = 0;
         }},
        {"auto size",
         [](TMyTEXT_LAYER &s) { s.AutoSize = 1, s.FontSizeRatio = 0.05, s.LineSpaceRatio = 0.02; }, kDrawn,
         "sized from the frame"},
        {"far outside", [](TMyTEXT_LAYER &s) { s.PosX = -1e9, s.PosY = 1e300; }, kUnchanged,
         "nothing of it reaches the frame"},
        {"extreme distances",
         [](TMyTEXT_LAYER &s) {
             s.LineSpacing = INT32_MAX, s.Shadow = 1, s.ShadowDistance = INT32_MIN, s.Stroke = 1;
             s.StrokeWidth = INT32_MAX, s.Scroll = 1, s.ScrollLength = 1e300;
         },
         kDrawn, "the first line stays, its far shadow and second line do not"},
        {"extreme tile",
         [](TMyTEXT_LAYER &s) {
             s.Tile = 1, s.TileSpacing = INT32_MAX, s.Circle = 1, s.CircleRadiusX = INT32_MAX;
             s.CircleRadiusY = INT32_MIN, s.Rotation = 7;
         },
         kUnchanged, "a circle of no height carries no text"},
        {"tall scaled text", [](TMyTEXT_LAYER &s) { s.FontSize = 4096, s.ScaleH = 20000, s.Tile = 1; }, kUnchanged,
         "the frame sees the empty top of a giant tile"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.why);
        for (QSize size : {QSize(1, 1), QSize(64, 48)}) {
            SCOPED_TRACE(size.width());
            QImage drawn[2];
            int format = 0;
            for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888}) {
                auto l = textLayer({"Odd", "settings"});
                c.set(l->Settings);
                QImage frame(size, f);
                frame.fill(Qt::black);
                l->Render(frame, false, 2000000);
                EXPECT_EQ(frame.size(), size);
                EXPECT_EQ(frame.format(), f);
                drawn[format++] = frame;
            }
            // Both formats get the same pixels, and only the layer's greys
            // (white text, its grey shadow) reach the black frame.
            EXPECT_TRUE(drawn[1] == drawn[0].convertToFormat(QImage::Format_RGB888));
            int greys = 0, others = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb p = drawn[0].pixel(x, y);
                    if (p == kBlack)
                        continue;
                    (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) ? greys : others)++;
                }
            EXPECT_EQ(others, 0);
            if (c.outcome == kUnchanged) {
                EXPECT_EQ(greys, 0);
            } else if (size.width() > 1) {
                EXPECT_GT(greys, 0);
            }
            if (c.sameAs) {
                auto l = textLayer({"Odd", "settings"});
                c.sameAs(l->Settings);
                QImage frame(size, QImage::Format_RGB32);
                frame.fill(Qt::black);
                l->Render(frame, false, 2000000);
                EXPECT_TRUE(frame == drawn[0]);
            }
        }
    }
}

TEST(TextLayerRender, AutoSizeFollowsTheFrameWidth)
{
    auto l = textLayer({"HHHH"});
    l->Settings.AutoSize = 1;
    l->Settings.FontSizeRatio = 40.0 / 640;
    l->Settings.LineSpaceRatio = 10.0 / 360;
    rendered(*l);
    const int smallWidth = l->Settings.TextWidth;
    rendered(*l, 0, true, blankFrame(1280, 720));
    EXPECT_NEAR(l->Settings.TextWidth, 2 * smallWidth, 2);
    EXPECT_EQ(l->Settings.FontSize, 40); // the stored size stays
    auto fixed = textLayer({"HHHH"});
    rendered(*fixed);
    EXPECT_EQ(fixed->Settings.TextWidth, smallWidth);
}

TEST(TextLayerRender, DrawsTheSameOnAWorkerThread)
{
    // The player and the encoder render on their own threads.
    auto onMain = textLayer({"Worker thread", "日本語"});
    onMain->Settings.Stroke = 1, onMain->Settings.Shadow = 1;
    const QImage expected = rendered(*onMain);
    QImage fromWorker;
    std::thread worker([&] {
        auto l = textLayer({"Worker thread", "日本語"});
        l->Settings.Stroke = 1, l->Settings.Shadow = 1;
        fromWorker = rendered(*l);
    });
    worker.join();
    EXPECT_EQ(fromWorker, expected);
}

} // namespace

using testsupport::residentMb;

TEST(TextLayerRender, TextAtTheTemplateLimitsDrawsInBoundedMemoryAndShowsWhatAShortTextShows)
{
    // 100 lines of 10,000 characters at 12 px run far past the frame's right
    // edge: the frame shows what 150 characters a line show.
    struct Case {
        const char *name;
        bool outlined;
    };
    for (const Case c : {Case{"plain", false}, Case{"outlined with a shadow", true}}) {
        SCOPED_TRACE(c.name);
        auto setUp = [&](int length) {
            auto l = textLayer(QStringList(100, QString(length, QLatin1Char('W'))));
            l->Settings.FontSize = 12;
            l->Settings.PosX = 1;
            l->Settings.PosY = 5;
            l->Settings.Stroke = c.outlined;
            l->Settings.StrokeWidth = 3;
            l->Settings.Shadow = c.outlined;
            return l;
        };
        auto full = setUp(10000);
        auto cut = setUp(150);
        const double before = residentMb();
        const QImage a = rendered(*full);
        EXPECT_LT(residentMb() - before, 300.0);
        EXPECT_GT(full->Settings.TextWidth, 50 * 10000 / 10);
        const QImage b = rendered(*cut);
        EXPECT_GT(inkOf(blankFrame(), b).count, 1000);
        EXPECT_EQ(inkOf(a, b).count, 0);
    }
}
