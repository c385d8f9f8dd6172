// Text layer rendering per frame: a two-line 48 px text on a 1920 x 1080
// frame in each style. The frame is reused between iterations (the cost does
// not depend on what is already drawn); the frame time advances by one
// 25 fps frame per iteration (wrapping after 10 s) so scrolling text moves.
// The last two variants animate the text through keys.
#include "layers/TextLayer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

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
    OutlinedTurning
};

void renderText(benchmark::State &state)
{
    const auto variant = Variant(state.range(0));
    TTextLayer layer({QStringLiteral("Stampel watermark text"), QStringLiteral("Second line 2026")});
    TMyTEXT_LAYER &s = layer.Settings;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = 48;
    s.Color = 0x00FFFFFF;
    s.PosX = 20;
    s.PosY = 40;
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

} // namespace

BENCHMARK(renderText)->ArgName("variant")->DenseRange(Plain, OutlinedTurning)->Unit(benchmark::kMillisecond);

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
