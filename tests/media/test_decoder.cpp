// The decoder against clips made by the ffmpeg tool: the usual containers,
// exact seeking, time stamps, picture conversion and hostile input.
#include "media/Decoder.h"
#include "media/SampleDecoder.h"

#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/log.h>
}

using media::Decoder;

namespace {

struct ContainerCase {
    const char *name;
    QStringList codecArgs;
    const char *videoCodec;
    const char *audioCodec;
};

QString makeStepClip()
{
    // Pictures every 40 ms, black until 0.48 s, white from 0.52 s on; key frames only every 10 s, so
    // any seek must decode forward from the first picture.
    const QString path = testmedia::blackToWhiteClip("step.mp4", {"-bf", "2", "-pix_fmt", "yuv420p"});
    EXPECT_FALSE(path.isEmpty());
    return path;
}

int meanLuma(const QImage &image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return int(sum / (qint64(image.width()) * image.height()));
}

// The decoder under test shows the picture a fresh seek showed: the same
// time and the same pixels.
template <class D>
void expectSamePicture(Decoder &fresh, D &decoder)
{
    EXPECT_EQ(decoder.Position(), fresh.Position());
    QImage expected, got;
    ASSERT_TRUE(fresh.CopyToBitmap(expected));
    ASSERT_TRUE(decoder.CopyToBitmap(got));
    EXPECT_EQ(got, expected);
}

// Decodes every picture; returns how many (bounded, so a hang shows as failure).
int decodeAll(Decoder &decoder, int limit = 100000)
{
    int n = 0;
    while (n < limit && decoder.Decode())
        ++n;
    return n;
}

class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

class DecoderContainers : public DecoderTest, public ::testing::WithParamInterface<ContainerCase> {};

} // namespace

TEST_P(DecoderContainers, OpensDescribesAndDecodesEveryPicture)
{
    const ContainerCase &c = GetParam();
    const int width = QString(c.name).endsWith(".3gp") ? 176 : 320;
    const int height = QString(c.name).endsWith(".3gp") ? 144 : 240;
    const QString path = testmedia::makeClip(c.name, 2, width, height, true, c.codecArgs);
    ASSERT_FALSE(path.isEmpty());

    Decoder decoder;
    EXPECT_LT(decoder.Position(), 0);
    ASSERT_TRUE(decoder.LoadFile(path));
    EXPECT_LT(decoder.Position(), 0) << "no picture decoded yet";

    media::TFileStreamInfo file;
    media::TVideoStreamInfo video;
    media::TAudioStreamInfo audio;
    ASSERT_TRUE(decoder.GetFileInfo(file));
    ASSERT_TRUE(decoder.GetVideoStreamInfo(video));
    ASSERT_TRUE(decoder.GetAudioStreamInfo(audio));
    EXPECT_NEAR(file.Duration, 2000000, 150000);
    EXPECT_EQ(file.FileSize, QFileInfo(path).size());
    EXPECT_EQ(video.Width, width);
    EXPECT_EQ(video.Height, height);
    EXPECT_EQ(video.CodecName, c.videoCodec);
    EXPECT_NEAR(double(video.FrameRateNum) / video.FrameRateDen, 25.0, 0.01);
    EXPECT_EQ(audio.CodecName, c.audioCodec);
    EXPECT_EQ(audio.Channels, 1);
    EXPECT_GT(audio.SampleRate, 0);

    const QString text = decoder.GetFileInfoText();
    EXPECT_TRUE(text.startsWith("File Name: " + path + "\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nFile Size: ")) << text.toStdString();
    // The duration line as the information window reads it: the value up to
    // the first comma, and the container bit rate at the end of the line.
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\r\nDuration: 00:00:0\\d\\.\\d{3}, start: \\d+\\.\\d{6}, bitrate: \\d+ kb/s\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString(": Video: ") + c.videoCodec)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString(": Audio: ") + c.audioCodec)) << text.toStdString();

    ASSERT_TRUE(decoder.Decode());
    // Times count from the start of the file, whatever the container's own
    // start time (an MPEG-TS file starts near 1.4 s).
    EXPECT_GE(decoder.Position(), 0);
    EXPECT_LT(decoder.Position(), 100000);
    QImage picture;
    ASSERT_TRUE(decoder.CopyToBitmap(picture));
    EXPECT_EQ(picture.size(), QSize(width, height));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);

    // Asked for the first picture only, a decoder drains after the first
    // packet and gives the same picture at the same time.
    Decoder first;
    first.setFirstPictureOnly(true);
    ASSERT_TRUE(first.LoadFile(path));
    ASSERT_TRUE(first.Decode());
    EXPECT_EQ(first.Position(), decoder.Position());
    QImage firstPicture;
    ASSERT_TRUE(first.CopyToBitmap(firstPicture));
    EXPECT_EQ(firstPicture, picture);

    const int rest = decodeAll(decoder);
    EXPECT_NEAR(rest + 1, 50, 2) << "every picture of 2 s at 25 fps";
    EXPECT_TRUE(decoder.EndOfFile());
    EXPECT_FALSE(decoder.Decode());
    EXPECT_LE(decoder.Position(), file.Duration);

    decoder.CloseFile();
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_LT(decoder.Position(), 0);
    EXPECT_FALSE(decoder.Decode());
    EXPECT_FALSE(decoder.CopyToBitmap(picture));
    EXPECT_TRUE(decoder.GetFileInfoText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    UsualContainers, DecoderContainers,
    ::testing::Values(
        ContainerCase{"c.mp4", {}, "h264", "aac"}, ContainerCase{"c.mkv", {"-c:a", "ac3"}, "h264", "ac3"},
        ContainerCase{"c.avi", {}, "mpeg4", "mp3"}, ContainerCase{"c.mov", {}, "h264", "aac"},
        ContainerCase{"c.mpg", {}, "mpeg1video", "mp2"}, ContainerCase{"c.ts", {}, "mpeg2video", "mp2"},
        ContainerCase{"c.flv", {}, "flv1", "mp3"}, ContainerCase{"c.wmv", {}, "msmpeg4v3", "wmav2"},
        ContainerCase{"c.webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}, "vp8", "vorbis"},
        ContainerCase{
            "c.3gp", {"-c:v", "h263", "-c:a", "aac", "-ar", "8000", "-b:a", "12.2k"}, "h263", "aac"}),
    [](const auto &info) { return QString(info.param.name).mid(2).toStdString(); });

TEST_F(DecoderTest, SeekLandsOnTheFirstPictureAtOrAfterTheTarget)
{
    const QString path = makeStepClip();
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));

    struct Case {
        int64_t targetUs;
        int64_t expectedUs; // time of the picture the seek must land on
        bool white;
    } cases[] = {
        {520000, 520000, true}, // exactly on the first white picture
        {500000, 520000, true}, // between pictures: the next one
        {480001, 520000, true},
        {480000, 480000, false},  // the last black picture
        {3210000, 3240000, true}, // between pictures, far from any key frame
        {0, 0, false},
        {200000, 200000, false}, // backwards again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.targetUs);
        ASSERT_TRUE(decoder.Seek(c.targetUs));
        ASSERT_TRUE(decoder.Decode());
        EXPECT_EQ(decoder.Position(), c.expectedUs);
        QImage picture;
        ASSERT_TRUE(decoder.CopyToBitmap(picture));
        EXPECT_EQ(meanLuma(picture) > 128, c.white) << meanLuma(picture);
    }

    // The picture after a seek is the one plain decoding from the start shows.
    Decoder reference;
    ASSERT_TRUE(reference.LoadFile(path));
    while (reference.Decode() && reference.Position() < 3240000) {
    }
    ASSERT_EQ(reference.Position(), 3240000);
    QImage expected, got;
    ASSERT_TRUE(reference.CopyToBitmap(expected));
    ASSERT_TRUE(decoder.Seek(3230000));
    ASSERT_TRUE(decoder.Decode());
    ASSERT_TRUE(decoder.CopyToBitmap(got));
    EXPECT_EQ(got, expected);

    // Past the last picture there is nothing to land on.
    ASSERT_TRUE(decoder.Seek(9000000));
    EXPECT_FALSE(decoder.Decode());
    EXPECT_TRUE(decoder.EndOfFile());
    EXPECT_LT(decoder.Position(), 0) << "no picture since the seek";
    // And the decoder recovers with the next seek.
    ASSERT_TRUE(decoder.Seek(0));
    EXPECT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 0);
}

TEST_F(DecoderTest, SeeksThatDecodeOnFromThePictureWeHaveLandWhereAFreshSeekLands)
{
    // One key frame at the start: every forward seek may go on from where the
    // decoder is; backward ones and the first must go back to the key frame.
    const QString path = makeStepClip();
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));
    const int64_t targets[] = {200000, 300000, 310000, 3210000, 1000000, 1000000, 1040000, 4950000, 2000000};
    for (int64_t target : targets) {
        SCOPED_TRACE(target);
        Decoder fresh;
        ASSERT_TRUE(fresh.LoadFile(path));
        ASSERT_TRUE(fresh.Seek(target));
        ASSERT_TRUE(fresh.Decode());
        ASSERT_TRUE(decoder.Seek(target));
        EXPECT_LT(decoder.Position(), 0) << "no picture since the seek";
        ASSERT_TRUE(decoder.Decode());
        ASSERT_NO_FATAL_FAILURE(expectSamePicture(fresh, decoder));
    }
    // Past the end from the middle: nothing, and the next seek recovers.
    ASSERT_TRUE(decoder.Seek(9000000));
    EXPECT_FALSE(decoder.Decode());
    ASSERT_TRUE(decoder.Seek(40000));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 40000);
}

TEST_F(DecoderTest, ReachesForwardOnlyWithoutAKeyFrameBetween)
{
    // Key frames at 0 and 2 s.
    const QString path = testmedia::tempDir() + "/keys2s.mp4";
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-c:v", "libx264", "-g",
                                      "50", "-keyint_min", "50", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                                      path}));
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));
    EXPECT_FALSE(decoder.reachesForward(0)) << "no picture yet";
    ASSERT_TRUE(decoder.Seek(1000000));
    EXPECT_FALSE(decoder.reachesForward(1500000)) << "between a seek and its picture";
    ASSERT_TRUE(decoder.Decode());
    const struct {
        int64_t targetUs;
        bool reaches;
    } cases[] = {{1000000, true}, {1800000, true}, {2000000, false}, {3000000, false}, {960000, false}};
    for (const auto &c : cases)
        EXPECT_EQ(decoder.reachesForward(c.targetUs), c.reaches) << c.targetUs;

    // The picture we have, asked for again, comes again without decoding on.
    QImage before, again;
    ASSERT_TRUE(decoder.CopyToBitmap(before));
    ASSERT_TRUE(decoder.Seek(1000000));
    EXPECT_LT(decoder.Position(), 0);
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 1000000);
    ASSERT_TRUE(decoder.CopyToBitmap(again));
    EXPECT_EQ(again, before);
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 1040000) << "and decoding goes on after it";
    // Every target after the picture before lands on this one.
    EXPECT_TRUE(decoder.reachesForward(1000001));
    EXPECT_FALSE(decoder.reachesForward(1000000));
}

TEST_F(DecoderTest, SampleDecoderGoesOnFromTheNearestParkedDecoderAndLandsWhereAFreshSeekLands)
{
    // One key frame at the start, varied pictures, reordered B pictures.
    const QString path = testmedia::tempDir() + "/onekey.mp4";
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=5", "-c:v", "libx264", "-g",
                                      "250", "-bf", "2", "-pix_fmt", "yuv420p", path}));
    media::SampleDecoder samples(3);
    ASSERT_TRUE(samples.LoadFile(path));
    EXPECT_EQ(samples.allowedDecoders(), 3);

    const struct {
        int64_t targetUs;
        int decoders; // open after this seek
        int used;     // which served it, in the order they were opened
    } jumps[] = {
        {3000000, 1, 0}, // the first decoder goes on from where it opened
        {1000000, 2, 1}, // behind it: a second decoder, the first stays at 3 s
        {3210000, 2, 0}, // on from 3 s
        {1100000, 2, 1}, // on from 1 s
        {500000, 3, 2},  // behind both: a third
        {4000000, 3, 0}, // on from 3.21 s
        {200000, 3, 1},  // behind all: the one used least recently (at 1.1 s) goes back
        {1100000, 3, 2}, // on from the nearest before it: 0.5 s, not 0.2 s
        {1100000, 3, 2}, // the same picture again
        {9000000, 3, 0}, // past the end: on from 4 s
        {4960000, 3, 2}, // on from 1.12 s; the one that found the end has no picture
    };
    for (const auto &jump : jumps) {
        SCOPED_TRACE(jump.targetUs);
        Decoder fresh;
        ASSERT_TRUE(fresh.LoadFile(path));
        ASSERT_TRUE(fresh.Seek(jump.targetUs));
        const bool decoded = fresh.Decode();
        ASSERT_TRUE(samples.Seek(jump.targetUs));
        ASSERT_EQ(samples.Decode(), decoded);
        EXPECT_EQ(samples.openDecoders(), jump.decoders);
        EXPECT_EQ(samples.currentDecoder(), jump.used);
        if (decoded) {
            ASSERT_NO_FATAL_FAILURE(expectSamePicture(fresh, samples));
        }
    }
    // Playing on from a sample steps picture by picture.
    ASSERT_TRUE(samples.Seek(2000000));
    ASSERT_TRUE(samples.Decode());
    ASSERT_TRUE(samples.Decode());
    EXPECT_EQ(samples.Position(), 2040000);
}

TEST_F(DecoderTest, SampleDecoderKeepsFewerDecodersForLargerPictures)
{
    const struct {
        const char *size;
        int allowed;
    } cases[] = {{"1920x1080", 3}, {"2560x1440", 2}, {"3840x2160", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = testmedia::tempDir() + QString("/size-%1.mp4").arg(c.size);
        ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", QString("color=s=%1:r=25:d=0.2").arg(c.size),
                                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path}));
        media::SampleDecoder samples(3);
        ASSERT_TRUE(samples.LoadFile(path));
        EXPECT_EQ(samples.allowedDecoders(), c.allowed);
        // Jumping back never opens more than allowed.
        for (int64_t t : {160000, 0, 120000, 40000, 0})
            ASSERT_TRUE(samples.Seek(t) && samples.Decode());
        EXPECT_LE(samples.openDecoders(), c.allowed);
    }
}

TEST_F(DecoderTest, KeyFrameSeekStopsAtThePreviousKeyFrame)
{
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(makeStepClip()));
    ASSERT_TRUE(decoder.Seek(2000000, Decoder::SeekKeyFrame));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 0);
}

TEST_F(DecoderTest, TransportStreamTimesStartNearZero)
{
    const QString path = testmedia::makeClip("start.ts", 2, 160, 120, false);
    const double containerStart =
        testmedia::runFfprobe({"-show_entries", "format=start_time", "-of", "csv=p=0", path})
            .trimmed()
            .toDouble();
    ASSERT_GT(containerStart, 1.0) << "the muxer's usual offset";

    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));
    ASSERT_TRUE(decoder.Seek(1000000));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(decoder.Position(), 1000000);
}

// Recordings start at arbitrary times, their audio often a little before the
// video. Each picture's brightness tells its number (16 + 4 n), so a seek
// that lands on another picture shows.
struct OffsetCase {
    const char *name;
    QStringList muxArgs;
    double offsetSeconds;
    // A camera's stream: pictures as large and busy as a camera's (noise on
    // the right half of every picture), so that the stream's packets spread
    // over the file as a real one's do, and the video starting with the
    // sound. The number is read off the left quarter.
    bool busy = false;
};

void PrintTo(const OffsetCase &c, std::ostream *os) { *os << c.name; }

class DecoderOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DecoderOffsets, SeekLandsOnThePictureAtTheTimeFromTheFileStart)
{
    const OffsetCase &c = GetParam();
    const QString path = testmedia::tempDir() + "/" + c.name;
    QStringList args{"-itsoffset",
                     c.busy ? "0" : "0.1",
                     "-f",
                     "lavfi",
                     "-i",
                     c.busy ? "color=c=black:s=640x360:r=25:d=2,"
                              "geq=lum='if(lt(X,W/2),16+4*N,random(0)*255)':cb=128:cr=128"
                            : "color=c=black:s=64x48:r=25:d=2,geq=lum='16+4*N':cb=128:cr=128",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2.1",
                     "-output_ts_offset",
                     QString::number(c.offsetSeconds),
                     "-fps_mode",
                     "passthrough"};
    args += c.muxArgs;
    args << path;
    ASSERT_TRUE(testmedia::runFfmpeg(args));
    // The oracle: where the video starts after the file's start.
    auto probe = [&](const QString &entries) {
        return testmedia::runFfprobe(
                   {"-select_streams", "v:0", "-show_entries", entries, "-of", "default=nw=1:nk=1", path})
            .split('\n', Qt::SkipEmptyParts)
            .value(0)
            .toDouble();
    };
    const double fileStart = probe("format=start_time");
    const double videoStart = probe("stream=start_time") - fileStart;
    ASSERT_GT(fileStart, c.offsetSeconds - 1);
    if (!c.busy)
        ASSERT_GT(videoStart, 0.05) << "the audio starts first";

    // The time of every picture as the file states it, from the start of the
    // file: MPEG program streams stamp only some pictures, so these follow
    // the stamps (which a muxer may place a picture off), not the count.
    QList<double> times;
    for (const QString &line :
         testmedia::runFfprobe({"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time",
                                "-of", "csv=p=0", path})
             .split('\n', Qt::SkipEmptyParts))
        times << line.trimmed().remove(',').toDouble() - fileStart;
    ASSERT_EQ(times.size(), 50);

    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));
    for (double t : {0.5, 1.0, 1.2, 1.9, 0.0, 0.7}) {
        SCOPED_TRACE(t);
        int expected = 0;
        while (expected + 1 < times.size() && times[expected] < t - 1e-6)
            ++expected;
        ASSERT_TRUE(decoder.Seek(int64_t(std::llround(t * 1e6))));
        ASSERT_TRUE(decoder.Decode()) << "no picture at " << t << " s";
        QImage picture;
        ASSERT_TRUE(decoder.CopyToBitmap(picture));
        // RGB from limited-range luma: 255 / 219 per step of 1.
        if (c.busy)
            picture = picture.copy(0, 0, picture.width() / 4, picture.height());
        const int number = int(std::lround(meanLuma(picture) / (4 * 255.0 / 219)));
        EXPECT_EQ(number, expected) << "luma " << meanLuma(picture);
        EXPECT_NEAR(double(decoder.Position()) / 1e6, times[expected], 0.002);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, DecoderOffsets,
    ::testing::Values(
        OffsetCase{"off_mpeg2.ts", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "12", "-c:a", "mp2"}, 10},
        OffsetCase{"off_h264.ts", {"-c:v", "libx264", "-g", "25", "-c:a", "aac"}, 10},
        OffsetCase{"off_far.ts", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "12", "-c:a", "mp2"}, 30000},
        OffsetCase{"off_h264.m2ts",
                   {"-c:v", "libx264", "-g", "25", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"},
                   600},
        OffsetCase{
            "off_mpeg2.mpg", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "12", "-c:a", "mp2", "-f", "vob"}, 10},
        OffsetCase{"off_far.mpg",
                   {"-c:v", "mpeg2video", "-q:v", "2", "-g", "12", "-c:a", "mp2", "-f", "vob"},
                   3000},
        // Camcorder, broadcast and screen-capture streams: one group for the
        // whole clip, B-pictures (as a pyramid), the muxer's own offset of
        // 1.4 s or one further on. A seek lands in the middle of a group.
        OffsetCase{"long_h264_b2.ts", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"}, 0, true},
        OffsetCase{"long_h264_b3.ts",
                   {"-c:v", "libx264", "-bf", "3", "-x264-params", "b-pyramid=normal", "-c:a", "aac"},
                   10, true},
        OffsetCase{"long_h264_b2.m2ts",
                   {"-c:v", "libx264", "-bf", "2", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"},
                   0, true},
        OffsetCase{"long_h264_b3.m2ts",
                   {"-c:v", "libx264", "-bf", "3", "-x264-params", "b-pyramid=normal", "-c:a", "ac3",
                    "-mpegts_m2ts_mode", "1", "-f", "mpegts"},
                   10, true},
        OffsetCase{"long_hevc_b.ts",
                   {"-c:v", "libx265", "-x265-params", "bframes=3:keyint=250:log-level=error", "-c:a", "aac"},
                   10, true},
        OffsetCase{"long_mpeg2_b.ts", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "100", "-bf", "2", "-c:a", "mp2"},
                   0, true}),
    [](const auto &info) { return QString(info.param.name).replace('.', '_').toStdString(); });

TEST_F(DecoderTest, CopyToBitmapKeepsTheColoursInBothDepths)
{
    const QString path = testmedia::tempDir() + "/orange.mkv";
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "color=c=0xFF8000:s=64x48:r=25:d=0.2", "-c:v",
                                      "ffv1", "-pix_fmt", "yuv444p", path}));
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path));
    ASSERT_TRUE(decoder.Decode());

    QImage rgb32;
    ASSERT_TRUE(decoder.CopyToBitmap(rgb32));
    ASSERT_EQ(rgb32.format(), QImage::Format_RGB32);
    const QRgb p = rgb32.pixel(32, 24);
    EXPECT_NEAR(qRed(p), 255, 4);
    EXPECT_NEAR(qGreen(p), 128, 4);
    EXPECT_NEAR(qBlue(p), 0, 4);
    EXPECT_EQ(qAlpha(p), 255);
    // Bytes in memory are B, G, R, X.
    const uchar *bytes = rgb32.constScanLine(24) + 32 * 4;
    EXPECT_NEAR(bytes[0], 0, 4);
    EXPECT_NEAR(bytes[2], 255, 4);

    decoder.setBitsPixel(24);
    QImage rgb24 = rgb32; // a buffer of another format is replaced
    ASSERT_TRUE(decoder.CopyToBitmap(rgb24));
    EXPECT_EQ(rgb24.format(), QImage::Format_RGB888);
    EXPECT_EQ(rgb24.size(), QSize(64, 48));
    EXPECT_EQ(rgb24.pixel(32, 24), p);

    decoder.setBitsPixel(16); // not a depth we make
    EXPECT_EQ(decoder.BitsPixel(), 24);
}

TEST_F(DecoderTest, RefusesBrokenAndHostileInputWithoutCrashingOrHanging)
{
    const QString dir = testmedia::tempDir();
    const QString good = testmedia::makeClip("whole.mp4", 2, 160, 120, true);
    const QString goodMkv = testmedia::makeClip("whole.mkv", 2, 160, 120, true);
    auto writeFile = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    auto prefixOf = [&](const QString &path, qint64 size) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.read(size);
    };
    QByteArray noise(200000, '\0');
    QRandomGenerator rng(42);
    for (char &c : noise)
        c = char(rng.generate());
    // A clip whose middle is overwritten with noise.
    QByteArray damaged = prefixOf(goodMkv, 1 << 24);
    for (int i = damaged.size() / 3; i < damaged.size() / 3 + 4000 && i < damaged.size(); ++i)
        damaged[i] = char(rng.generate());

    QDir(dir).mkpath("a-folder.avi");
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=16400x16:rate=25", "-t", "0.2",
                                      "-c:v", "rawvideo", "-pix_fmt", "gray", dir + "/too-wide.nut"}));
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "sine=d=1", dir + "/sound-only.mp3"}));
    const QString playlist = writeFile("list.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n"
                                                   "http://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n");

    struct Case {
        QString path;
        bool mayOpen; // false: LoadFile must refuse it
    } cases[] = {
        {writeFile("text.avi", "this is not a video\n"), false},
        {writeFile("empty.mp4", ""), false},
        {writeFile("noise.mpg", noise), true},
        {writeFile("cut.mp4", prefixOf(good, 20000)), false}, // index at the end is missing
        {writeFile("cut.mkv", prefixOf(goodMkv, 30000)), true},
        {writeFile("damaged.mkv", damaged), true},
        {dir + "/a-folder.avi", false},
        {dir + "/missing.avi", false},
        {dir + "/too-wide.nut", false},
        {playlist, true},
        {dir + "/sound-only.mp3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Decoder decoder;
        const bool opened = decoder.LoadFile(c.path);
        if (!c.mayOpen)
            EXPECT_FALSE(opened);
        if (!opened) {
            EXPECT_FALSE(decoder.Decode());
            EXPECT_FALSE(decoder.Seek(0));
            continue;
        }
        decodeAll(decoder, 10000);
        decoder.Seek(500000);
        decodeAll(decoder, 10000);
        QImage picture;
        decoder.CopyToBitmap(picture);
        decoder.GetFileInfoText();
    }

    // A file without video opens, describes itself, and gives no picture.
    Decoder decoder;
    ASSERT_TRUE(decoder.LoadFile(dir + "/sound-only.mp3"));
    EXPECT_EQ(decoder.VideoStreamIndex(), -1);
    media::TVideoStreamInfo video;
    EXPECT_FALSE(decoder.GetVideoStreamInfo(video));
    EXPECT_FALSE(decoder.Decode());
    EXPECT_FALSE(decoder.GetFileInfoText().contains("Video: "));
}

TEST(DecoderText, FileSizeAndDurationItems)
{
    struct {
        int64_t bytes;
        const char *text;
    } sizes[] = {
        {0, "0 Byte"},        {1024, "1024 Byte"},    {1025, "1.00 KB"},          {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"}, {12940000, "12.34 MB"}, {1073741824, "1024.00 MB"}, {1073741825, "1.00 GB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(media::FileSizeText(s.bytes), s.text) << s.bytes;

    struct {
        int64_t us;
        const char *text;
    } durations[] = {{-1, "N/A"},
                     {0, "00:00:00.005"},
                     {34999, "00:00:00.039"},
                     {35000, "00:00:00.040"},
                     {35999, "00:00:00.040"},
                     {36000, "00:00:00.041"},
                     {5000000, "00:00:05.005"},
                     {3599996000, "01:00:00.001"},
                     {360000000000, "100:00:00.005"}};
    for (const auto &d : durations)
        EXPECT_EQ(media::InfoDurationText(d.us), d.text) << d.us;
}
