// The option text parser and the silent track writer.
#include "media/Encoder.h"
#include "media/OptionText.h"
#include "media/TranscodeConvert.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <sys/time.h>

#include <vector>

#include <gtest/gtest.h>

using namespace media;

// The quotes group words but are not kept in them, and the leading blank and the doubled blank
// yield no empty words. An unclosed quote makes the whole split fail instead of ending the word at
// the end of the text.
TEST(OptionText, SplitsOnBlanksAndGroupsQuotes)
{
    QStringList words;
    ASSERT_TRUE(splitOptionText(R"( -b:v 500k  -vf "pad=852:480:106:0:black,scale=1280:720" -sn)", words));
    EXPECT_EQ(words, (QStringList{"-b:v", "500k", "-vf", "pad=852:480:106:0:black,scale=1280:720", "-sn"}));
    EXPECT_FALSE(splitOptionText(R"( -vf "scale=1:2)", words));
}

TEST(OptionText, ReadsEveryFragmentOfTheOptionBuilder)
{
    OutputSettings s;
    QString err;
    // Since -VideoInputHook and -sn take no value, the option after each must still be read as an
    // option. ASSERT is used because the field checks below mean nothing after a failed parse.
    ASSERT_TRUE(parseOutputOptionText(
        " -qscale 6  -b:a 12.2k -ac 1 -ar 8000 -r 23.976 -c:a libmp3lame -astrict experimental"
        " -c:v mpeg4 -tag:v DIVX -vstrict unofficial -aspect 16:9 -vf \"scale=640:480\" -threads 2 -sn"
        " -vol 512 -map 0:0 -map 1:a -t 1.5 -f avi -VideoInputHook -crf 20 -preset:v fast",
        s, &err))
        << err.toStdString();
    EXPECT_EQ(s.qscale, 6);
    EXPECT_EQ(s.audioBitRate, 12200);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sampleRate, 8000);
    // The rate is a fraction, so it is compared in thousandths with integer division. Both
    // 23976/1000 and 24000/1001 pass: 24000 * 1000 / 1001 is 23976 after truncation.
    EXPECT_EQ(s.frameRateNum * 1000 / s.frameRateDen, 23976);
    EXPECT_EQ(s.audioCodec, "libmp3lame");
    EXPECT_EQ(s.audioStrict, "experimental");
    EXPECT_EQ(s.videoCodec, "mpeg4");
    EXPECT_EQ(s.videoTag, "DIVX");
    EXPECT_EQ(s.videoStrict, "unofficial");
    // Cross-multiplying accepts any equal ratio, reduced or not: for 16:9 both sides are 144.
    EXPECT_EQ(s.aspectNum * 9, s.aspectDen * 16);
    EXPECT_EQ(s.videoFilters, "scale=640:480");
    EXPECT_EQ(s.threads, 2);
    EXPECT_TRUE(s.noSubtitles);
    EXPECT_EQ(s.volume, 512);
    // The size is asserted first because the lines below index into the list. A map names its
    // stream either by number, as in 0:0, or by type letter, as in 1:a.
    ASSERT_EQ(s.maps.size(), 2u);
    EXPECT_EQ(s.maps[0].input, 0);
    EXPECT_EQ(s.maps[0].index, 0);
    EXPECT_EQ(s.maps[1].input, 1);
    EXPECT_EQ(s.maps[1].type, 'a');
    EXPECT_EQ(s.durationUs, 1500000);
    EXPECT_EQ(s.format, "avi");
    EXPECT_TRUE(s.videoInputHook);
    // Options without a field of their own are collected in text order. The part after the colon
    // is split off, so -preset:v is stored as name "preset" with stream type 'v'.
    ASSERT_EQ(s.passThrough.size(), 2u);
    EXPECT_EQ(s.passThrough[0].name, "crf");
    EXPECT_EQ(s.passThrough[1].name, "preset");
    EXPECT_EQ(s.passThrough[1].streamType, 'v');
}

TEST(OptionText, TargetsSetTheDiscPresets)
{
    // One row per target. Numerator and denominator are checked separately below, so the NTSC rate
    // has to be exactly 30000/1001 and not a rounded 29.97.
    struct Case {
        const char *target;
        const char *muxer, *vcodec, *acodec;
        int w, h, rateNum, rateDen, vbitrate, abitrate, sampleRate;
    } cases[] = {
        {"pal-vcd", "vcd", "mpeg1video", "mp2", 352, 288, 25, 1, 1150000, 224000, 44100},
        {"ntsc-vcd", "vcd", "mpeg1video", "mp2", 352, 240, 30000, 1001, 1150000, 224000, 44100},
        {"pal-dvd", "dvd", "mpeg2video", "ac3", 720, 576, 25, 1, 6000000, 448000, 48000},
        {"ntsc-dvd", "dvd", "mpeg2video", "ac3", 720, 480, 30000, 1001, 6000000, 448000, 48000},
    };
    for (const Case &c : cases) {
        OutputSettings s;
        QString err;
        ASSERT_TRUE(parseOutputOptionText(QString(" -target ") + c.target, s, &err)) << c.target;
        EXPECT_EQ(s.format, c.muxer) << c.target;
        EXPECT_EQ(s.videoCodec, c.vcodec) << c.target;
        EXPECT_EQ(s.audioCodec, c.acodec) << c.target;
        EXPECT_EQ(s.width, c.w) << c.target;
        EXPECT_EQ(s.height, c.h) << c.target;
        EXPECT_EQ(s.frameRateNum, c.rateNum) << c.target;
        EXPECT_EQ(s.frameRateDen, c.rateDen) << c.target;
        EXPECT_EQ(s.videoBitRate, c.vbitrate) << c.target;
        EXPECT_EQ(s.audioBitRate, c.abitrate) << c.target;
        EXPECT_EQ(s.sampleRate, c.sampleRate) << c.target;
    }
    // Options after -target override it, as on the command line.
    OutputSettings s;
    QString err;
    ASSERT_TRUE(parseOutputOptionText(" -target pal-dvd -ac 2 -c:a mp2", s, &err));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.audioCodec, "mp2");
}

TEST(OptionText, RefusesMalformedText)
{
    // Each entry breaks one rule, among them a missing value, a value that is not a number, a zero
    // rate, a negative duration, a word without a dash, a tag longer than four characters and an
    // unclosed quote.
    const char *bad[] = {
        " -b:v",        " -b:v fast", " -r 0",  " -ac x",        " -t -1",          " -target pal-svcd",
        " -map 2:0",    " -map 0:x",  " stray", " -aspect wide", " -tag:v TOOLONG", " -b:q 5",
        " -vf \"scale",
    };
    for (const char *text : bad) {
        // Settings and message are fresh for each text, so an error left by an earlier entry
        // cannot satisfy the check that this one was explained.
        OutputSettings s;
        QString err;
        EXPECT_FALSE(parseOutputOptionText(text, s, &err)) << text;
        EXPECT_FALSE(err.isEmpty()) << text;
    }
}

TEST(OptionText, BitRatesReadLikeTheCommandLine)
{
    // The suffixes are decimal, so 12.2k is 12.2 * 1000 = 12200, not a multiple of 1024. Text that
    // is no number gives an empty optional, which keeps failure apart from a rate of 0.
    EXPECT_EQ(parseBitRate("12.2k"), 12200);
    EXPECT_EQ(parseBitRate("500k"), 500000);
    EXPECT_EQ(parseBitRate("1M"), 1000000);
    EXPECT_EQ(parseBitRate("128000"), 128000);
    EXPECT_FALSE(parseBitRate("fast").has_value());
    EXPECT_FALSE(parseBitRate("").has_value());
}

TEST(SilentTrack, WritesStereo16BitSamplesOfOne)
{
    const QString path = testmedia::tempDir() + "/silent.wav";
    QString err;
    ASSERT_TRUE(MakeSilentTrack(path, 1.5, &err)) << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // 1.5 s at 44100 Hz is 66150 frames of 4 bytes (two channels of 16 bits) after a 44-byte
    // header, 264644 bytes in all. It is asserted because the reads below use fixed offsets.
    ASSERT_EQ(all.size(), 44 + 66150 * 4);
    EXPECT_EQ(all.left(4), "RIFF");
    EXPECT_EQ(all.mid(8, 8), "WAVEfmt ");
    // Reads n bytes as a little-endian number, starting from the highest: 44 AC 00 00 gives 0xAC44
    // = 44100. Without the uint8_t cast a byte such as AC could be sign-extended and set all the
    // bits above it.
    auto le = [&](int at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | uint8_t(all[at + i]);
        return v;
    };
    EXPECT_EQ(le(20, 2), 1u);     // PCM
    EXPECT_EQ(le(22, 2), 2u);     // channels
    EXPECT_EQ(le(24, 4), 44100u); // rate
    EXPECT_EQ(le(34, 2), 16u);    // bits
    EXPECT_EQ(le(40, 4), uint32_t(all.size() - 44));
    // Left and right samples are both checked, 132300 in all. ASSERT ends the loop at the first
    // wrong one instead of reporting each.
    for (int i = 44; i < all.size(); i += 2)
        ASSERT_EQ(le(i, 2), 1u) << "sample at byte " << i;

    // ffprobe agrees on the format and the length.
    const QString info =
        testmedia::runFfprobe({"-show_entries", "stream=codec_name,sample_rate,channels:format=duration",
                               "-of", "default=nw=1", path});
    EXPECT_TRUE(info.contains("codec_name=pcm_s16le")) << info.toStdString();
    EXPECT_TRUE(info.contains("duration=1.5")) << info.toStdString();

    // A second track of the same name replaces the first as a whole.
    ASSERT_TRUE(MakeSilentTrack(path, 0.5, &err));
    // The new track is shorter on purpose: 88244 bytes against 264644, so a leftover tail of the
    // first would show in the size.
    EXPECT_EQ(QFile(path).size(), 44 + 22050 * 4);
    EXPECT_FALSE(MakeSilentTrack(path, -1, &err));
}

TEST(SilentTrack, LongTracksUse64BitSizes)
{
    // 7 hours of stereo 16-bit samples is past 4 GiB. The samples themselves
    // are left out (a sparse file of the full length), the header is what
    // a 32-bit RIFF header would get wrong.
    const uint64_t frames = uint64_t(7) * 3600 * 44100;
    // 1,111,320,000 frames * 4 = 4,445,280,000 bytes, above the 32-bit limit of 4,294,967,295, so
    // the product has to be 64-bit.
    const uint64_t dataBytes = frames * 4;
    ASSERT_GT(dataBytes, 0xffffffffull);
    const QByteArray header = media::SilentTrackHeader(frames);
    EXPECT_EQ(header.left(4), "RF64");
    const QString path = testmedia::tempDir() + "/long-silent.wav";
    {
        // The inner block closes the file, so the header is written out before ffprobe and the
        // encoder open it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(header), header.size());
        ASSERT_TRUE(f.resize(qint64(header.size()) + qint64(dataBytes)));
    }
    const QString info = testmedia::runFfprobe(
        {"-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of", "default=nw=1", path});
    // The encoder opens it as the second input of a task.
    media::Encoder enc;
    media::TInputOptions in;
    // EXPECT lets the test go on to remove the huge file even if the task is refused; ASSERT would
    // return and leave it behind.
    EXPECT_GE(enc.AddTask(path, in), 0) << enc.LastErrorText().toStdString();
    QFile::remove(path);
    EXPECT_TRUE(info.contains("codec_name=pcm_s16le")) << info.toStdString();
    EXPECT_TRUE(info.contains("sample_rate=44100")) << info.toStdString();
    EXPECT_TRUE(info.contains("channels=2")) << info.toStdString();
    // A WAV stream counts time in samples, so duration_ts must equal the frame count exactly, with
    // no rounding of seconds.
    EXPECT_TRUE(info.contains(QStringLiteral("duration_ts=%1").arg(frames))) << info.toStdString();

    // Short tracks keep the plain header.
    EXPECT_EQ(media::SilentTrackHeader(44100).left(4), "RIFF");
    EXPECT_EQ(media::SilentTrackHeader(44100).size(), 44);
}

TEST(TranscodeConvert, RgbToYuvMatchesTheScaler)
{
    // A picture of flat 2x2 blocks in varied colours: our conversion and the
    // scaler's agree within rounding.
    const int w = 64, h = 32;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            uint8_t *p = &bgra[(size_t(j) * w + i) * 4];
            // Both rows and columns are halved, so the four pixels of a block share one number.
            // Pixel i=3, j=2 is in block 1 * 32 + 1 = 33, and its first byte is 33 * 37 = 1221,
            // stored as 197. As 4:2:0 keeps one chroma sample per 2x2 block, averaging the block
            // or picking one pixel gives the same colour.
            const int block = (j / 2) * (w / 2) + i / 2;
            p[0] = uint8_t(block * 37);
            p[1] = uint8_t(block * 91 + 13);
            p[2] = uint8_t(block * 53 + 200);
            p[3] = 255;
        }
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w) * h / 4), v(size_t(w) * h / 4);
    bgraToYuv420p(bgra.data(), w * 4, y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h);

    std::vector<uint8_t> y2(y.size()), u2(u.size()), v2(v.size());
    // Equal sizes on both sides and point sampling keep the scaler from blending neighbouring
    // blocks.
    SwsContext *sws =
        sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const uint8_t *srcPlanes[4] = {bgra.data()};
    const int srcStrides[4] = {w * 4};
    uint8_t *dstPlanes[4] = {y2.data(), u2.data(), v2.data()};
    const int dstStrides[4] = {w, w / 2, w / 2};
    sws_scale(sws, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides);
    sws_freeContext(sws);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_LE(std::abs(int(y[i]) - int(y2[i])), 1) << "luma " << i;
    for (size_t i = 0; i < u.size(); ++i) {
        ASSERT_LE(std::abs(int(u[i]) - int(u2[i])), 1) << "u " << i;
        ASSERT_LE(std::abs(int(v[i]) - int(v2[i])), 1) << "v " << i;
    }
}

TEST(SilentTrack, FoldersLeftByEndedRunsAreClearedAndThoseInUseKept)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir dir(work.path());
    // A null lock means no lock file at all. The checks are EXPECT because ASSERT returns without
    // a value, which a lambda returning a QString cannot do.
    auto folder = [&](const char *name, const QByteArray &lock, bool old) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        if (!lock.isNull()) {
            QFile f(QDir(path).filePath(QStringLiteral(".lock")));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(lock);
        }
        QFile wav(QDir(path).filePath(QStringLiteral("1.wav")));
        EXPECT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.close();
        if (old) {
            // The time is set last, since creating files in the folder would renew it.
            const timeval times[2] = {{1000000, 0}, {1000000, 0}}; // long ago
            EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        }
        return path;
    };
    // The lock of a run whose process is gone: one of this program's locks
    // naming a pid that no process has (pid numbers stop well below it).
    QByteArray lock;
    {
        QLockFile own(dir.filePath(QStringLiteral("scratch.lock")));
        ASSERT_TRUE(own.tryLock(0));
        QFile f(dir.filePath(QStringLiteral("scratch.lock")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The text is copied while the lock is held, because QLockFile removes its file when it is
        // destroyed.
        lock = f.readAll();
    }
    // Only the first line, the pid, is replaced; the lines after it stay as QLockFile wrote them.
    lock = "999999999" + lock.mid(lock.indexOf('\n'));
    // Each folder isolates one condition: a dead lock in a new folder, no lock in an old one, no
    // lock in a new one, and an old one whose suffix has seven letters instead of six.
    const QString killed = folder("silent-AAAAAA", lock, false);
    const QString oldNoLock = folder("silent-BBBBBB", QByteArray(), true);
    const QString newNoLock = folder("silent-CCCCCC", QByteArray(), false);
    const QString notOurs = folder("silent-DDDDDDD", QByteArray(), true);

    {
        SilentFolder running(work.path()); // clears what is stale, then holds its own
        ASSERT_TRUE(running.isValid()) << running.errorString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(killed));
        EXPECT_FALSE(QFileInfo::exists(oldNoLock));
        EXPECT_TRUE(QFileInfo::exists(newNoLock));
        EXPECT_TRUE(QFileInfo::exists(notOurs));

        // A second run beside it leaves the first one's folder alone.
        const timeval times[2] = {{1000000, 0}, {1000000, 0}}; // long ago
        // Backdating the folder rules out its age as the reason it is kept, which leaves the lock
        // that running holds.
        ASSERT_EQ(::utimes(QFile::encodeName(running.path()).constData(), times), 0);
        SilentFolder second(work.path());
        EXPECT_TRUE(QFileInfo::exists(running.path()));
        EXPECT_EQ(ClearStaleSilentFolders(work.path()), 0);
        EXPECT_TRUE(QFileInfo::exists(second.path()));
    }
    // Both SilentFolder objects are destroyed by now, so a matching folder left by either would
    // raise the count above 2.
    EXPECT_EQ(dir.entryList({QStringLiteral("silent-*")}, QDir::Dirs).size(), 2); // C and DDDDDDD
}
