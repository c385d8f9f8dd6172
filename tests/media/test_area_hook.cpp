// The hook's rectangles alone take the trip through RGB32, and of them only
// the 2x2 blocks the hook changed come back: those come out as on the
// whole-picture way, every other pixel as decoded.
#include "media/Encoder.h"
#include "media/TranscodeConvert.h"

#include "TestMedia.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTimer>

#include <atomic>
#include <random>

using media::AreaConversion;
using media::AVFramePtr;

namespace {

AVFramePtr picture(int w, int h, AVPixelFormat fmt)
{
    AVFramePtr f(av_frame_alloc());
    f->width = w;
    f->height = h;
    f->format = fmt;
    EXPECT_GE(av_frame_get_buffer(f.get(), 64), 0);
    return f;
}

AVFramePtr noisyYuv(int w, int h)
{
    AVFramePtr f = picture(w, h, AV_PIX_FMT_YUV420P);
    std::mt19937 random(11);
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                f->data[p][y * f->linesize[p] + x] = uint8_t(16 + random() % 225);
    }
    return f;
}

uint8_t sample(const AVFrame *f, int plane, int x, int y)
{
    return f->data[plane][y * f->linesize[plane] + x];
}

// Whether a sample of `plane` at (x, y) in plane units lies in `area`
// (picture pixels, aligned to the chroma grid).
bool inArea(QRect area, int plane, int x, int y)
{
    const int s = plane ? 2 : 1;
    return area.contains(x * s, y * s);
}

} // namespace

// The part converted there and back equals the same pixels of the whole
// picture's trip, and the rest of the picture is not written at all; at the
// picture's edges, with a width off the 16-pixel grid and with odd corners.
TEST(AreaConversion, PartGivesThePixelsOfTheWholeTrip)
{
    for (const QSize size : {QSize(352, 288), QSize(330, 240)}) {
        const int w = size.width(), h = size.height();
        const AVFramePtr yuv = noisyYuv(w, h);
        // The whole trip, as the hook stage makes it.
        const AVFramePtr wholeRgb = picture(w, h, AV_PIX_FMT_BGRA);
        SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
        ASSERT_TRUE(sws);
        sws_scale(sws, yuv->data, yuv->linesize, 0, h, wholeRgb->data, wholeRgb->linesize);
        sws_freeContext(sws);
        // What a hook draws: every pixel changed, differently per place.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wholeRgb->data[0][y * wholeRgb->linesize[0] + 4 * x + (x + y) % 3] ^= 0x5A;
        const AVFramePtr wholeBack = picture(w, h, AV_PIX_FMT_YUV420P);
        media::bgraToYuv420p(wholeRgb->data[0], wholeRgb->linesize[0], wholeBack->data[0],
                             wholeBack->linesize[0], wholeBack->data[1], wholeBack->linesize[1],
                             wholeBack->data[2], wholeBack->linesize[2], w, h);

        media::AreaConversion conversion;
        for (const QRect asked : {QRect(0, 0, 1, 1), QRect(5, 7, 33, 21), QRect(w - 40, h - 30, 40, 30),
                                  QRect(w - 3, 0, 10, h), QRect(17, 101, 200, 63), QRect(0, 0, w, h)}) {
            const QRect area = AreaConversion::aligned(asked, size);
            SCOPED_TRACE(testing::Message() << w << "x" << h << " area " << area.x() << "," << area.y() << " "
                                            << area.width() << "x" << area.height());
            ASSERT_TRUE(area.contains(asked & QRect(QPoint(0, 0), size)));
            EXPECT_EQ(area.x() % 16, 0);
            EXPECT_EQ(area.y() % 2, 0);
            EXPECT_EQ(area.height() % 2, 0);
            EXPECT_TRUE(area.right() + 1 == w || area.width() % 16 == 0);

            const AVFramePtr rgb = picture(w, h, AV_PIX_FMT_BGRA);
            for (int y = 0; y < h; ++y)
                memset(rgb->data[0] + y * rgb->linesize[0], 0x77, size_t(w) * 4);
            ASSERT_TRUE(conversion.toRgb(yuv.get(), rgb.get(), area));
            int wrongInside = 0, writtenOutside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t *px = rgb->data[0] + y * rgb->linesize[0] + 4 * x;
                    const uint8_t *want = wholeRgb->data[0] + y * wholeRgb->linesize[0] + 4 * x;
                    if (area.contains(x, y)) {
                        px[(x + y) % 3] ^= 0x5A; // the same drawing
                        wrongInside += memcmp(px, want, 3) != 0;
                    } else {
                        writtenOutside += px[0] != 0x77 || px[1] != 0x77 || px[2] != 0x77;
                    }
                }
            EXPECT_EQ(wrongInside, 0);
            EXPECT_EQ(writtenOutside, 0);

            AVFramePtr back = picture(w, h, AV_PIX_FMT_YUV420P);
            ASSERT_GE(av_frame_copy(back.get(), yuv.get()), 0);
            AreaConversion::toYuv(rgb.get(), back.get(), area);
            int wrong = 0;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? h / 2 : h); ++y)
                    for (int x = 0; x < (p ? w / 2 : w); ++x)
                        wrong += sample(back.get(), p, x, y)
                                 != sample(inArea(area, p, x, y) ? wholeBack.get() : yuv.get(), p, x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Only the blocks the hook changed come back, each as the whole trip would
// give it; the others keep their decoded samples. Overlapping rectangles
// are joined, empty ones dropped.
TEST(AreaConversion, OnlyChangedBlocksComeBack)
{
    const int w = 96, h = 64;
    const AVFramePtr yuv = noisyYuv(w, h);
    const QRect area(16, 8, 48, 32);
    media::AreaConversion conversion;
    const AVFramePtr rgb = picture(w, h, AV_PIX_FMT_BGRA);
    ASSERT_TRUE(conversion.toRgb(yuv.get(), rgb.get(), area));
    std::vector<uint8_t> before(size_t(area.width()) * 4 * size_t(area.height()));
    for (int y = 0; y < area.height(); ++y)
        memcpy(before.data() + y * area.width() * 4,
               rgb->data[0] + (area.y() + y) * rgb->linesize[0] + 4 * area.x(), size_t(area.width()) * 4);
    // Changed: single pixels at a block's corners, a run of blocks, and the
    // fourth (not a colour) byte of another pixel, which does not count.
    const QList<QPoint> changed = {{17, 9}, {30, 20}, {63, 39}, {40, 12}, {41, 12}, {42, 12}, {43, 12}};
    for (const QPoint p : changed)
        rgb->data[0][p.y() * rgb->linesize[0] + 4 * p.x() + 1] ^= 0x40;
    rgb->data[0][30 * rgb->linesize[0] + 4 * 50 + 3] ^= 0xFF;
    const AVFramePtr whole = picture(w, h, AV_PIX_FMT_YUV420P);
    ASSERT_GE(av_frame_copy(whole.get(), yuv.get()), 0);
    AreaConversion::toYuv(rgb.get(), whole.get(), area);
    const AVFramePtr part = picture(w, h, AV_PIX_FMT_YUV420P);
    ASSERT_GE(av_frame_copy(part.get(), yuv.get()), 0);
    AreaConversion::changedToYuv(rgb.get(), before.data(), area.width() * 4, part.get(), area);
    auto blockChanged = [&](int bx, int by) {
        for (const QPoint p : changed)
            if (p.x() / 2 == bx && p.y() / 2 == by)
                return true;
        return false;
    };
    int wrong = 0, kept = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? h / 2 : h); ++y)
            for (int x = 0; x < (p ? w / 2 : w); ++x) {
                const bool back = p ? blockChanged(x, y) : blockChanged(x / 2, y / 2);
                wrong += sample(part.get(), p, x, y) != sample(back ? whole.get() : yuv.get(), p, x, y);
                kept += !back && sample(whole.get(), p, x, y) != sample(yuv.get(), p, x, y);
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(kept, 0) << "the round trip would have changed unchanged blocks too";

    const std::vector<QRect> joined = AreaConversion::aligned(
        {QRect(3, 3, 10, 10), QRect(), QRect(10, 5, 4, 4), QRect(60, 40, 8, 8), QRect(500, 500, 4, 4)},
        QSize(w, h));
    EXPECT_EQ(joined, (std::vector<QRect>{QRect(0, 2, 16, 12), QRect(48, 40, 32, 8)}));
}

namespace {

QString outPath(const QString &name)
{
    const QString p = testmedia::tempDir() + "/area/" + name;
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::remove(p);
    return p;
}

// Runs one task to a lossless file; false with a message on failure.
bool convert(media::Encoder &enc, const QString &src, const QString &out, bool hook, QString *message)
{
    media::TInputOptions in;
    in.FileName = src;
    const int t = enc.AddTask(src, in);
    media::TOutputOptions o;
    o.FileName = out;
    o.Options = QStringLiteral(" -c:v ffv1 -pix_fmt yuv420p -an");
    o.VideoInputHook = hook;
    if (t < 0 || enc.SetOutput(t, out, o) < 0) {
        *message = enc.LastErrorText();
        return false;
    }
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&enc, &media::Encoder::OnTerminate, &loop, [&](const media::TTerminateInfo &info) {
        if (info.TaskIndex >= 0) {
            finished = info.Finished && !info.Failed;
            *message = info.Message;
        } else {
            loop.quit();
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!enc.StartTask(1))
        return false;
    loop.exec();
    enc.Stop(true);
    return finished;
}

// Every picture of `path` as planar YUV 4:2:0 bytes, decoded by the
// independent tool.
QByteArray decoded(const QString &path)
{
    const QString raw = path + ".yuv";
    QFile::remove(raw);
    EXPECT_TRUE(testmedia::runFfmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw}));
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// End to end with a lossless encoder: with the area hook, pixels outside
// the 2x2 blocks the hook drew on equal the conversion without any hook
// (between two distant rectangles as well), pixels of those blocks equal the
// whole-picture way, and a picture on which nothing is drawn is left alone
// altogether (the hook is not even called for it).
TEST(AreaHook, OutsideAsDecodedInsideAsTheWholeWay)
{
    const QString src = testmedia::makeClip(
        "area.mp4", 2, 320, 240, false, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(src.isEmpty());
    const QRect drawn(37, 41, 50, 30), drawnToo(251, 181, 21, 17);
    const qint64 drawUntilUs = 1000000;
    std::atomic<int> lateCalls{0};
    auto draw = [&](int, QImage &frame, qint64 timeUs) {
        if (timeUs >= drawUntilUs) {
            ++lateCalls;
            return;
        }
        QPainter p(&frame);
        p.fillRect(drawn, QColor(255, 40, 0, 150)); // blends with what lies below
        p.fillRect(drawnToo, QColor(0, 90, 255, 120));
    };
    const QString plain = outPath("plain.mkv"), whole = outPath("whole.mkv"), part = outPath("part.mkv");
    QString message;
    {
        media::Encoder enc;
        ASSERT_TRUE(convert(enc, src, plain, false, &message)) << message.toStdString();
    }
    {
        media::Encoder enc;
        enc.setVideoInputHook(draw);
        ASSERT_TRUE(convert(enc, src, whole, true, &message)) << message.toStdString();
    }
    EXPECT_GT(lateCalls.load(), 0);
    lateCalls = 0;
    {
        media::Encoder enc;
        enc.setVideoInputHook(draw);
        enc.setVideoAreaHook([&](int, QSize size, qint64 timeUs) {
            EXPECT_EQ(size, QSize(320, 240));
            return timeUs < drawUntilUs ? std::vector<QRect>{drawn, drawnToo} : std::vector<QRect>{};
        });
        ASSERT_TRUE(convert(enc, src, part, true, &message)) << message.toStdString();
    }
    EXPECT_EQ(lateCalls.load(), 0);

    const QByteArray a = decoded(plain), b = decoded(whole), c = decoded(part);
    const int w = 320, h = 240, frameBytes = w * h * 3 / 2;
    const int frames = int(a.size() / frameBytes);
    ASSERT_GE(frames, 45);
    ASSERT_EQ(a.size(), qsizetype(frames) * frameBytes);
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(c.size(), a.size());
    // The blocks the fills touch, in luma pixels.
    auto blockDrawn = [&](int bx, int by) {
        const QRect block(2 * bx, 2 * by, 2, 2);
        return block.intersects(drawn) || block.intersects(drawnToo);
    };
    int drawnFrames = 0, lossyOutside = 0;
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const bool drawing = i * 40000 < drawUntilUs;
        drawnFrames += drawing;
        int outsideDiffers = 0, insideDiffers = 0, insideDrawn = 0, wholeOutsideDiffers = 0;
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            const int offset = i * frameBytes + (p == 0 ? 0 : p == 1 ? w * h : w * h * 5 / 4);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const int k = offset + y * pw + x;
                    if (drawing && (p ? blockDrawn(x, y) : blockDrawn(x / 2, y / 2))) {
                        insideDiffers += c[k] != b[k];
                        insideDrawn += c[k] != a[k];
                    } else {
                        outsideDiffers += c[k] != a[k];
                        wholeOutsideDiffers += b[k] != a[k];
                    }
                }
        }
        EXPECT_EQ(outsideDiffers, 0);
        EXPECT_EQ(insideDiffers, 0);
        if (drawing) {
            EXPECT_GT(insideDrawn, 0);
        }
        lossyOutside += wholeOutsideDiffers > 0;
    }
    EXPECT_EQ(drawnFrames, 25);
    // The whole way loses a little everywhere; that is what the area spares.
    EXPECT_GT(lossyOutside, 0);
}
