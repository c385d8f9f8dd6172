// Picture layers: loading (formats, alpha, animation, hostile files), the
// frame cache, and Render's position, size, rotation, tiling and animation.
#include "layers/EffectBlend.h"
#include "layers/ImageLayer.h"
#include "layers/PictureScale.h"
#include "layers/PictureSource.h"

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

using namespace layers;

namespace {

QString tempPath(const QString &name) { return QDir(testmedia::tempDir()).filePath(name); }

// 30 x 20: left third transparent, middle third red at alpha 128, right
// third opaque blue.
QImage logo()
{
    QImage img(30, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            img.setPixel(x, y,
                         x < 10   ? qRgba(0, 255, 0, 0)
                         : x < 20 ? qRgba(255, 0, 0, 128)
                                  : qRgba(0, 0, 255, 255));
    return img;
}

QString logoPng()
{
    const QString path = tempPath("logo.png");
    if (!QFile::exists(path))
        logo().save(path);
    return path;
}

// 10 frames of 32 x 24, 10 hundredths of a second each, every frame different.
QString animatedGif(const QString &name = "anim.gif")
{
    const QString path = tempPath(name);
    if (!QFile::exists(path)) {
        const bool ok = testmedia::runFfmpeg(
            {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=1", "-loop", "0", path});
        EXPECT_TRUE(ok) << "ffmpeg could not make the GIF";
    }
    return path;
}

QImage frameOf(int w, int h, QRgb c = qRgb(10, 20, 30))
{
    QImage f(w, h, QImage::Format_RGB32);
    f.fill(c);
    return f;
}

QImage placeholder() { return frameOf(4, 3, qRgb(1, 2, 3)); }

std::unique_ptr<TImageLayer> layerFor(const QString &file)
{
    return std::make_unique<TImageLayer>(placeholder(), file, QImage());
}

// The frame `index` of a file as Qt reads it, over white.
QImage qtFrame(const QString &file, int index)
{
    QImageReader reader(file);
    QImage img;
    for (int i = 0; i <= index; ++i)
        img = reader.read();
    QImage over(img.size(), QImage::Format_RGB32);
    over.fill(Qt::white);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
            const int a = qAlpha(c);
            auto ch = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
            over.setPixel(x, y, qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c))));
        }
    return over;
}

} // namespace

TEST(ImageLayerLoad, PictureOverWhiteAndAlphaAsGreyMask)
{
    auto layer = layerFor(logoPng());
    EXPECT_TRUE(layer->loadError().isEmpty()) << layer->loadError().toStdString();
    ASSERT_EQ(layer->Picture.size(), QSize(30, 20));
    ASSERT_EQ(layer->Mask.size(), QSize(30, 20));
    EXPECT_FALSE(layer->Animated);
    EXPECT_EQ(layer->FrameCount, 1);
    EXPECT_EQ(layer->Picture.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu); // transparent: white
    EXPECT_EQ(layer->Mask.pixel(2, 2) & 0xFFFFFF, 0x000000u);
    // red at alpha 128 over white: (255, 127, 127), mask grey 128
    EXPECT_EQ(layer->Picture.pixel(15, 5) & 0xFFFFFF, 0xFF7F7Fu);
    EXPECT_EQ(layer->Mask.pixel(15, 5) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(layer->Picture.pixel(25, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(layer->Mask.pixel(25, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ImageLayerLoad, EveryCommonFormatLoads)
{
    QImage opaque(24, 16, QImage::Format_RGB32);
    opaque.fill(qRgb(200, 40, 90));
    struct Case {
        const char *name;
        const char *format;
        bool lossy;
    };
    const Case written[] = {
        {"p.png", "png", false},  {"p.jpg", "jpeg", true}, {"p.bmp", "bmp", false}, {"p.tif", "tiff", false},
        {"p.webp", "webp", true}, {"p.ico", "ico", false}, {"p.ppm", "ppm", false}, {"p.pgm", "pgm", false},
    };
    for (const Case &c : written) {
        const QString path = tempPath(c.name);
        ASSERT_TRUE(QImageWriter(path, c.format).write(opaque)) << c.name;
    }
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "color=c=0xC8285A:size=24x16:d=0.1", "-frames:v",
                                      "1", "-rle", "0", tempPath("p.tga")}));
    ASSERT_TRUE(testmedia::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=0xC8285A:size=24x16:d=0.1", "-frames:v", "1", tempPath("p.gif")}));
    for (const char *name :
         {"p.png", "p.jpg", "p.bmp", "p.tif", "p.webp", "p.ico", "p.ppm", "p.pgm", "p.tga", "p.gif"}) {
        auto layer = layerFor(tempPath(name));
        EXPECT_TRUE(layer->loadError().isEmpty()) << name << ": " << layer->loadError().toStdString();
        ASSERT_EQ(layer->Picture.size(), QSize(24, 16)) << name;
        EXPECT_EQ(layer->Mask.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu) << name;
        const QRgb p = layer->Picture.pixel(12, 8);
        if (QString(name) == "p.pgm") { // grey levels only
            EXPECT_EQ(qRed(p), qGreen(p)) << name;
            continue;
        }
        EXPECT_NEAR(qRed(p), 200, 20) << name; // lossy formats and the GIF palette
        EXPECT_NEAR(qGreen(p), 40, 20) << name;
        EXPECT_NEAR(qBlue(p), 90, 20) << name;
    }
}

TEST(ImageLayerLoad, UnreadableMissingAndHostileFilesFallBackToTheCallersPicture)
{
    // A file that is not a picture, a truncated picture, a missing one.
    QFile junk(tempPath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    QFile source(logoPng());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray png = source.readAll();
    QFile cut(tempPath("cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(png.left(60));
    cut.close();
    // A header claiming 30000 x 30000 pixels (its checksum no longer fits).
    QByteArray huge = png;
    const char side[4] = {0, 0, 0x75, 0x30};
    huge.replace(16, 4, QByteArray(side, 4)).replace(20, 4, QByteArray(side, 4));
    QFile hugeFile(tempPath("huge.png"));
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
    hugeFile.write(huge);
    hugeFile.close();
    // A real picture beyond the side limit.
    const QString wide = tempPath("wide.png");
    QImage(20000, 2, QImage::Format_RGB32).save(wide);
    // More than 1000 frames.
    const QString many = tempPath("many.gif");
    ASSERT_TRUE(testmedia::runFfmpeg(
        {"-f", "lavfi", "-i",
         "nullsrc=size=4x4:rate=100:duration=10.05,geq=lum='mod(N*37+X,256)':cb=128:cr=128", "-loop", "0",
         many}));

    const QString fifo = tempPath("pipe.png");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString file;
        const char *inError;
    };
    const Case cases[] = {
        {tempPath("junk.png"), "cannot be read"},
        {tempPath("cut.png"), "cannot be read"},
        {tempPath("nothing-here.png"), "does not exist"},
        {QString(), "does not exist"},
        {tempPath("huge.png"), ""},
        {wide, "too large"},
        {many, "at most 1000"},
        // Not files at all: said for what they are, and never opened (a
        // pipe would block the reader).
        {QFileInfo(tempPath("x")).absolutePath(), "is a folder, not a picture file"},
        {fifo, "is a pipe, not a picture file"},
        {QStringLiteral("/dev/null"), "is a device, not a picture file"},
    };
    for (const Case &c : cases) {
        TImageLayer layer(placeholder(), c.file, QImage());
        EXPECT_EQ(layer.Picture, placeholder()) << c.file.toStdString();
        EXPECT_EQ(layer.Mask.size(), QSize(4, 3)); // a missing mask is fully opaque
        EXPECT_EQ(layer.Mask.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_FALSE(layer.Animated);
        EXPECT_FALSE(layer.loadError().isEmpty()) << c.file.toStdString();
        EXPECT_TRUE(layer.loadError().contains(c.inError)) << layer.loadError().toStdString();
        QImage frame = frameOf(64, 48);
        layer.Settings.PosX = 0;
        layer.Settings.PosY = 0;
        layer.Render(frame, true, 0); // draws the caller's picture
        EXPECT_EQ(frame.pixel(1, 1) & 0xFFFFFF, 0x010203u);
    }
}

TEST(ImageLayerRender, OwnSizeBlendsAtThePositionAndSetsBounds)
{
    auto layer = layerFor(logoPng());
    layer->Settings.PosX = 25;   // 160 * 25 % = 40
    layer->Settings.PosY = 12.5; // 120 * 12.5 % = 15
    layer->Settings.Effect = EffectNormal;
    QImage frame = frameOf(160, 120), want = frame;
    layer->Render(frame, true, 0);
    EffectBlend(layer->Picture, layer->Mask, want, EffectNormal, 255, 40, 15);
    EXPECT_EQ(frame, want);
    EXPECT_EQ(layer->Settings.Bounds, (TBounds{40, 15, 70, 35}));
    EXPECT_EQ(layer->Settings.DrawWidth, 30);
    EXPECT_EQ(frame.pixel(45, 20) & 0xFFFFFF, 0x0A141Eu); // transparent third
    // Opaque blue: 30 + floor(255 * 225 / 256) = 254; red 10 + floor(255 * -10 / 256) = 0.
    EXPECT_EQ(frame.pixel(65, 20) & 0xFFFFFF, 0x0000FEu);

    // The blend effect is the layer's: "Darken" keeps the darker channel.
    layer->Settings.Effect = EffectDarken;
    QImage dark = frameOf(160, 120);
    layer->Render(dark, true, 0);
    EXPECT_EQ(dark.pixel(65, 20) & 0xFFFFFF, 0x00001Eu); // min(blue, frame) then the blend

    // Opacity 0 after evaluation draws nothing.
    layer->Settings.Opacity = 0;
    QImage clean = frameOf(160, 120);
    layer->Render(clean, true, 0);
    EXPECT_EQ(clean, frameOf(160, 120));
}

TEST(ImageLayerRender, SizeRules)
{
    struct Case {
        int width, height;
        uint8_t autoSize;
        double ratio;
        int wantW, wantH;
    };
    const Case cases[] = {
        {100, 100, 0, 0, 30, 20},    {50, 100, 0, 0, 15, 20},
        {150, 100, 0, 0, 68, 20},    // 2.25 x 30 = 67.5, halves to even
        {200, 200, 0, 0, 120, 80},   // 4 times each side
        {1, 1, 0, 0, 1, 1},          // 0.3 and 0.2 round to 0, which becomes 1
        {100, 100, 1, 0.25, 40, 27}, // 160 x 0.25 = 40, aspect 3:2 gives 26.67
        {100, 100, 1, 0.0001, 1, 1},
    };
    for (const Case &c : cases) {
        auto layer = layerFor(logoPng());
        layer->Settings.PosX = layer->Settings.PosY = 0;
        layer->Settings.Width = c.width;
        layer->Settings.Height = c.height;
        layer->Settings.AutoSize = c.autoSize;
        layer->Settings.WidthRatio = c.ratio;
        QImage frame = frameOf(160, 120);
        layer->Render(frame, true, 0);
        EXPECT_EQ(layer->Settings.DrawWidth, c.wantW) << c.width << " " << c.ratio;
        EXPECT_EQ(layer->Settings.DrawHeight, c.wantH) << c.width << " " << c.ratio;
        EXPECT_EQ(layer->Settings.Bounds, (TBounds{0, 0, c.wantW, c.wantH}));
        // The scaled picture keeps its thirds: the right end is blue.
        if (c.wantW > 3) {
            EXPECT_EQ(frame.pixel(c.wantW - 1, 0) & 0xFFFFFF, 0x0000FEu) << c.width;
        }
        EXPECT_EQ(frame.pixel(std::min(159, c.wantW + 1), 0) & 0xFFFFFF, 0x0A141Eu);
    }
    // An absurd size is limited instead of exhausting memory.
    auto giant = layerFor(logoPng());
    giant->Settings.Width = giant->Settings.Height = 100000;
    QImage frame = frameOf(160, 120);
    giant->Render(frame, true, 0);
    EXPECT_LE(qint64(giant->Settings.DrawWidth) * giant->Settings.DrawHeight, qint64(1) << 22);
}

TEST(ImageLayerRender, RotationTurnsAboutThePictureCentre)
{
    auto layer = layerFor(logoPng());
    layer->Settings.PosX = 50; // (80, 60), centre (95, 70)
    layer->Settings.PosY = 50;
    layer->Settings.Rotation = 180;
    QImage frame = frameOf(160, 120);
    layer->Render(frame, true, 0);
    EXPECT_EQ(layer->Settings.Bounds, (TBounds{80, 60, 110, 80}));
    // Half a turn: the blue third is now on the left, the transparent one right.
    EXPECT_EQ(frame.pixel(82, 70) & 0xFFFFFF, 0x0000FEu);
    EXPECT_EQ(frame.pixel(107, 70) & 0xFFFFFF, 0x0A141Eu);

    layer->Settings.Rotation = 90; // a quarter turn counter-clockwise on screen
    QImage quarter = frameOf(160, 120);
    layer->Render(quarter, true, 0);
    EXPECT_EQ(layer->Settings.Bounds, (TBounds{85, 55, 105, 85}));
    // The blue (right) third is now at the top, the transparent one at the bottom.
    EXPECT_EQ(quarter.pixel(95, 58) & 0xFFFFFF, 0x0000FEu);
    EXPECT_EQ(quarter.pixel(95, 82) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(quarter.pixel(110, 70) & 0xFFFFFF, 0x0A141Eu); // outside the turned box
}

TEST(ImageLayerRender, TilesCoverTheFrameAndHaveNoBounds)
{
    QImage opaqueRed(8, 6, QImage::Format_RGB32);
    opaqueRed.fill(qRgb(255, 0, 0));
    const QString path = tempPath("red.png");
    opaqueRed.save(path);
    for (int64_t rotation : {0, 45}) {
        auto layer = layerFor(path);
        layer->Settings.Tile = 1;
        layer->Settings.TileSpacing = 0;
        layer->Settings.Rotation = rotation;
        QImage frame = frameOf(90, 50);
        layer->Render(frame, true, 0);
        EXPECT_EQ(layer->Settings.Bounds, (TBounds{-100, -100, -10, -10}));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 90; ++x)
                ASSERT_EQ(frame.pixel(x, y) & 0xFF0000, 0xFE0000u) << rotation << " " << x << "," << y;
    }
    // With spacing the gaps keep the frame: canvas side 103, origin (45 - 51, 25 - 51).
    auto spaced = layerFor(path);
    spaced->Settings.Tile = 1;
    spaced->Settings.TileSpacing = 4; // period 12 x 10
    QImage frame = frameOf(90, 50);
    spaced->Render(frame, true, 0);
    // x = -6 + 12 i .. +7 red; y = -26 + 10 j .. +5 red.
    EXPECT_EQ(frame.pixel(6, 4) & 0xFFFFFF, 0xFE0000u);
    EXPECT_EQ(frame.pixel(3, 4) & 0xFFFFFF, 0x0A141Eu); // x gap 2..5
    EXPECT_EQ(frame.pixel(6, 0) & 0xFFFFFF, 0x0A141Eu); // y gap 0..3
}

// Tiled pictures turn the whole canvas about the frame centre; a positive
// Rotation turns it counter-clockwise on screen, as an untiled picture turns
// (tiled text turns the other way). On a square frame a quarter turn maps
// pixels onto pixels, so the turned frame is the flat one read turned back.
TEST(ImageLayerRender, PositiveRotationTurnsTheTilesCounterClockwise)
{
    QImage flag(30, 10, QImage::Format_RGB32); // red with a blue left end
    flag.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x)
            flag.setPixel(x, y, qRgb(0, 0, 255));
    const QString path = tempPath("flag.png");
    flag.save(path);
    auto tiles = [&path](int rotation) {
        auto layer = layerFor(path);
        layer->Settings.Tile = 1;
        layer->Settings.TileSpacing = 25;
        layer->Settings.Rotation = rotation;
        QImage frame = frameOf(400, 400);
        layer->Render(frame, true, 0);
        return frame;
    };
    const QImage flat = tiles(0), turned = tiles(90);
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
    EXPECT_LT(misses(false), 40);
    EXPECT_GT(misses(true), 1000);
}

TEST(ImageLayerRender, AnimationFollowsTheTimeSinceTheFirstKey)
{
    const QString gif = animatedGif();
    auto layer = layerFor(gif);
    ASSERT_TRUE(layer->Animated);
    ASSERT_EQ(layer->FrameCount, 10);
    ASSERT_EQ(layer->FrameDelay, 10);
    layer->Loop = 0;
    layer->Settings.KeyTime = 2000000; // t0
    layer->AddKey();

    struct Step {
        int64_t timeUs;
        int wantIndex;
    };
    const Step steps[] = {
        {1999999, 0}, // before the first key: not drawn, nothing changes
        {2000000, 0}, {2100000, 1}, {2249999, 2}, {2250000, 2}, // round(2.5) = 2
        {2870000, 9}, {2950000, 9},                             // n = 10 reached: stays on the frame shown
        {9000000, 9},
    };
    for (const Step &s : steps) {
        QImage frame = frameOf(64, 48);
        layer->Render(frame, true, s.timeUs);
        EXPECT_EQ(layer->FrameIndex, s.wantIndex) << s.timeUs;
        EXPECT_EQ(layer->Picture, qtFrame(gif, s.wantIndex)) << s.timeUs;
    }
    layer->Loop = 1;
    QImage frame = frameOf(64, 48);
    layer->Render(frame, true, 2000000 + 1230000); // 12 mod 10
    EXPECT_EQ(layer->FrameIndex, 2);
    EXPECT_EQ(layer->Picture, qtFrame(gif, 2));
}

TEST(ImageLayerRender, LoopingAnimationDecodesEachFrameOnce)
{
    PictureSource::clearCache();
    const QString gif = animatedGif();
    const int64_t before = PictureSource::decodeCount();
    auto layer = layerFor(gif);
    for (int i = 0; i < 300; ++i) { // 12 s of 25 fps video: 12 loops
        QImage frame = frameOf(64, 48);
        layer->Render(frame, true, int64_t(i) * 40000);
    }
    EXPECT_EQ(PictureSource::decodeCount() - before, 10);
    EXPECT_GT(PictureSource::cachedBytes(), 0);
    // A second layer on the same file reads nothing either.
    auto twin = layerFor(gif);
    QImage frame = frameOf(64, 48);
    twin->Render(frame, true, 500000);
    EXPECT_EQ(PictureSource::decodeCount() - before, 10);
}

TEST(ImageLayerRender, FileThatDisappearsKeepsTheLastFrame)
{
    const QString gif = tempPath("gone.gif");
    QFile::remove(gif);
    ASSERT_TRUE(QFile::copy(animatedGif(), gif));
    auto layer = layerFor(gif);
    QImage frame = frameOf(64, 48);
    layer->Render(frame, true, 300000);
    ASSERT_EQ(layer->FrameIndex, 3);
    const QImage shown = layer->Picture;
    ASSERT_TRUE(QFile::remove(gif));
    layer->Render(frame, true, 600000);
    EXPECT_EQ(layer->FrameIndex, 3);
    EXPECT_EQ(layer->Picture, shown);
    EXPECT_FALSE(layer->LoadFrame(6));
    EXPECT_TRUE(layer->loadError().contains("does not exist"));
    // A file changed on disk is read afresh rather than served from the cache.
    QImage green(30, 20, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(green.save(gif, "png"));
    EXPECT_TRUE(layer->LoadFrame(0));
    EXPECT_EQ(layer->Picture.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_FALSE(layer->Animated);
}

TEST(ImageLayerRender, AnimatedWebpPlaysLikeGif)
{
    const QString webp = tempPath("anim.webp");
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=1", "-c:v",
                                      "libwebp_anim", "-lossless", "1", "-loop", "0", webp}));
    auto layer = layerFor(webp);
    ASSERT_TRUE(layer->Animated);
    EXPECT_EQ(layer->FrameCount, 10);
    EXPECT_EQ(layer->FrameDelay, 10);
    QImage frame = frameOf(64, 48);
    layer->Render(frame, true, 400000);
    EXPECT_EQ(layer->FrameIndex, 4);
    EXPECT_EQ(layer->Picture, qtFrame(webp, 4));
}

TEST(ImageLayerRender, FramesBeyondTheCacheBoundAreReadOnDemand)
{
    // Room for three frames of 32 x 24 (picture and mask): the rest is decoded
    // again when needed, and every frame still shows what the file holds.
    PictureSource::clearCache();
    PictureSource::setCacheLimit(3 * 2 * 32 * 24 * 4);
    const QString gif = animatedGif();
    auto layer = layerFor(gif);
    const int64_t before = PictureSource::decodeCount();
    for (int loop = 0; loop < 2; ++loop)
        for (int n : {1, 2, 5, 9, 0, 7}) {
            QImage frame = frameOf(64, 48);
            layer->Render(frame, true, (loop * 10 + n) * 100000);
            ASSERT_EQ(layer->FrameIndex, n);
            EXPECT_EQ(layer->Picture, qtFrame(gif, n)) << n;
            EXPECT_LE(PictureSource::cachedBytes(), 3 * 2 * 32 * 24 * 4);
        }
    EXPECT_GT(PictureSource::decodeCount() - before, 10);
    PictureSource::setCacheLimit(PictureSource::kCacheBytes);
    PictureSource::clearCache();
}

TEST(ImageLayerRender, APictureTooLargeForTheCacheIsSharedWhileALayerHoldsIt)
{
    // A picture larger than the cache: a second load while a layer holds it
    // (the run's copy of a design, a task child's) hands out the same pixels
    // instead of decoding a second copy; once nobody holds it, it is gone.
    PictureSource::clearCache();
    PictureSource::setCacheLimit(1000);
    const QString png = tempPath("uncached.png");
    QImage half(40, 30, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    ASSERT_TRUE(half.save(png));
    const int64_t before = PictureSource::decodeCount();
    auto layer = layerFor(png);
    ASSERT_EQ(PictureSource::decodeCount() - before, 1);
    auto copy = layerFor(png);
    EXPECT_EQ(PictureSource::decodeCount() - before, 1);
    EXPECT_EQ(copy->Picture.constBits(), layer->Picture.constBits());
    EXPECT_EQ(PictureSource::cachedBytes(), 0);
    // Composed over white: half of red and white.
    EXPECT_EQ(copy->Picture.pixel(5, 5), qRgb(255, 127, 127));
    EXPECT_EQ(copy->Mask.pixel(5, 5), qRgb(128, 128, 128));
    layer.reset();
    copy.reset();
    auto later = layerFor(png);
    EXPECT_EQ(PictureSource::decodeCount() - before, 2);
    EXPECT_EQ(later->Picture.pixel(5, 5), qRgb(255, 127, 127));
    PictureSource::setCacheLimit(PictureSource::kCacheBytes);
    PictureSource::clearCache();
}

TEST(PictureScale, BilinearResize)
{
    // A ramp keeps its ends and stays in order; grey stays grey.
    QImage ramp(256, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.setPixel(x, y, qRgb(x, x, x));
    for (int width : {512, 100, 7, 1}) {
        const QImage out = resizeBilinear(ramp, width, 5);
        ASSERT_EQ(out.size(), QSize(width, 5));
        int previous = -1;
        for (int x = 0; x < width; ++x) {
            const QRgb p = out.pixel(x, 2);
            EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            EXPECT_GE(qRed(p), previous) << width << " " << x;
            previous = qRed(p);
        }
        if (width > 1) {
            EXPECT_LE(qRed(out.pixel(0, 0)), 128 / width + 1) << width;
            EXPECT_GE(qRed(out.pixel(width - 1, 0)), 255 - 128 / width - 1) << width;
        }
    }
    // The same size gives the same pixels; halving a checkerboard gives grey.
    QImage checker(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    EXPECT_EQ(resizeBilinear(checker, 8, 8), checker);
    const QImage half = resizeBilinear(checker, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(qRed(half.pixel(x, y)), 128, 1) << x << "," << y;
    EXPECT_TRUE(resizeBilinear(checker, 0, 4).isNull());
}
