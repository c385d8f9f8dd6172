// What a layer says it may change before it draws (paintBounds), checked
// against the pixels that drawing really changes, on backgrounds that show
// any blend: black, white, mid grey and noise.
#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <random>

using namespace layers;

namespace {

constexpr int kW = 640, kH = 360;
const QRect kWhole(0, 0, kW, kH);

// 0 is black, 1 white, 2 mid grey, anything else noise. The noise seed is fixed, so two calls with
// the same number give equal pictures.
QImage background(int which)
{
    QImage f(kW, kH, QImage::Format_RGB32);
    if (which < 3) {
        f.fill(which == 0 ? qRgb(0, 0, 0) : which == 1 ? qRgb(255, 255, 255) : qRgb(128, 128, 128));
        return f;
    }
    std::mt19937 random(7);
    for (int y = 0; y < kH; ++y) {
        auto *row = reinterpret_cast<QRgb *>(f.scanLine(y));
        for (int x = 0; x < kW; ++x)
            row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return f;
}

// Bounding box of the pixels that differ.
QRect changed(const QImage &before, const QImage &after)
{
    // Starts as a null rectangle, which unites to just the other operand, so the box does not get
    // pulled towards (0, 0). It stays empty when nothing differs.
    QRect box;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Pixel coordinates as 16.16 fixed point, rounded to the nearest step: 1.5 becomes 98304. Values
// must stay below 32768 to fit the 32 bits.
TFixedPoint fp(double x, double y)
{
    return TFixedPoint{int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536))};
}

// A two-line text layer with common defaults. The style callback runs last, so a case names just
// what it changes and may override any default.
std::unique_ptr<TTextLayer> text(const std::function<void(TMyTEXT_LAYER &)> &style)
{
    // The accent on the capital and the tail of the g reach above and below plain letters, where a
    // bound that is too tight would cut first.
    auto l = std::make_unique<TTextLayer>(QStringList{"Watermark Äg", "second, longer line"});
    l->Settings.FontName = QStringLiteral("DejaVu Sans");
    l->Settings.FontSize = 28;
    l->Settings.PosX = 30;
    l->Settings.PosY = 40;
    l->Settings.Color = 0x00FFD200;
    style(l->Settings);
    return l;
}

// 60 x 40, a colour pattern; mask opaque with a soft left edge.
std::unique_ptr<TImageLayer> picture(const std::function<void(TMyIMAGE_LAYER &)> &style)
{
    QImage pic(60, 40, QImage::Format_RGB32), mask(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // The factors keep all channels within a byte for 60 x 40: at most 236, 234 and 255.
            // Neighbouring pixels differ, so a shifted or mirrored draw changes the result.
            pic.setPixel(x, y, qRgb(x * 4, y * 6, 255 - x * 4));
            // The mask climbs from 40 at the left edge to 240 at x = 10 and stays at 255 from x =
            // 11 on.
            const int m = std::min(255, 40 + x * 20);
            mask.setPixel(x, y, qRgb(m, m, m));
        }
    // The path is made up; picture and mask are handed over in memory.
    auto l = std::make_unique<TImageLayer>(pic, QStringLiteral("/nonexistent/picture.png"), mask);
    l->Settings.PosX = 40;
    l->Settings.PosY = 30;
    style(l->Settings);
    return l;
}

std::unique_ptr<TSignLayer> shape(int kind, std::vector<TFixedPoint> points,
                                  const std::function<void(TMySign_LAYER &)> &style)
{
    // The meaning of the points depends on the kind: the cases below give two for a rectangle or
    // an ellipse and three or more for lines and curves.
    auto l = std::make_unique<TSignLayer>(kind);
    l->Settings.Points = std::move(points);
    l->Settings.DrawColor = 0x0000FF;
    l->Settings.FillColor = 0x00FF00;
    l->Settings.LineWidth = 5;
    style(l->Settings);
    return l;
}

// A key copy of the settings at `timeUs`, with `change` applied.
template <class L, class Rec>
void addKey(L &layer, int64_t timeUs, const std::function<void(Rec &)> &change)
{
    // The key is made from the layer's current settings, so they are changed, keyed and then put
    // back. Without the restore, the next key would start from this key's changes instead of the
    // layer's own settings. Rec cannot be deduced from a lambda, which is why callers spell out
    // both template arguments.
    const auto saved = layer.Settings;
    change(layer.Settings);
    // Set after the change has run, so the callback cannot move the key in time.
    layer.Settings.KeyTime = timeUs;
    layer.AddKey();
    layer.Settings = saved;
}

// What a case promises. Part: the bound covers what is drawn, is smaller than half the frame, and
// something is drawn on at least one background. Nothing: both the bound and the drawing are
// empty. Whole: the bound is exactly the frame.
enum class Expect { Part, Nothing, Whole };

struct Case {
    const char *name;
    // A factory rather than a layer, so that each run starts from a fresh one and nothing kept
    // from an earlier question or drawing can carry over.
    std::function<std::unique_ptr<TLayer>()> make;
    int64_t timeUs;
    Expect expect;
};

const std::vector<Case> &cases()
{
    using T = TMyTEXT_LAYER;
    using I = TMyIMAGE_LAYER;
    using S = TMySign_LAYER;
    // Built on the first call and shared by both tests. It holds factories, no layers, so sharing
    // it does not couple the tests.
    static const std::vector<Case> list = {
        {"plain text", [] { return text([](T &) {}); }, 0, Expect::Part},
        {"bold italic centred",
         [] { return text([](T &s) { s.Bold = s.Italic = 1, s.AlignLeft = 0, s.AlignCenter = 1; }); }, 0,
         Expect::Part},
        {"outlined filled",
         [] {
             return text([](T &s) {
                 s.Stroke = 1, s.StrokeWidth = 4, s.StrokeFill = 1, s.StrokeFillColor = 0x0000FF;
             });
         },
         0, Expect::Part},
        {"shadow far",
         [] { return text([](T &s) { s.Shadow = 1, s.ShadowDistance = 12, s.ShadowColor = 0x808080; }); }, 0,
         Expect::Part},
        {"outlined shadow",
         [] {
             // The distance is negative here and positive in the case above, so the bound has to
             // hold on both sides of the text.
             return text([](T &s) { s.Stroke = 1, s.StrokeWidth = 2, s.Shadow = 1, s.ShadowDistance = -6; });
         },
         0, Expect::Part},
        {"rotated 35", [] { return text([](T &s) { s.Rotation = 35; }); }, 0, Expect::Part},
        {"rotated 200 right",
         [] { return text([](T &s) { s.Rotation = 200, s.AlignLeft = 0, s.AlignRight = 1; }); }, 0,
         Expect::Part},
        {"arc", [] { return text([](T &s) { s.Circle = 1, s.CircleRadiusX = 120, s.CircleRadiusY = 80; }); },
         0, Expect::Part},
        {"scaled spaced",
         [] {
             return text([](T &s) { s.ScaleW = 180, s.ScaleH = 70, s.CharSpacing = 9, s.LineSpacing = 30; });
         },
         0, Expect::Part},
        {"half opacity", [] { return text([](T &s) { s.Opacity = 90; }); }, 0, Expect::Part},
        {"text off the edge", [] { return text([](T &s) { s.PosX = 85, s.PosY = 99; }); }, 0, Expect::Part},
        {"text opacity 0", [] { return text([](T &s) { s.Opacity = 0; }); }, 0, Expect::Nothing},
        {"tiled text", [] { return text([](T &s) { s.Tile = 1; }); }, 0, Expect::Whole},
        {"scrolling text", [] { return text([](T &s) { s.Scroll = 1; }); }, 500000, Expect::Whole},
        {"keyed text",
         [] {
             // Asked midway between its two keys. Keyed text is expected to claim the whole frame,
             // while the keyed picture and polyline below must still name a part.
             auto l = text([](T &) {});
             addKey<TTextLayer, T>(*l, 0, [](T &s) { s.PosX = 5; });
             addKey<TTextLayer, T>(*l, 2000000, [](T &s) { s.PosX = 60; });
             return l;
         },
         1000000, Expect::Whole},
        {"text before its first key",
         [] {
             // The only key lies far after the time asked for, so the layer must neither claim nor
             // draw anything.
             auto l = text([](T &) {});
             addKey<TTextLayer, T>(*l, 60000000, [](T &) {});
             return l;
         },
         0, Expect::Nothing},
        {"picture", [] { return picture([](I &) {}); }, 0, Expect::Part},
        {"picture scaled", [] { return picture([](I &s) { s.Width = 150, s.Height = 70; }); }, 0,
         Expect::Part},
        {"picture auto size", [] { return picture([](I &s) { s.AutoSize = 1, s.WidthRatio = 0.3; }); }, 0,
         Expect::Part},
        {"picture rotated 30", [] { return picture([](I &s) { s.Rotation = 30; }); }, 0, Expect::Part},
        {"picture rotated 135", [] { return picture([](I &s) { s.Rotation = 135, s.Effect = 3; }); }, 0,
         Expect::Part},
        {"picture rotated 271", [] { return picture([](I &s) { s.Rotation = 271, s.Width = 200; }); }, 0,
         Expect::Part},
        {"picture rotated -50", [] { return picture([](I &s) { s.Rotation = -50; }); }, 0, Expect::Part},
        {"picture on the corner",
         [] { return picture([](I &s) { s.PosX = 95, s.PosY = 92, s.Rotation = 10; }); }, 0, Expect::Part},
        {"picture effect 1", [] { return picture([](I &s) { s.Effect = 1; }); }, 0, Expect::Part},
        {"picture effect 2", [] { return picture([](I &s) { s.Effect = 2; }); }, 0, Expect::Part},
        {"picture effect 4", [] { return picture([](I &s) { s.Effect = 4; }); }, 0, Expect::Part},
        {"picture effect 5", [] { return picture([](I &s) { s.Effect = 5, s.Opacity = 120; }); }, 0,
         Expect::Part},
        {"picture effect 6", [] { return picture([](I &s) { s.Effect = 6; }); }, 0, Expect::Part},
        {"picture effect 7", [] { return picture([](I &s) { s.Effect = 7; }); }, 0, Expect::Part},
        {"picture effect 8", [] { return picture([](I &s) { s.Effect = 8; }); }, 0, Expect::Part},
        {"keyed picture between keys",
         [] {
             auto l = picture([](I &) {});
             // The keys differ in both position and rotation, and the time asked for is halfway,
             // so neither key's own rectangle can stand in for the bound.
             addKey<TImageLayer, I>(*l, 1000000, [](I &s) { s.PosX = 10, s.Rotation = 0; });
             addKey<TImageLayer, I>(*l, 3000000, [](I &s) { s.PosX = 70, s.Rotation = 90; });
             return l;
         },
         2000000, Expect::Part},
        {"keyed picture before its first key",
         [] {
             auto l = picture([](I &) {});
             addKey<TImageLayer, I>(*l, 1000000, [](I &s) { s.PosX = 10; });
             return l;
         },
         500000, Expect::Nothing},
        {"tiled picture", [] { return picture([](I &s) { s.Tile = 1; }); }, 0, Expect::Whole},
        {"polyline with arrow",
         [] {
             // An arrow size of 40 against a line width of 5: the head sticks out well beyond the
             // stroke.
             return shape(TSignLayer::ShapePolyline, {fp(100, 100), fp(300, 120), fp(250, 250)},
                          [](S &s) { s.Arrow = 1, s.ArrowSize = 40; });
         },
         0, Expect::Part},
        {"sharp polyline, wide pen",
         [] {
             // The line runs out to x = 400 and comes back, leaving a corner of about 4 degrees. A
             // box around the points alone would fall short by at least half the pen, 10 pixels,
             // and a pointed join would reach much further.
             return shape(TSignLayer::ShapePolyline, {fp(100, 100), fp(400, 110), fp(100, 120)},
                          [](S &s) { s.LineWidth = 20; });
         },
         0, Expect::Part},
        {"closed filled turned",
         [] {
             return shape(TSignLayer::ShapePolyline, {fp(200, 100), fp(300, 150), fp(220, 250)},
                          [](S &s) { s.Closed = s.Filled = 1, s.Rotation = 40; });
         },
         0, Expect::Part},
        {"curve",
         [] {
             return shape(TSignLayer::ShapeBezier, {fp(50, 200), fp(150, 60), fp(300, 300), fp(400, 100)},
                          [](S &s) { s.Arrow = 1; });
         },
         0, Expect::Part},
        {"rectangle turned filled",
         [] {
             // Turning widens the box: 200 x 100 turned by 25 degrees needs about 224 x 175, so
             // the box of the unturned points is not enough.
             return shape(TSignLayer::ShapeRectangle, {fp(200, 100), fp(400, 200)},
                          [](S &s) { s.Rotation = 25, s.Filled = 1; });
         },
         0, Expect::Part},
        {"ellipse",
         [] {
             return shape(TSignLayer::ShapeEllipse, {fp(300, 150), fp(500, 300)},
                          [](S &s) { s.Rotation = 70, s.LineWidth = 9; });
         },
         0, Expect::Part},
        {"keyed polyline",
         [] {
             auto l =
                 shape(TSignLayer::ShapePolyline, {fp(100, 100), fp(200, 120), fp(150, 200)}, [](S &) {});
             // An empty change keys the settings as they stand, here the starting position.
             addKey<TSignLayer, S>(*l, 0, [](S &) {});
             addKey<TSignLayer, S>(*l, 2000000, [](S &s) {
                 // The points are fixed point, so 250 pixels to the right is 250 * 65536. This
                 // alters the layer's own list, which addKey restores afterwards.
                 for (auto &p : s.Points)
                     p.X += 250 * 65536;
                 s.Rotation = 60;
             });
             return l;
         },
         1000000, Expect::Part},
        {"shape before its first key",
         [] {
             auto l = shape(TSignLayer::ShapeEllipse, {fp(300, 150), fp(500, 300)}, [](S &) {});
             addKey<TSignLayer, S>(*l, 1000000, [](S &) {});
             return l;
         },
         0, Expect::Nothing},
    };
    return list;
}

} // namespace

// Every pixel that drawing changes lies inside the rectangle the layer named
// before drawing, on every background; and the rectangle is a real bound.
TEST(PaintBounds, CoversEveryPixelTheLayerChanges)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // Gathered over the four backgrounds, since a blend may leave one of them unchanged, such
        // as black drawn on black.
        bool drewSomewhere = false;
        for (int bg = 0; bg < 4; ++bg) {
            SCOPED_TRACE(bg);
            // The same layer is asked first and drawn after, as a renderer
            // does it; asking twice gives the same answer.
            std::unique_ptr<TLayer> layer = c.make();
            // Asked before Render, because a caller needs the area before the pixels change. An
            // answer that is right only after drawing would fail here.
            const QRect bounds = layer->paintBounds(QSize(kW, kH), c.timeUs);
            EXPECT_EQ(layer->paintBounds(QSize(kW, kH), c.timeUs), bounds);
            const QImage before = background(bg);
            // Shares its pixels with before until the first write, when QImage makes its own copy,
            // so before keeps the untouched background.
            QImage frame = before;
            layer->Render(frame, true, c.timeUs);
            const QRect drawn = changed(before, frame);
            switch (c.expect) {
            case Expect::Nothing:
                EXPECT_TRUE(bounds.isEmpty());
                EXPECT_TRUE(drawn.isEmpty());
                break;
            case Expect::Whole:
                // What was drawn needs no check here, as nothing in the image can lie outside the
                // whole frame.
                EXPECT_EQ(bounds, kWhole);
                break;
            case Expect::Part:
                // Some blends leave a plain background as it was.
                drewSomewhere |= !drawn.isEmpty();
                // The empty case is tested first because QRect::contains returns false for a null
                // rectangle, which would fail a background that shows no change.
                EXPECT_TRUE(drawn.isEmpty() || bounds.contains(drawn))
                    << "drawn " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                    << drawn.height() << " bounds " << bounds.x() << "," << bounds.y() << " "
                    << bounds.width() << "x" << bounds.height();
                // Without a size limit, a layer that always answered with the whole frame would
                // pass. Half of 640 x 360 is 115200 pixels.
                EXPECT_LT(bounds.width() * bounds.height(), kW * kH / 2);
                break;
            }
        }
        // The flag is set in the Part branch alone, so the other two kinds expect it to be false.
        // For Part it proves that the containment check above had something to check.
        EXPECT_EQ(drewSomewhere, c.expect == Expect::Part);
    }
}

// Asking does not move anything: a shape whose points carry a turn draws the
// same after the question as without it.
TEST(PaintBounds, AskingChangesNothingTheLayerDraws)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // Two separate layers from the same factory, one questioned and one not, so any difference
        // in the pictures comes from the questions.
        std::unique_ptr<TLayer> asked = c.make(), plain = c.make();
        asked->paintBounds(QSize(kW, kH), c.timeUs);
        // The second question is for a later time than the one drawn. State kept from it, such as
        // a position between keys, must not show in the drawing at timeUs.
        asked->paintBounds(QSize(kW, kH), c.timeUs + 40000);
        QImage a = background(2), b = background(2);
        asked->Render(a, true, c.timeUs);
        plain->Render(b, true, c.timeUs);
        EXPECT_EQ(a, b);
    }
}

// The stack: the union of the visible layers, nothing when none draws, the
// whole frame as soon as one cannot tell; a changed text is measured again.
TEST(PaintBounds, StackUnitesTheVisibleLayers)
{
    LayerList list;
    // The list takes over the layer and returns a plain pointer, which the test uses to change
    // settings while the layer stays in the list.
    TLayer *logo = list.insertTop(picture([](TMyIMAGE_LAYER &s) { s.PosX = 5, s.PosY = 5; }));
    TLayer *words = list.insertTop(text([](TMyTEXT_LAYER &s) { s.PosX = 20, s.PosY = 80; }));
    const QSize size(kW, kH);
    const QRect both = list.paintBounds(size, 0);
    // Uniting two rectangles gives the box around both, including the gap between them, which is
    // what paintAreas below avoids.
    EXPECT_EQ(both, logo->paintBounds(size, 0) | words->paintBounds(size, 0));
    // One rectangle per layer, so the frame between them stays out.
    EXPECT_EQ(list.paintAreas(size, 0),
              (std::vector<QRect>{logo->paintBounds(size, 0), words->paintBounds(size, 0)}));

    // A hidden layer must drop out altogether, not leave an empty rectangle in the list of areas.
    words->Visible = 0;
    EXPECT_EQ(list.paintBounds(size, 0), logo->paintBounds(size, 0));
    EXPECT_EQ(list.paintAreas(size, 0), std::vector<QRect>{logo->paintBounds(size, 0)});
    logo->Visible = 0;
    EXPECT_TRUE(list.paintBounds(size, 0).isEmpty());
    EXPECT_TRUE(list.paintAreas(size, 0).empty());

    words->Visible = 1;
    // The cast is valid because words was made by text(), which creates a TTextLayer.
    auto *t = static_cast<TTextLayer *>(words);
    // The logo is still hidden, so this is the size of the text alone and the comparisons below
    // are not blurred by a second rectangle.
    const QRect before = list.paintBounds(size, 0);
    t->Settings.FontSize = 40;
    const QRect bigger = list.paintBounds(size, 0);
    EXPECT_GT(bigger.width(), before.width());
    EXPECT_GT(bigger.height(), before.height());
    // Both the font size and the lines are changed directly on the layer, with no call to announce
    // it. A measurement kept from before must be noticed as stale.
    t->Lines = QStringList{"x"};
    EXPECT_LT(list.paintBounds(size, 0).width(), bigger.width());

    // The text is still visible, yet paintAreas must return the frame once, not the frame plus the
    // text's own rectangle.
    list.insertTop(picture([](TMyIMAGE_LAYER &s) { s.Tile = 1; }));
    EXPECT_EQ(list.paintBounds(size, 0), kWhole);
    EXPECT_EQ(list.paintAreas(size, 0), std::vector<QRect>{kWhole});
}
