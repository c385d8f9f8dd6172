// Text layer rendering per frame: a two-line 48 px text on a 1920 x 1080
// frame in each style. The frame is reused between iterations (the cost does
// not depend on what is already drawn); the frame time advances by one
// 25 fps frame per iteration (wrapping after 10 s) so scrolling text moves.
// Variants 6 and 7 animate the text through keys; 8 is Plain's text made
// from text variables, 9 has a {timecode} line that changes every picture.
//
// And what a conversion's first frame costs an outlined text with a shadow:
// measuring where it will draw (paintBounds, so that only that area is
// converted), then drawing it, on a 1920 x 1080 and a 3840 x 2160 frame.
// Each iteration takes a fresh copy of the layer, so nothing measured or
// drawn before is reused.
//
// renderTextAfresh draws the variants that change from picture to picture
// with the renderer keeping nothing for the next picture (traced outlines,
// turned tiles, time code digits), as every picture was drawn before it
// kept them: the two figures side by side show what keeping them saves.
#include "layers/TextLayer.h"
#include "layers/TextRenderer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace layers;

namespace {

enum Variant {
    Plain,
    OutlinedShadow,
    Rotated30,
    Arc,
    ScrollingFades,
    TiledRotated,
    PlainMoving,
    OutlinedTurning,
    // Plain, with text variables expanded: the same text as Plain, from
    // "{basename}" and "{filedate}", so the two figures compare.
    PlainVariables,
    // Plain with a {timecode} second line: that line changes every picture.
    PlainTimecode
};

// The two-line text every case starts from.
std::unique_ptr<TTextLayer> twoLines(int fontSize, double posX, double posY)
{
    auto layer = std::make_unique<TTextLayer>(
        QStringList{QStringLiteral("Stampel watermark text"), QStringLiteral("Second line 2026")});
    TMyTEXT_LAYER &s = layer->Settings;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = fontSize;
    s.PosX = posX;
    s.PosY = posY;
    return layer;
}

void renderText(benchmark::State &state)
{
    const auto variant = Variant(state.range(0));
    const std::unique_ptr<TTextLayer> owned = twoLines(48, 20, 40);
    TTextLayer &layer = *owned;
    TMyTEXT_LAYER &s = layer.Settings;
    s.Color = 0x00FFFFFF;
    switch (variant) {
    case Plain:
        break;
    case OutlinedShadow:
        s.Stroke = 1, s.StrokeWidth = 2, s.StrokeFill = 1, s.StrokeFillColor = 0x000000FF;
        s.Shadow = 1, s.ShadowDistance = 3;
        break;
    case Rotated30:
        s.Rotation = 30;
        break;
    case Arc:
        s.Circle = 1, s.CircleRadiusX = 300, s.CircleRadiusY = 220, s.PosX = 50, s.PosY = 50;
        break;
    case ScrollingFades:
        s.Scroll = 1, s.ScrollLength = 800, s.ScrollSpeed = 10, s.ScrollLoop = 1;
        s.ScrollFadeIn = 1, s.ScrollFadeOut = 1;
        break;
    case TiledRotated:
        s.Tile = 1, s.TileSpacing = 40, s.Rotation = 30, s.Shadow = 1;
        break;
    case PlainMoving:
        // Keys move the text about 3 pixels per frame across the frame.
        s.KeyTime = 0;
        layer.AddKey();
        s.KeyTime = 10000000;
        s.PosX = 60;
        s.PosY = 70;
        layer.AddKey();
        break;
    case PlainVariables:
    case PlainTimecode: {
        layer.Lines = {QStringLiteral("Stampel {basename} text"),
                       variant == PlainVariables ? QStringLiteral("Second line {filedate}")
                                                 : QStringLiteral("Second line {timecode}")};
        TextVariables vars;
        vars.basename = QStringLiteral("watermark");
        vars.fileDate = QStringLiteral("2026");
        vars.frameRate = 25;
        layer.setVariables(vars);
        break;
    }
    case OutlinedTurning:
        // Keys turn outlined text with a shadow by about 1.4 degrees per
        // frame, so nothing drawn on one frame serves the next.
        s.Stroke = 1, s.StrokeWidth = 2, s.StrokeFill = 1, s.StrokeFillColor = 0x000000FF;
        s.Shadow = 1, s.ShadowDistance = 3;
        s.KeyTime = 0;
        layer.AddKey();
        s.KeyTime = 10000000;
        s.Rotation = 360;
        layer.AddKey();
        break;
    }
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(qRgb(30, 60, 90));
    int64_t t = 0;
    layer.Render(frame, true, t); // warm the glyph cache
    for (auto _ : state) {
        t = (t + 40000) % 10000000;
        layer.Render(frame, true, t);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void renderTextAfresh(benchmark::State &state)
{
    TextRenderer::setReuseAcrossPictures(false);
    renderText(state);
    TextRenderer::setReuseAcrossPictures(true);
}

void firstFrameText(benchmark::State &state)
{
    const QSize frameSize(int(state.range(0)), int(state.range(0)) * 9 / 16);
    const std::unique_ptr<TTextLayer> layer = twoLines(64, 5, 10);
    TMyTEXT_LAYER &s = layer->Settings;
    s.Stroke = 1, s.StrokeWidth = 3, s.StrokeFill = 1, s.StrokeFillColor = 0x0000D2FF;
    s.Shadow = 1, s.ShadowDistance = 3;
    QImage frame(frameSize, QImage::Format_RGB32);
    frame.fill(qRgb(30, 60, 90));
    for (auto _ : state) {
        const std::unique_ptr<TLayer> fresh = layer->clone();
        benchmark::DoNotOptimize(fresh->paintBounds(frameSize, 0));
        fresh->Render(frame, true, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

BENCHMARK(firstFrameText)->ArgName("width")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(renderText)->ArgName("variant")->DenseRange(Plain, PlainTimecode)->Unit(benchmark::kMillisecond);
BENCHMARK(renderTextAfresh)
    ->ArgName("variant")
    ->Arg(TiledRotated)
    ->Arg(OutlinedTurning)
    ->Arg(PlainTimecode)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
