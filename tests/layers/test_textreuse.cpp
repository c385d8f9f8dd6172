// What the text renderer keeps from one picture for the next (traced
// outlines, shared coverage, the turned tiles' blend) must not show: every
// picture equals the picture drawn with nothing kept, to within 2 per
// channel, and a changed setting shows on the very next picture.
#include "layers/TextLayer.h"
#include "layers/TextRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace layers;

namespace {

// A frame with a different colour on every pixel, so that a blend that goes
// wrong anywhere shows.
QImage gradientFrame(int w = 640, int h = 360)
{
    QImage f(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    return f;
}

int maxChannelDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

std::unique_ptr<TTextLayer> layerOf(const QStringList &lines, int size)
{
    auto l = std::make_unique<TTextLayer>(lines);
    TMyTEXT_LAYER &s = l->Settings;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = size;
    s.Color = 0x0040E0FF;
    s.PosX = 30;
    s.PosY = 45;
    return l;
}

// The picture as drawn with nothing kept: a fresh copy of the layer, with
// the renderer keeping nothing for the next picture.
QImage drawnAfresh(const TTextLayer &layer, int64_t t)
{
    TextRenderer::setReuseAcrossPictures(false);
    const std::unique_ptr<TLayer> fresh = layer.clone();
    QImage frame = gradientFrame();
    fresh->Render(frame, true, t);
    TextRenderer::setReuseAcrossPictures(true);
    return frame;
}

QImage drawnKeeping(TTextLayer &layer, int64_t t)
{
    TextRenderer::setReuseAcrossPictures(true);
    QImage frame = gradientFrame();
    layer.Render(frame, true, t);
    return frame;
}

struct Style {
    const char *name;
    std::function<void(TMyTEXT_LAYER &)> apply;
};

const Style kStyles[] = {
    {"plain", [](TMyTEXT_LAYER &) {}},
    {"bold italic, wide and spaced",
     [](TMyTEXT_LAYER &s) { s.Bold = 1, s.Italic = 1, s.ScaleW = 140, s.CharSpacing = 3; }},
    {"shadow", [](TMyTEXT_LAYER &s) { s.Shadow = 1, s.ShadowDistance = 4, s.ShadowColor = 0x00202080; }},
    {"outlined", [](TMyTEXT_LAYER &s) { s.Stroke = 1, s.StrokeWidth = 2; }},
    {"thin outline", [](TMyTEXT_LAYER &s) { s.Stroke = 1, s.StrokeWidth = 1, s.Shadow = 1; }},
    {"outlined, filled, shadow",
     [](TMyTEXT_LAYER &s) {
         s.Stroke = 1, s.StrokeWidth = 3, s.StrokeFill = 1, s.StrokeFillColor = 0x00FF2010;
         s.Shadow = 1, s.ShadowDistance = 3, s.Opacity = 200;
     }},
    {"along an arc, shadow",
     [](TMyTEXT_LAYER &s) {
         s.Circle = 1, s.CircleRadiusX = 200, s.CircleRadiusY = 120, s.PosX = 50, s.PosY = 50;
         s.Shadow = 1, s.ShadowDistance = 3;
     }},
    {"scrolling, outlined, shadow",
     [](TMyTEXT_LAYER &s) {
         s.Scroll = 1, s.ScrollLength = 500, s.ScrollSpeed = 20, s.ScrollLoop = 1, s.ScrollFadeIn = 1;
         s.Stroke = 1, s.StrokeWidth = 2, s.Shadow = 1, s.ShadowDistance = 3;
     }},
    {"tiled", [](TMyTEXT_LAYER &s) { s.Tile = 1, s.TileSpacing = 20; }},
    {"tiled, outlined, shadow",
     [](TMyTEXT_LAYER &s) {
         s.Tile = 1, s.TileSpacing = 7, s.Stroke = 1, s.StrokeWidth = 2, s.StrokeFill = 1;
         s.Shadow = 1, s.ShadowDistance = 2, s.Opacity = 180;
     }},
};

} // namespace

// Each style at each size is drawn at a row of angles, every angle twice in
// a row (the second picture is the one that reuses what the first kept), and
// every picture is compared with the same picture drawn afresh.
TEST(TextReuse, EveryPictureEqualsThePictureDrawnAfresh)
{
    const int angles[] = {0, 7, 45, 90, 133, 270};
    const int sizes[] = {18, 48};
    int worst = 0;
    for (const Style &style : kStyles)
        for (const int size : sizes) {
            auto layer = layerOf(
                {QStringLiteral("Stampel watermark"), QStringLiteral("Kerning AVATAR fjord 42")}, size);
            style.apply(layer->Settings);
            int64_t t = 3000000; // scrolling text has come into its box
            for (const int angle : angles)
                for (int again = 0; again < 2; ++again, t += 40000) {
                    layer->Settings.Rotation = angle;
                    const QImage kept = drawnKeeping(*layer, t);
                    const QImage afresh = drawnAfresh(*layer, t);
                    const int difference = maxChannelDifference(kept, afresh);
                    worst = std::max(worst, difference);
                    EXPECT_LE(difference, 2) << style.name << ", " << size << " px, " << angle << " degrees";
                    EXPECT_NE(maxChannelDifference(kept, gradientFrame()), 0)
                        << style.name << ", " << size << " px, " << angle << " degrees: nothing drawn";
                }
        }
    RecordProperty("largest_difference", worst);
    EXPECT_EQ(worst, 0) << "the pixels are no longer the same as drawn afresh";
}

// A setting changed between two pictures at the same angle shows on the
// second picture, exactly as a fresh layer with that setting draws it.
TEST(TextReuse, AChangedSettingShowsOnTheNextPicture)
{
    struct Edit {
        const char *name;
        std::function<void(TTextLayer &)> before, change;
    };
    auto outlined = [](TTextLayer &l) {
        l.Settings.Stroke = 1, l.Settings.StrokeWidth = 2, l.Settings.StrokeFill = 1;
        l.Settings.Shadow = 1, l.Settings.ShadowDistance = 3;
    };
    auto tiled = [](TTextLayer &l) { l.Settings.Tile = 1, l.Settings.TileSpacing = 20; };
    const Edit edits[] = {
        {"outline width", outlined, [](TTextLayer &l) { l.Settings.StrokeWidth = 4; }},
        {"outline colour", outlined, [](TTextLayer &l) { l.Settings.Color = 0x000000FF; }},
        {"outline fill colour", outlined, [](TTextLayer &l) { l.Settings.StrokeFillColor = 0x0000FF00; }},
        {"shadow colour", outlined, [](TTextLayer &l) { l.Settings.ShadowColor = 0x00FF00FF; }},
        {"font size", outlined, [](TTextLayer &l) { l.Settings.FontSize = 30; }},
        {"horizontal scale", outlined, [](TTextLayer &l) { l.Settings.ScaleW = 150; }},
        {"text", outlined, [](TTextLayer &l) { l.Lines[0] = QStringLiteral("Stampel waterpark"); }},
        {"tile spacing", tiled, [](TTextLayer &l) { l.Settings.TileSpacing = 45; }},
        {"tile colour", tiled, [](TTextLayer &l) { l.Settings.Color = 0x0000FF00; }},
        {"tile opacity", tiled, [](TTextLayer &l) { l.Settings.Opacity = 120; }},
        {"tile text", tiled, [](TTextLayer &l) { l.Lines[1] = QStringLiteral("Second"); }},
        {"file name of the variables",
         [](TTextLayer &l) {
             l.Lines[0] = QStringLiteral("{basename}");
             TextVariables vars;
             vars.basename = QStringLiteral("holiday");
             l.setVariables(vars);
             l.Settings.Stroke = 1;
         },
         [](TTextLayer &l) {
             TextVariables vars;
             vars.basename = QStringLiteral("wedding");
             l.setVariables(vars);
         }},
    };
    for (const Edit &edit : edits)
        for (const int angle : {0, 30}) {
            auto layer = layerOf({QStringLiteral("Stampel watermark"), QStringLiteral("Second line")}, 40);
            edit.before(*layer);
            layer->Settings.Rotation = angle;
            drawnKeeping(*layer, 0);
            const QImage first = drawnKeeping(*layer, 0);
            edit.change(*layer);
            const QImage second = drawnKeeping(*layer, 0);
            EXPECT_NE(maxChannelDifference(first, second), 0) << edit.name << " at " << angle << " degrees";
            EXPECT_LE(maxChannelDifference(second, drawnAfresh(*layer, 0)), 2)
                << edit.name << " at " << angle << " degrees";
        }
}

// A line holding {timecode} changes every picture and is drawn a glyph group
// at a time, each group kept by what it shows; every picture equals the
// expanded line drawn whole, wherever the time code sits in the line.
TEST(TextReuse, ATimecodeLineEqualsTheExpandedLineDrawnWhole)
{
    const QStringList texts[] = {
        {QStringLiteral("{timecode}")},
        {QStringLiteral("Take {timecode} of the day"), QStringLiteral("Second line")},
    };
    const Style styles[] = {
        {"plain", [](TMyTEXT_LAYER &) {}},
        {"outlined", [](TMyTEXT_LAYER &s) { s.Stroke = 1, s.StrokeWidth = 2; }},
        {"outlined, filled, shadow",
         [](TMyTEXT_LAYER &s) {
             s.Stroke = 1, s.StrokeWidth = 3, s.StrokeFill = 1, s.Shadow = 1, s.ShadowDistance = 3;
             s.Opacity = 220;
         }},
        {"turned, shadow", [](TMyTEXT_LAYER &s) { s.Rotation = 33, s.Shadow = 1, s.ShadowDistance = 2; }},
    };
    // Consecutive pictures, then jumps that change every field.
    const int64_t times[] = {0, 40000, 80000, 1040000, 1080000, 61480000, 3723960000, 40000};
    for (const QStringList &text : texts)
        for (const Style &style : styles) {
            auto layer = layerOf(text, 36);
            style.apply(layer->Settings);
            TextVariables vars;
            vars.frameRate = 25;
            layer->setVariables(vars);
            for (const int64_t t : times) {
                const QImage kept = drawnKeeping(*layer, t);
                EXPECT_EQ(maxChannelDifference(kept, drawnAfresh(*layer, t)), 0)
                    << text.join('|').toStdString() << ", " << style.name << ", at " << t << " us";
                // The time code is there: another time shows otherwise.
                EXPECT_NE(maxChannelDifference(kept, drawnAfresh(*layer, t + 40000)), 0)
                    << text.join('|').toStdString() << ", " << style.name << ", at " << t << " us";
            }
        }
}
