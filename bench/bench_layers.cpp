// Picture and shape layer rendering per frame on a 1920 x 1080 frame.
// Picture variants use a 300 x 100 PNG logo with a soft alpha edge: 0 at its
// own size, 1 at 150 % (2.25 times each side), 2 rotated 30 degrees,
// 3 tiled and rotated 30 degrees; 4 is a 10-frame animated GIF played over
// 300 video frames at 25 fps (looping). Shapes: a filled rectangle turned
// 30 degrees, and a 10-point polyline with an arrow head.
// The frame is reused between iterations (the cost does not depend on what is
// already drawn); pictures are made in a temporary folder at start.
#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace layers;

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString logoFile()
{
    const QString path = folder().filePath("logo.png");
    if (QFile::exists(path))
        return path;
    QImage logo(300, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            // Opaque letters-like stripes inside a soft-edged plate.
            const int edge = std::min({x, y, 299 - x, 99 - y});
            const int alpha = std::min(255, 60 + edge * 12);
            logo.setPixel(x, y, (x / 12) % 2 ? qRgba(250, 250, 250, alpha) : qRgba(200, 30, 30, alpha));
        }
    logo.save(path);
    return path;
}

QString gifFile()
{
    const QString path = folder().filePath("anim.gif");
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=size=300x100:rate=10:duration=1", "-loop", "0", path});
    ffmpeg.waitForFinished(60000);
    return QFile::exists(path) ? path : QString();
}

QImage newFrame()
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(qRgb(30, 60, 90));
    return frame;
}

enum PictureVariant { OwnSize, Scaled150, Rotated30, TiledRotated, AnimatedGif };

void renderPicture(benchmark::State &state)
{
    const auto variant = PictureVariant(state.range(0));
    const QString file = variant == AnimatedGif ? gifFile() : logoFile();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the animated GIF");
        return;
    }
    TImageLayer layer(QImage(), file, QImage());
    TMyIMAGE_LAYER &s = layer.Settings;
    s.PosX = 40;
    s.PosY = 40;
    switch (variant) {
    case OwnSize:
    case AnimatedGif:
        break;
    case Scaled150:
        s.Width = s.Height = 150;
        break;
    case Rotated30:
        s.Rotation = 30;
        break;
    case TiledRotated:
        s.Tile = 1, s.TileSpacing = 40, s.Rotation = 30;
        break;
    }
    QImage frame = newFrame();
    int64_t frameNumber = 0;
    for (auto _ : state) {
        const int64_t t = (frameNumber++ % 300) * 40000;
        layer.Render(frame, true, t);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

TFixedPoint fixed(double x, double y)
{
    return TFixedPoint{int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536))};
}

enum ShapeVariant { FilledRotatedRectangle, PolylineArrow };

void renderShape(benchmark::State &state)
{
    const auto variant = ShapeVariant(state.range(0));
    TSignLayer layer(variant == FilledRotatedRectangle ? TSignLayer::ShapeRectangle
                                                       : TSignLayer::ShapePolyline);
    TMySign_LAYER &s = layer.Settings;
    s.DrawColor = 0x0000FF;
    s.FillColor = 0x00FF00;
    s.LineWidth = 6;
    s.Opacity = 200;
    if (variant == FilledRotatedRectangle) {
        s.Points = {fixed(600, 300), fixed(1300, 800)};
        s.Filled = 1;
        s.Rotation = 30;
    } else {
        s.Points.clear();
        for (int i = 0; i < 10; ++i)
            s.Points.push_back(fixed(150 + i * 170, i % 2 ? 300 : 750));
        s.Arrow = 1;
        s.ArrowSize = 20;
    }
    QImage frame = newFrame();
    for (auto _ : state) {
        layer.Render(frame, true, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

BENCHMARK(renderPicture)->DenseRange(OwnSize, AnimatedGif)->Unit(benchmark::kMillisecond);
BENCHMARK(renderShape)->DenseRange(FilledRotatedRectangle, PolylineArrow)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
