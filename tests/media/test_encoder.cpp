// The batch encoder end to end: small generated clips converted through
// media::Encoder and checked with ffprobe/ffmpeg as independent oracles.
#include "media/Encoder.h"
#include "media/ExclusiveOutput.h"

#include "TestMedia.h"
#include "TestWait.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <mutex>
#include <thread>

using media::Encoder;
using media::TInputOptions;
using media::TOutputOptions;
using media::TTerminateInfo;

namespace {

// A two-second 320x240 H.264 clip with AAC sound, the source for most of these tests. At 25
// pictures a second it holds 50 pictures, and the counts and times expected further down rest on
// that. Callers check for an empty path when the clip could not be made.
QString clipWithAudio()
{
    return testmedia::makeClip("av.mp4", 2, 320, 240, true,
                               {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
}

// The same length and size without sound, as MPEG-4 in AVI. Its single stream is 0:0, which the
// mapping test relies on.
QString clipVideoOnly() { return testmedia::makeClip("v.avi", 2, 320, 240, false, {"-c:v", "mpeg4"}); }

QString outPath(const QString &name)
{
    // Gives a path whose folder exists and whose file does not. Both matter: SetOutput refuses a
    // missing folder as well as a file that is already there, so a leftover from an earlier run
    // would otherwise fail the set-up.
    const QString p = testmedia::tempDir() + "/out/" + name;
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::remove(p);
    return p;
}

// What a run reported, in order of arrival. Each task adds one entry and the end of the whole run
// adds a last one with TaskIndex -1, so one task gives 2 entries and two tasks give 3.
struct RunResult {
    std::vector<TTerminateInfo> terminates;
    int progressEvents = 0;
};

// Runs every queued task and waits (with an event loop) for the end.
RunResult runAll(Encoder &enc, int timeoutMs = 120000)
{
    // The signals are connected before StartTask so that no report is missed. The loop is the
    // context object, so both slots run in this thread and may write to `r` without a lock, and
    // the connections go away with the loop. `r` is declared first and therefore outlives them.
    RunResult r;
    QEventLoop loop;
    QObject::connect(&enc, &Encoder::OnTerminate, &loop, [&](const TTerminateInfo &info) {
        r.terminates.push_back(info);
        if (info.TaskIndex < 0)
            loop.quit();
    });
    QObject::connect(&enc, &Encoder::OnProgress, &loop, [&](int, qint64, qint64) { ++r.progressEvents; });
    // A run that hangs ends the wait here. The closing entry with index -1 is then absent, so
    // callers that check the number of entries fail instead of blocking for ever.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // When the start is refused the result is empty. Callers therefore check the size, or use
    // at(0), which throws, before looking at the first entry.
    if (!enc.StartTask(1))
        return r;
    loop.exec();
    // After a timeout a task may still be running and calling a hook that refers to the caller's
    // locals, so the run is stopped before returning.
    enc.Stop(true);
    return r;
}

// The defaults stand for "not reported": an empty codec name means that there is no such stream,
// and a duration of -1 that ffprobe gave none. `streams` counts every stream, while the other
// fields describe the first video and the first audio stream.
struct Probe {
    QString format;
    QString vcodec, acodec;
    int width = 0, height = 0;
    double duration = -1;
    double fps = 0;
    int channels = 0, sampleRate = 0;
    int streams = 0;
    QString vtag;
    QString sar;
};

// ffprobe writes rates as fractions: "30000/1001" gives 29.97 and "25/1" gives 25. With a zero
// denominator, as in "0/0", the division is skipped and the whole text is parsed as a number,
// which fails and gives 0.
double rational(const QString &r)
{
    const auto parts = r.split('/');
    if (parts.size() == 2 && parts[1].toDouble() != 0)
        return parts[0].toDouble() / parts[1].toDouble();
    return r.toDouble();
}

Probe probe(const QString &path)
{
    Probe p;
    const QString json =
        testmedia::runFfprobe({"-print_format", "json", "-show_format", "-show_streams", path});
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    p.format = root["format"].toObject()["format_name"].toString();
    // ffprobe writes the duration as a JSON string, so it is read as text first; the default "-1"
    // keeps a missing duration apart from a zero one.
    p.duration = root["format"].toObject()["duration"].toString("-1").toDouble();
    for (const auto &v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        ++p.streams;
        // The emptiness checks here and in the audio branch keep the first stream of each kind; a
        // later one, such as a second sound track, is counted but does not overwrite it.
        if (s["codec_type"] == "video" && p.vcodec.isEmpty()) {
            p.vcodec = s["codec_name"].toString();
            p.width = s["width"].toInt();
            p.height = s["height"].toInt();
            p.fps = rational(s["r_frame_rate"].toString());
            p.vtag = s["codec_tag_string"].toString();
            p.sar = s["sample_aspect_ratio"].toString();
        } else if (s["codec_type"] == "audio" && p.acodec.isEmpty()) {
            p.acodec = s["codec_name"].toString();
            p.channels = s["channels"].toInt();
            // Unlike the channel count, the sample rate is a string in ffprobe's JSON; toInt() on
            // the JSON value itself would give 0.
            p.sampleRate = s["sample_rate"].toString().toInt();
        }
    }
    return p;
}

// One task from `input` to `output` with `options`; returns the set-up error
// or empty text.
QString addTask(Encoder &enc, const QString &input, const QString &output, const QString &options,
                bool hook = false, const QString &second = {})
{
    // The order of the calls is fixed: the inputs go in before the output, because SetOutput
    // already resolves each -map against them. The returned text starts with the name of the call
    // that failed, so a test can tell a refused input from a refused output. Success is the empty
    // string, which compares equal to QString().
    TInputOptions in;
    in.FileName = input;
    const int t = enc.AddTask(input, in);
    if (t < 0)
        return "AddTask: " + enc.LastErrorText();
    if (!second.isEmpty()) {
        TInputOptions in2;
        in2.FileName = second;
        if (enc.AddInput(t, second, in2) < 0)
            return "AddInput: " + enc.LastErrorText();
    }
    TOutputOptions out;
    out.FileName = output;
    out.Options = options;
    // One of two ways to switch the hook on; the other is the word -videoinputhook in the options.
    // The hook function itself is set on the encoder separately.
    out.VideoInputHook = hook;
    if (enc.SetOutput(t, output, out) < 0)
        return "SetOutput: " + enc.LastErrorText();
    return {};
}

} // namespace

// The basic conversion, with the size, rate, aspect and codecs all read back from the finished
// file. The pixel aspect follows from the picture: 16/9 divided by 320/240 is 4/3, so ffprobe has
// to report 4:3 while the width stays 320.
TEST(EncoderRun, ConvertsToMp4)
{
    const QString src = clipWithAudio();
    ASSERT_FALSE(src.isEmpty());
    Encoder enc;
    const QString out = outPath("plain.mp4");
    ASSERT_EQ(addTask(enc, src, out,
                      " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a aac -astrict experimental -aspect 16:9"),
              QString());
    const RunResult r = runAll(enc);
    // One entry for the task and one for the end of the run. ASSERT is needed, as the next lines
    // index both.
    ASSERT_EQ(r.terminates.size(), 2u);
    EXPECT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
    EXPECT_FALSE(r.terminates[0].Failed);
    EXPECT_EQ(r.terminates[1].TaskIndex, -1);
    const Probe p = probe(out);
    EXPECT_EQ(p.vcodec, "h264");
    EXPECT_EQ(p.acodec, "aac");
    EXPECT_EQ(p.width, 320);
    EXPECT_NEAR(p.duration, 2.0, 0.2);
    EXPECT_NEAR(p.fps, 25.0, 0.01);
    EXPECT_EQ(p.sar, "4:3"); // 16:9 shown on 320x240 pixels
}

// Encodes the same clip twice with only the quantiser changed. A lower quantiser keeps more
// detail, so the file at 2 has to be more than three times the size of the one at 20. If -qscale
// were accepted but ignored, both files would come out about equal and the comparison would fail.
TEST(EncoderRun, ConstantQuantiserSetsTheQuality)
{
    const QString src = clipWithAudio();
    qint64 sizes[2] = {};
    const char *options[2] = {" -an -c:v mpeg4 -qscale 2 ", " -an -c:v mpeg4 -qscale 20 "};
    for (int i = 0; i < 2; ++i) {
        Encoder enc;
        const QString out = outPath(QString("q%1.avi").arg(i));
        ASSERT_EQ(addTask(enc, src, out, options[i]), QString());
        ASSERT_TRUE(runAll(enc).terminates.at(0).Finished);
        sizes[i] = QFileInfo(out).size();
        // -an leaves no sound stream, so the sizes compared below are those of the pictures alone.
        EXPECT_EQ(probe(out).acodec, QString());
    }
    EXPECT_GT(sizes[0], 3 * sizes[1]);
}

namespace {

// One row of the format table. The expected values are those found in the file, which need not be
// the ones asked for: rv20.rm asks for 330x250 and gets 332x252, both sides rounded up to a
// multiple of four; auto.rm asks for 23.976 and gets 24; mpeg4.3gp names h263 at 320x240 and gets
// mpeg4.
struct FormatCase {
    const char *name; // output file name (its extension picks the container)
    const char *options;
    const char *container; // ffprobe format_name contains this
    const char *vcodec;
    const char *acodec; // nullptr: no audio expected
    int width, height;
    double fps;
    // Switched off in the two SWF rows; the other rows have to last two seconds.
    bool checkDuration = true;
    // The codec tag to find in the file, or null to leave it unchecked. The DIVX row needs it
    // because its codec name alone is mpeg4, as in any other MPEG-4 file.
    const char *vtag = nullptr;
};

// What the option builder produces for each output format with its "Auto"
// codecs and each named encoder of this build, from a 320x240 25 fps clip.
const FormatCase kFormats[] = {
    {"auto.avi", " -b:v 500k -b:a 128k -ac 2 -r 25", "avi", "mpeg4", "mp3", 320, 240, 25},
    {"divx.avi", " -b:v 500k -b:a 128k -ac 2 -r 25 -c:v mpeg4 -tag:v DIVX -vstrict unofficial", "avi",
     "mpeg4", "mp3", 320, 240, 25, true, "DIVX"},
    {"xvid.avi", " -b:v 500k -ac 2 -r 25 -c:a libmp3lame -c:v libxvid", "avi", "mpeg4", "mp3", 320, 240, 25},
    {"h264.avi", " -b:v 500k -ac 2 -r 25 -c:v libx264 -threads 2", "avi", "h264", "mp3", 320, 240, 25},
    {"auto.mpg", " -b:a 128k -ac 2 -r 29.97", "mpeg", "mpeg1video", "mp2", 320, 240, 29.97},
    {"mpeg1.mpg", " -b:a 192k -ac 2 -r 29.97 -c:v mpeg1video", "mpeg", "mpeg1video", "mp2", 320, 240, 29.97},
    {"mpeg2.mpg", " -b:a 100k -ac 2 -r 23.97 -c:v mpeg2video", "mpeg", "mpeg2video", "mp2", 320, 240, 23.976},
    {"auto.mp4", " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a aac -astrict experimental", "mp4", "h264", "aac", 320,
     240, 25},
    {"mpeg4.mp4", " -b:v 500k -ac 2 -r 25 -c:a aac -c:v mpeg4", "mp4", "mpeg4", "aac", 320, 240, 25},
    {"copy.mp4", " -c:v copy -c:a copy", "mp4", "h264", "aac", 320, 240, 25},
    {"copy.mkv", " -c:a copy -c:v copy -threads 2", "matroska", "h264", "aac", 320, 240, 25},
    {"auto.wmv", " -b:v 500k -b:a 64k -ac 2 -r 25 -c:a wmav2 -c:v wmv2", "asf", "wmv2", "wmav2", 320, 240,
     25},
    {"wmv1.wmv", " -b:a 16k -ac 2 -r 25 -c:a wmav1 -c:v wmv1", "asf", "wmv1", "wmav1", 320, 240, 25},
    {"auto.mkv", " -b:a 256k -ac 2 -r 25 -c:a ac3 -c:v libx264 -threads 2", "matroska", "h264", "ac3", 320,
     240, 25},
    {"aac.mkv", " -b:a 128k -ac 2 -r 25 -c:a aac -c:v libx264", "matroska", "h264", "aac", 320, 240, 25},
    {"auto.mov", " -b:v 500k -ac 2 -r 25 -c:a aac", "mov", "h264", "aac", 320, 240, 25},
    {"mp3.mov", " -ac 2 -r 25 -c:a libmp3lame -c:v mpeg4", "mov", "mpeg4", "mp3", 320, 240, 25},
    {"ac3.mov", " -ac 2 -r 25 -c:a ac3", "mov", "h264", "ac3", 320, 240, 25},
    {"auto.rm", " -b:v 500k -b:a 128k -ac 2 -r 23.976", "rm", "rv10", "ac3", 320, 240, 24},
    {"rv20.rm", " -b:a 128k -ac 2 -r 25 -c:v rv20 -vf \"scale=330:250\"", "rm", "rv20", "ac3", 332, 252, 25},
    {"auto.3gp", " -b:v 200k -ac 1 -ar 8000 -r 25 -b:a 12.2k -vf \"scale=176:144\"", "3gp", "h263", "aac",
     176, 144, 25},
    {"mpeg4.3gp", " -ac 1 -ar 8000 -r 25 -b:a 12.2k -c:v h263", "3gp", "mpeg4", "aac", 320, 240, 25},
    {"auto.flv", " -b:v 500k -b:a 128k -ac 2 -ar 44100 -r 25", "flv", "flv1", "mp3", 320, 240, 25},
    {"aac.flv", " -b:v 500k -ac 2 -ar 32000 -r 25 -c:a aac", "flv", "flv1", "aac", 320, 240, 25},
    {"auto.swf", " -b:v 500k -b:a 128k -ac 2 -ar 48000 -r 25", "swf", "flv1", "mp3", 320, 240, 25, false},
    {"flv.swf", " -b:v 500k -b:a 128k -ac 2 -ar 22050 -r 25 -c:v flv", "swf", "flv1", "mp3", 320, 240, 25,
     false},
    {"pal_vcd.mpg", " -ac 2 -target pal-vcd -aspect 1.33333333333333", "mpeg", "mpeg1video", "mp2", 352, 288,
     25},
    {"ntsc_vcd.mpg", " -ac 2 -target ntsc-vcd -aspect 1.33333333333333", "mpeg", "mpeg1video", "mp2", 352,
     240, 29.97},
    {"pal_dvd.mpg", " -ac 2 -target pal-dvd -aspect 1.33333333333333", "mpeg", "mpeg2video", "ac3", 720, 576,
     25},
    {"ntsc_dvd.mpg", " -ac 2 -target ntsc-dvd -aspect 1.33333333333333", "mpeg", "mpeg2video", "ac3", 720,
     480, 29.97},
};

} // namespace

// Runs each row of the table in an encoder of its own, so that no state passes from one format to
// the next. The trace adds the row's name to a failure. A failed EXPECT lets the loop go on, while
// a failed ASSERT ends the test and leaves the remaining rows unrun.
TEST(EncoderFormats, EveryOutputFormatConverts)
{
    const QString src = clipWithAudio();
    ASSERT_FALSE(src.isEmpty());
    for (const FormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        Encoder enc;
        const QString out = outPath(QString("fmt_") + c.name);
        ASSERT_EQ(addTask(enc, src, out, c.options), QString());
        const RunResult r = runAll(enc);
        ASSERT_EQ(r.terminates.size(), 2u);
        EXPECT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
        // A finished task can still carry a message, for instance a count of decoding errors, so
        // being finished is not enough here: the message has to be empty too.
        EXPECT_TRUE(r.terminates[0].Message.isEmpty()) << r.terminates[0].Message.toStdString();
        const Probe p = probe(out);
        // ffprobe names a family of containers rather than one, such as "mov,mp4,m4a,3gp,3g2,mj2",
        // so the expected name is searched for inside the text. The mov, mp4 and 3gp rows
        // therefore all match the same string.
        EXPECT_TRUE(p.format.contains(c.container)) << p.format.toStdString();
        EXPECT_EQ(p.vcodec, c.vcodec);
        EXPECT_EQ(p.acodec, c.acodec ? QString(c.acodec) : QString());
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // The tolerance accepts 29.97 for 30000/1001 but still tells 23.976 from 24, which are
        // 0.024 apart.
        EXPECT_NEAR(p.fps, c.fps, 0.01);
        if (c.checkDuration) {
            EXPECT_NEAR(p.duration, 2.0, 0.2);
        }
        if (c.vtag) {
            EXPECT_EQ(p.vtag, c.vtag);
        }
        // The whole file decodes without complaint.
        QString errors;
        // Both checks are needed: ffmpeg can report a damaged packet and still exit with success,
        // so its error output has to be empty as well.
        EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", out, "-f", "null", "-"}, &errors));
        EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
    }
}

namespace {

// Decodes frame `index` of `path` to RGB24 with the ffmpeg tool.
QImage grabFrame(const QString &path, int index)
{
    // The name is made from the path and the index, so frames of different files or positions do
    // not share a picture. Any old file is removed first: if ffmpeg selects no frame, for an index
    // past the end, the result is then a null image and not the picture of an earlier run.
    const QString png =
        testmedia::tempDir() + QString("/grab_%1.png").arg(qHash(path + QString::number(index)));
    QFile::remove(png);
    // `n` counts frames from 0. The comma inside eq() is escaped because a bare one would end the
    // filter in ffmpeg's filter syntax.
    if (!testmedia::runFfmpeg(
            {"-i", path, "-vf", QString("select=eq(n\\,%1)").arg(index), "-frames:v", "1", png}))
        return {};
    return QImage(png);
}

// Compares channel by channel, with room for what lossy coding and reduced colour resolution do to
// a flat area. Against pure red, (220, 30, 20) passes and (210, 0, 0) does not, as 45 is over the
// limit of 40.
bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

// Shows where the hook sits in the chain: after decoding and before the -vf filters. The sizes it
// records are those of the source, although the output is half as wide and half as high, and what
// it paints is scaled along with the picture.
TEST(EncoderHook, SeesEveryPictureWithItsTimeAndFiltersComeAfter)
{
    const QString src = clipWithAudio();
    Encoder enc;
    std::mutex m;
    std::vector<qint64> times;
    std::vector<QSize> sizes;
    enc.setVideoInputHook([&](int task, QImage &frame, qint64 timeUs) {
        EXPECT_EQ(task, 0);
        {
            // The lock covers just the two lists. They are read without it further down, once
            // runAll has returned and the run is over.
            std::lock_guard lock(m);
            times.push_back(timeUs);
            sizes.push_back(frame.size());
        }
        EXPECT_EQ(frame.format(), QImage::Format_RGB32);
        // The frame is passed by reference, so painting on it changes what gets encoded. The
        // painter is destroyed when the lambda returns, which ends the painting before the encoder
        // goes on with the image.
        QPainter p(&frame);
        p.fillRect(QRect(16, 16, 64, 64), QColor(255, 0, 0));
    });
    // The scale halves the picture after the hook: the square, drawn in
    // source pixels, lands at (8, 8)-(40, 40).
    const QString out = outPath("hook.mp4");
    ASSERT_EQ(addTask(enc, src, out, " -b:v 800k -r 25 -vf \"scale=160:120\"", true), QString());
    const RunResult r = runAll(enc);
    ASSERT_EQ(r.terminates.size(), 2u);
    ASSERT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
    // Two seconds at 25 pictures a second make 50 calls. They come in order, 40000 microseconds
    // apart, so the last one is at 49 * 40000 = 1960000.
    ASSERT_EQ(times.size(), 50u);
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], qint64(i) * 40000) << i;
        EXPECT_EQ(sizes[i], QSize(320, 240));
    }
    // An early and a late picture, to show that the painting lasts through the file. (24, 24) is
    // the centre of the scaled square. (60, 60) corresponds to (120, 120) in the source, outside
    // the painted area that ends at 80, so it must not be red.
    for (int index : {0, 30}) {
        const QImage img = grabFrame(out, index);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(160, 120));
        EXPECT_TRUE(near(img.pixel(24, 24), qRgb(255, 0, 0))) << index;
        EXPECT_FALSE(near(img.pixel(60, 60), qRgb(255, 0, 0))) << index;
    }
}

// The output holds a picture for every slot of its frame rate up to the end
// of the last source picture, as the ffmpeg tool writes it: the last one too.
TEST(EncoderRun, EveryPictureUpToTheEndReachesTheFile)
{
    // `pictures` is the length times the output rate: 2 s at 25 gives 50, at 50 gives 100 and at
    // 10 gives 20, while -t 1 at 25 gives 25. Rows with and without the hook are mixed because
    // both ways through the encoder have to deliver the last picture.
    struct Case {
        const char *name;
        bool videoOnly;
        const char *options;
        bool hook;
        int pictures;
    };
    const Case cases[] = {
        {"same-rate.mp4", false, " -b:v 800k -r 25", false, 50},
        {"same-rate-hook.mp4", false, " -b:v 800k -r 25", true, 50},
        {"avi-hook.mp4", true, " -b:v 800k -r 25", true, 50},
        {"double-rate.mp4", false, " -b:v 800k -r 50", false, 100},
        {"lower-rate-hook.mp4", false, " -b:v 800k -r 10", true, 20},
        {"cut.mp4", false, " -b:v 800k -r 25 -t 1", true, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Encoder enc;
        // Set for every row but called just where the row switches the hook on. It leaves the
        // picture alone, so the hook can have no effect on the count except by losing or repeating
        // pictures.
        enc.setVideoInputHook([](int, QImage &, qint64) {});
        const QString out = outPath(c.name);
        ASSERT_EQ(addTask(enc, c.videoOnly ? clipVideoOnly() : clipWithAudio(), out, c.options, c.hook),
                  QString());
        const RunResult r = runAll(enc);
        ASSERT_FALSE(r.terminates.empty());
        ASSERT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
        // -count_frames makes ffprobe decode the stream and count what comes out, instead of
        // trusting a number stored in the container.
        const QString counted =
            testmedia::runFfprobe({"-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", out});
        EXPECT_EQ(counted.trimmed().toInt(), c.pictures);
    }
}

// The hook function is set in all three rows, so the first one shows that setting it is not
// enough: with neither the word nor the switch there are 0 calls. Either of the two alone gives a
// call for each of the 50 pictures.
TEST(EncoderHook, HookWordInTheTextSwitchesItOnAndIsOffOtherwise)
{
    const QString src = clipVideoOnly();
    // Atomic because the hook runs in a thread of the encoder while the test reads the count from
    // its own.
    std::atomic<int> calls{0};
    for (const auto &[options, hookSwitch, expected] : std::vector<std::tuple<QString, bool, int>>{
             {" -r 25", false, 0}, {" -r 25 -videoinputhook ", false, 50}, {" -r 25", true, 50}}) {
        calls = 0;
        Encoder enc;
        enc.setVideoInputHook([&](int, QImage &, qint64) { ++calls; });
        const QString out = outPath("hookword.mp4");
        ASSERT_EQ(addTask(enc, src, out, options, hookSwitch), QString());
        const RunResult r = runAll(enc);
        ASSERT_EQ(r.terminates.size(), 2u);
        EXPECT_TRUE(r.terminates[0].Finished);
        EXPECT_EQ(calls.load(), expected) << options.toStdString();
    }
}

// A four-second silent track is laid under a two-second video. Nothing in the options asks for a
// cut, yet the result has to last 2 seconds; were the longer input to decide, the duration would
// be near 4, far outside the tolerance.
TEST(EncoderRun, SecondInputIsMappedAndCutToTheFirst)
{
    const QString video = clipVideoOnly();
    const QString wav = testmedia::tempDir() + "/silent4.wav";
    ASSERT_TRUE(media::MakeSilentTrack(wav, 4.0));
    Encoder enc;
    const QString out = outPath("second.mp4");
    ASSERT_EQ(addTask(enc, video, out, " -b:v 500k -ac 2 -r 25 -c:a aac -map 0:0 -map 1:0", false, wav),
              QString());
    const RunResult r = runAll(enc);
    ASSERT_EQ(r.terminates.size(), 2u);
    EXPECT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
    const Probe p = probe(out);
    // Exactly the two mapped streams, one from each input.
    EXPECT_EQ(p.streams, 2);
    EXPECT_EQ(p.vcodec, "h264");
    EXPECT_EQ(p.acodec, "aac");
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_NEAR(p.duration, 2.0, 0.2);

    // A map to a stream that is not there is refused at set-up.
    Encoder enc2;
    // The WAV file has a single stream, 1:0, so 1:3 points at nothing. The error already comes
    // back from addTask, without any run.
    EXPECT_TRUE(addTask(enc2, video, outPath("badmap.mp4"), " -map 0:0 -map 1:3", false, wav)
                    .contains("matches no streams"));
}

// Each row has to be refused while the output is being set up, before anything runs. The same
// source is used throughout and can be read, so the option or the file name is the sole cause of
// the refusal.
TEST(EncoderSetup, RefusesWhatCannotRunWithAClearMessage)
{
    const QString src = clipWithAudio();
    struct Case {
        const char *name;
        const char *options;
        const char *message;
    } cases[] = {
        {"a.wmv", " -c:v wmv3", "Unknown encoder 'wmv3'"},
        {"b.mp4", " -foo 1", "Invalid option '-foo'"},
        {"c.avi", " -preset fast", "Invalid option '-preset'"}, // mpeg4 has no presets
        {"d.mp4", " -crf abc", "Invalid value 'abc' for option '-crf'"},
        {"e.mp4", " -vf \"nosuchfilter\"", "Invalid filter"},
        {"f.xyz", "", "Cannot tell the output format"},
        {"g.mp4", " -b:v", "Missing value for option '-b:v'"},
    };
    for (const Case &c : cases) {
        Encoder enc;
        const QString out = outPath(c.name);
        const QString err = addTask(enc, src, out, c.options);
        // The prefix shows that the input was accepted and that SetOutput raised the error; the
        // second half checks that the message names the offending option or value.
        EXPECT_TRUE(err.startsWith("SetOutput: ") && err.contains(c.message))
            << c.name << ": " << err.toStdString();
        // A refused set-up must leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
    // Options the chosen encoder knows pass through.
    Encoder enc;
    // -preset was refused for the AVI above, and -crf was refused for its value. Here the .mp4
    // name brings in an H.264 encoder, which knows both.
    EXPECT_EQ(addTask(enc, src, outPath("ok.mp4"), " -crf 20 -preset fast -movflags +faststart"), QString());

    // Inputs that cannot be read.
    TInputOptions in;
    EXPECT_LT(enc.AddTask(testmedia::tempDir() + "/missing.avi", in), 0);
    const QString junk = testmedia::tempDir() + "/junk.avi";
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Bytes that match no container, so opening fails on the contents and not on the name.
        f.write(QByteArray(4096, 'x'));
    }
    EXPECT_LT(enc.AddTask(junk, in), 0);
    EXPECT_EQ(enc.LastErrorText(),
              QString("Cannot open '%1': Invalid data found when processing input").arg(junk));
    // The source itself can be read, so only the forced format can fail. The encoder still holds
    // the error of the call before, and this check also shows that each failure replaces the text.
    in.Options = " -f nosuchformat";
    EXPECT_LT(enc.AddTask(src, in), 0);
    EXPECT_TRUE(enc.LastErrorText().contains("Unknown input format 'nosuchformat'"))
        << enc.LastErrorText().toStdString();
}

TEST(EncoderSetup, PlaylistNamingAnotherFileIsRefused)
{
    // Names relative to the playlist: the libraries' own safe-name checks let
    // them through, so the refusal has to be ours.
    const QString target = QFileInfo(clipVideoOnly()).fileName();
    const QString m3u = testmedia::tempDir() + "/list.mp4"; // a playlist disguised as a video
    {
        QFile f(m3u);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An HLS playlist is known by its first line, whatever the file is called, so a check of
        // the .mp4 extension alone would let this one through.
        f.write(QString("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n%1\n#EXT-X-ENDLIST\n")
                    .arg(target)
                    .toUtf8());
    }
    const QString concat = testmedia::tempDir() + "/list2.avi";
    {
        QFile f(concat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The same disguise for the concat format, which its "ffconcat version 1.0" line gives
        // away.
        f.write(QString("ffconcat version 1.0\nfile '%1'\n").arg(target).toUtf8());
    }
    Encoder enc;
    for (const QString &path : {m3u, concat}) {
        TInputOptions in;
        EXPECT_LT(enc.AddTask(path, in), 0) << path.toStdString();
        EXPECT_TRUE(enc.LastErrorText().startsWith("Cannot open")) << enc.LastErrorText().toStdString();
        EXPECT_TRUE(enc.LastErrorText().contains("list of other files")) << enc.LastErrorText().toStdString();
    }
}

TEST(EncoderOutput, AnExistingFileIsNeverTouched)
{
    const QString src = clipWithAudio();
    const QString out = outPath("exists.mp4");
    // A lambda returning void, as ASSERT requires; a failure inside leaves the lambda and not the
    // test. The file is closed on return, so the encoder sees all four bytes.
    auto writeKeep = [&] {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    };
    writeKeep();
    Encoder enc;
    // The first of two moments at which the file can be in the way: here it exists before the
    // output is set.
    EXPECT_TRUE(addTask(enc, src, out, " -r 25").contains("already exists"));

    // Created between set-up and run: the task fails, the file stays as it was.
    QFile::remove(out);
    Encoder enc2;
    ASSERT_EQ(addTask(enc2, src, out, " -r 25"), QString());
    // Set-up has already passed with the name free, so just a check made during the run can notice
    // this file. The task then has to report a failure instead of replacing it.
    writeKeep();
    const RunResult r = runAll(enc2);
    ASSERT_EQ(r.terminates.size(), 2u);
    EXPECT_TRUE(r.terminates[0].Failed);
    EXPECT_TRUE(r.terminates[0].Message.contains("already exists")) << r.terminates[0].Message.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the contents, and not merely the existence, shows that the file was not emptied or
    // overwritten in the attempt.
    EXPECT_EQ(f.readAll(), "keep");

    // A missing folder fails at set-up.
    Encoder enc3;
    EXPECT_TRUE(
        addTask(enc3, src, testmedia::tempDir() + "/no/such/dir/x.mp4", "").contains("does not exist"));
}

TEST(EncoderOutput, AFailedTaskRemovesItsFileAndTheRunGoesOn)
{
    const QString src = clipWithAudio();
    Encoder enc;
    // A hook that breaks the rules (another picture size) fails its task.
    enc.setVideoInputHook([](int task, QImage &frame, qint64 timeUs) {
        if (task == 0 && timeUs >= 400000)
            frame = QImage(10, 10, QImage::Format_RGB32);
    });
    const QString bad = outPath("failed.mp4");
    const QString good = outPath("after.mp4");
    ASSERT_EQ(addTask(enc, src, bad, " -r 25", true), QString());
    ASSERT_EQ(addTask(enc, src, good, " -r 25", true), QString());
    const RunResult r = runAll(enc);
    // Two tasks and the end of the run: the failure of task 0 neither stops the queue nor swallows
    // its own report.
    ASSERT_EQ(r.terminates.size(), 3u);
    EXPECT_TRUE(r.terminates[0].Failed);
    EXPECT_FALSE(r.terminates[0].Finished);
    EXPECT_FALSE(r.terminates[0].Message.isEmpty());
    // The ten good pictures are not kept. This differs from a stopped task, whose partial result
    // stays under another name.
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_TRUE(r.terminates[1].Finished) << r.terminates[1].Message.toStdString();
    EXPECT_TRUE(QFile::exists(good));
    EXPECT_EQ(r.terminates[2].TaskIndex, -1);
}

TEST(EncoderControl, PauseHoldsResumeContinuesStopKeepsAPlayableFile)
{
    // Eight seconds at 25 pictures a second are 200 pictures, and the hook below spends 10 ms on
    // each. The run therefore takes at least two seconds, which leaves time to pause, resume and
    // stop it before it ends by itself.
    const QString src = testmedia::makeClip("long.mp4", 8, 320, 240, true,
                                            {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    // The two containers differ in what a stop has to do: an MP4 cannot be opened until its index
    // has been written at the end, while Matroska can be read as it grows.
    for (const char *name : {"stopped.mp4", "stopped.mkv"}) {
        SCOPED_TRACE(name);
        Encoder enc;
        std::atomic<int> calls{0};
        enc.setVideoInputHook([&](int, QImage &, qint64) {
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        std::vector<TTerminateInfo> terminates;
        int progress = 0;
        // -1 means that no progress has been reported yet.
        qint64 lastDone = -1, duration = 0;
        QObject::connect(&enc, &Encoder::OnTerminate,
                         [&](const TTerminateInfo &i) { terminates.push_back(i); });
        QObject::connect(&enc, &Encoder::OnProgress, [&](int task, qint64 done, qint64 total) {
            EXPECT_EQ(task, 0);
            ++progress;
            lastDone = done;
            duration = total;
        });
        enc.setProgressInterval(100);
        const QString out = outPath(name);
        ASSERT_EQ(addTask(enc, src, out, " -b:v 300k -r 25", true), QString());
        ASSERT_TRUE(enc.StartTask(1));
        EXPECT_TRUE(enc.IsWorking());
        // Waits until the run is well under way, so that the pause meets a busy encoder and not
        // one that is still starting.
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() >= 10; }));

        enc.Pause();
        const int atPause = calls.load();
        // Held: the encoder says it is paused, and what it has written stops
        // growing (what was in hand is finished first). At most the picture
        // that had passed the pause point when the pause came still reaches
        // the hook.
        EXPECT_TRUE(enc.IsPaused());
        const QString partial = media::partialOutputPath(out);
        // The file size and the call count both only grow here, so their sum stands still exactly
        // when neither of them moves. One wait thus covers the writing and the hook. The size is
        // taken from the partial file, since the output does not carry its final name during the
        // run.
        ASSERT_TRUE(testsupport::waitUntilSteady([&] { return QFileInfo(partial).size() + calls.load(); }, 300))
            << "the output still grows while paused";
        const int held = calls.load();
        EXPECT_LE(held, atPause + 1);
        EXPECT_TRUE(enc.IsPaused());
        EXPECT_TRUE(enc.IsWorking());

        enc.Resume();
        // Ten more calls than were counted while paused: more than the one late picture could
        // account for, so the run has really gone on.
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() >= held + 10; }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return progress > 0 && lastDone > 0; }));
        // The total is the length of the source in microseconds: 8 s are 8000000.
        EXPECT_EQ(duration, 8000000);
        EXPECT_GT(lastDone, 0);

        enc.Stop(true);
        EXPECT_FALSE(enc.IsWorking());
        // The reports may still be on their way when Stop returns, so they are waited for before
        // being indexed.
        ASSERT_TRUE(testsupport::waitUntil([&] { return terminates.size() == 2; }));
        EXPECT_EQ(terminates[0].TaskIndex, 0);
        // Stopped is a third outcome, neither finished nor failed, and both flags have to be
        // false.
        EXPECT_FALSE(terminates[0].Finished);
        EXPECT_FALSE(terminates[0].Failed);
        EXPECT_EQ(terminates[1].TaskIndex, -1);
        // All 200 pictures would mean that the run had reached its end and that the stop was not
        // tested.
        EXPECT_LT(calls.load(), 200);

        // What was written stays, named as a stopped file: it opens and decodes.
        EXPECT_FALSE(QFile::exists(out));
        const QString kept = media::incompleteOutputPath(out);
        // The task reports the name the file was really kept under, so the caller need not work it
        // out.
        EXPECT_EQ(terminates[0].OutputFile, kept);
        const Probe p = probe(kept);
        EXPECT_EQ(p.vcodec, "h264");
        // At least 20 pictures, or 0.8 s, have passed the hook by now. The lower bound is below
        // that because some of them may not have reached the file; the upper one is below the 8 s
        // of the whole clip.
        EXPECT_GT(p.duration, 0.3);
        EXPECT_LT(p.duration, 7.5);
        QString errors;
        EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", kept, "-f", "null", "-"}, &errors));
        EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
    }
}

// A stop before the first picture has reached the file keeps nothing: the
// file would hold no picture and open in no player.
TEST(EncoderControl, AStopBeforeTheFirstPictureKeepsNoFile)
{
    const QString src = testmedia::makeClip("long.mp4", 8, 320, 240, true,
                                            {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    Encoder enc;
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The first picture is held in the hook until the stop has been asked.
    enc.setVideoInputHook([&](int, QImage &, qint64) {
        // The count goes up before the waiting starts, so the test can see that the first picture
        // has arrived while it is still being held. Later calls pass straight through.
        if (calls++ == 0)
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<TTerminateInfo> terminates;
    QObject::connect(&enc, &Encoder::OnTerminate, [&](const TTerminateInfo &i) { terminates.push_back(i); });
    const QString out = outPath("stopped-early.mp4");
    ASSERT_EQ(addTask(enc, src, out, " -b:v 300k -r 25", true), QString());
    ASSERT_TRUE(enc.StartTask(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() >= 1; }));
    // Stop has to return at once here. Waiting for the run to end would lock up the test, as the
    // worker is held in the hook until `release` is set on the next line.
    enc.Stop(false);
    release = true;
    ASSERT_TRUE(testsupport::waitUntil([&] { return terminates.size() == 2; }));
    EXPECT_FALSE(terminates[0].Finished);
    EXPECT_FALSE(terminates[0].Failed);
    // An empty name tells the caller that nothing was kept.
    EXPECT_TRUE(terminates[0].OutputFile.isEmpty()) << terminates[0].OutputFile.toStdString();
    const QDir folder = QFileInfo(out).dir();
    // The wildcards match the partial and the incomplete name as well as the final one, and
    // QDir::Hidden adds names that start with a dot, so a leftover under any of them is found.
    EXPECT_TRUE(folder.entryList({QStringLiteral("*stopped-early*")}, QDir::Files | QDir::Hidden).isEmpty())
        << folder.entryList({QStringLiteral("*stopped-early*")}, QDir::Files | QDir::Hidden).join(',').toStdString();
}

// Damage in the source is something to report, not a reason to fail: the task finishes, and the
// message carries the count.
TEST(EncoderRun, DecodingErrorsAreCountedAndReported)
{
    const QString clean = testmedia::makeClip("damaged.ts", 2, 320, 240, false, {"-c:v", "mpeg2video"});
    const QString damaged = testmedia::tempDir() + "/damaged2.ts";
    ASSERT_TRUE(testmedia::spoilMiddle(clean, damaged));
    Encoder enc;
    const QString out = outPath("damaged.mp4");
    TInputOptions in;
    in.Options = " -f mpegts"; // as the run passes the probed format
    // Set up by hand because addTask has no way to pass options for the input. The task gets index
    // 0 as the first one of this encoder, and SetOutput below relies on that.
    ASSERT_GE(enc.AddTask(damaged, in), 0) << enc.LastErrorText().toStdString();
    TOutputOptions o;
    o.Options = " -r 25";
    ASSERT_EQ(enc.SetOutput(0, out, o), 0) << enc.LastErrorText().toStdString();
    const RunResult r = runAll(enc);
    ASSERT_EQ(r.terminates.size(), 2u);
    EXPECT_TRUE(r.terminates[0].Finished);
    EXPECT_FALSE(r.terminates[0].Failed);
    EXPECT_TRUE(r.terminates[0].Message.contains("decoding error")) << r.terminates[0].Message.toStdString();
    // The spoiled part must not shorten the result: it still lasts the full two seconds.
    EXPECT_NEAR(probe(out).duration, 2.0, 0.2);
}

TEST(EncoderRun, AudioAndVideoStartTogether)
{
    const QString src = clipWithAudio();
    Encoder enc;
    const QString out = outPath("sync.mkv");
    ASSERT_EQ(addTask(enc, src, out, " -c:a ac3 -r 25 -vol 128"), QString());
    const RunResult r = runAll(enc);
    ASSERT_EQ(r.terminates.size(), 2u);
    ASSERT_TRUE(r.terminates[0].Finished);
    const QString json = testmedia::runFfprobe({"-print_format", "json", "-show_streams", out});
    const QJsonArray streams = QJsonDocument::fromJson(json.toUtf8()).object()["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    const double v = streams[0].toObject()["start_time"].toString().toDouble();
    const double a = streams[1].toObject()["start_time"].toString().toDouble();
    // 0.04 s is one picture at 25 a second. The difference is taken without its sign, so it does
    // not matter which stream starts first or which is listed first.
    EXPECT_LT(std::abs(v - a), 0.04);
    // -vol 128 halves the level: the 440 Hz tone's peak drops by about 6 dB.
    auto peak = [](const QString &path) {
        // volumedetect prints its result to the error output at level info, so a lower -v would
        // hide it. In a line such as "max_volume: -18.1 dB" the label is 12 characters long, and
        // the text up to the next space is the number. Without such a line the result is 0.
        QString errors;
        testmedia::runFfmpeg({"-v", "info", "-i", path, "-af", "volumedetect", "-vn", "-f", "null", "-"},
                             &errors);
        const int at = errors.indexOf("max_volume: ");
        return at < 0 ? 0.0 : errors.mid(at + 12).section(' ', 0, 0).toDouble();
    };
    // Halving the amplitude is 20 * log10(0.5), about -6.02 dB. Measuring source and output in the
    // same way makes the level of the source cancel out.
    EXPECT_NEAR(peak(out) - peak(src), -6.0, 0.6);
}

TEST(EncoderRun, SubtitlesAreCopiedConvertedOrDropped)
{
    const QString srt = testmedia::tempDir() + "/subs.srt";
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two cues, both inside the two seconds of the clip so that neither is cut off. The first
        // starts at 0.5 s, the time looked for at the end.
        f.write("1\n00:00:00,500 --> 00:00:01,200\nHello\n\n2\n00:00:01,300 --> 00:00:01,900\nWorld\n\n");
    }
    const QString src = testmedia::tempDir() + "/subs.mkv";
    if (!QFile::exists(src)) {
        // Without the two -map options ffmpeg would choose the streams itself; naming both inputs
        // takes in video, sound and subtitles alike. The file is built just once and used again
        // when it is already there.
        ASSERT_TRUE(testmedia::runFfmpeg({"-i", clipWithAudio(), "-i", srt, "-map", "0", "-map", "1", "-c:v",
                                          "copy", "-c:a", "copy", "-c:s", "srt", src}));
    }
    // What happens to the text depends on the target: Matroska keeps SubRip as it is, MP4 needs
    // mov_text, AVI takes none. The last row shows that -sn drops the subtitles even where the
    // container could hold them.
    struct Case {
        const char *name;
        const char *options;
        const char *subtitleCodec; // empty: none expected
    } cases[] = {
        {"subs_copy.mkv", " -c:a ac3", "subrip"},
        {"subs_conv.mp4", " -c:a aac", "mov_text"},
        {"subs_none.avi", "", ""},
        {"subs_sn.mkv", " -c:a ac3 -sn", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Encoder enc;
        const QString out = outPath(c.name);
        ASSERT_EQ(addTask(enc, src, out, c.options), QString());
        const RunResult r = runAll(enc);
        ASSERT_EQ(r.terminates.size(), 2u);
        EXPECT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
        const QString codecs = testmedia::runFfprobe({"-v", "error", "-select_streams", "s", "-show_entries",
                                                      "stream=codec_name", "-of", "csv=p=0", out})
                                   .trimmed();
        // ffprobe prints one codec name for each subtitle stream, so with no such stream the text
        // is empty and equals the "" of the row.
        EXPECT_EQ(codecs, c.subtitleCodec);
        if (*c.subtitleCodec) {
            const QString text = testmedia::runFfprobe(
                {"-v", "error", "-select_streams", "s", "-show_packets", "-show_data", out});
            // The first cue is recognised by its text in the packet dump or by its start time;
            // either one is enough.
            EXPECT_TRUE(text.contains("Hello") || text.contains("pts_time=0.5"))
                << text.left(400).toStdString();
        }
    }
}

TEST(EncoderOutput, AWriteErrorFailsTheTaskAndTheRunGoesOn)
{
    // A file size limit makes every write past 300 kB fail, as a full disk
    // would.
    const QString src = clipWithAudio();
    Encoder enc;
    const QString big = outPath("toobig.mp4");
    const QString small = outPath("small.mp4");
    // The lowest quantiser makes the first file far larger than the limit. The second needs about
    // 100000 * 0.5 / 8 = 6250 bytes for its pictures and stays well below it.
    ASSERT_EQ(addTask(enc, src, big, " -b:v 5000k -qscale 1 -c:v mpeg4"), QString());
    ASSERT_EQ(addTask(enc, src, small, " -b:v 100k -t 0.5"), QString());
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when the limit is exceeded. Once it is ignored,
    // write() fails with EFBIG instead, and the "too large" in the message comes from that error.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back
    // afterwards without special rights. The limit holds for the whole process and thus for the
    // encoder's threads too.
    lim.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const RunResult r = runAll(enc);
    // Put back before the first check, since a failing ASSERT would leave the test and pass the
    // limit on to the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(r.terminates.size(), 3u);
    EXPECT_TRUE(r.terminates[0].Failed);
    EXPECT_TRUE(r.terminates[0].Message.contains("Cannot write")
                && r.terminates[0].Message.contains("too large"))
        << r.terminates[0].Message.toStdString();
    EXPECT_FALSE(QFile::exists(big));
    EXPECT_TRUE(r.terminates[1].Finished) << r.terminates[1].Message.toStdString();
    EXPECT_NEAR(probe(small).duration, 0.5, 0.1);
}

// A copy asked for where the muxer cannot tell whether it holds the codec
// (the MPEG program-stream muxers keep no codec list) is encoded instead, with
// the target's codecs or the container's own; never an MPEG-4 "VCD".
struct CopyCase {
    // Also the name of the output file, with ".mpg" added, and of the test itself.
    const char *name;
    const char *options;
    // The codecs expected after encoding; a stream that was copied after all would show up as
    // mpeg4 or mp3.
    const char *video, *audio;
    int width, height;
};

// Makes GoogleTest print the row's name in a failure instead of its raw bytes.
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class EncoderCopy : public ::testing::TestWithParam<CopyCase> {};

// The source holds MPEG-4 and MP3 at 320x240. With a -target, the codecs and the picture size are
// those of the disc format; the row without one gets the container's own codecs and keeps the size
// of the clip.
TEST_P(EncoderCopy, UnknownCopyIsEncoded)
{
    const CopyCase &c = GetParam();
    const QString src =
        testmedia::makeClip("mpeg4mp3.avi", 1, 320, 240, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    Encoder enc;
    const QString out = outPath(QString::fromLatin1(c.name) + ".mpg");
    ASSERT_EQ(addTask(enc, src, out, QString::fromLatin1(c.options)), QString());
    const RunResult r = runAll(enc);
    ASSERT_FALSE(r.terminates.empty());
    ASSERT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
    const Probe p = probe(out);
    EXPECT_EQ(p.vcodec, QString::fromLatin1(c.video));
    EXPECT_EQ(p.acodec, QString::fromLatin1(c.audio));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
}

// The last argument names each test after its row. GoogleTest allows just letters, digits and
// underscores there, so the names in the rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(
    Copies, EncoderCopy,
    ::testing::Values(CopyCase{"vcd", " -target ntsc-vcd -c:v copy -c:a copy", "mpeg1video", "mp2", 352, 240},
                      CopyCase{"dvd", " -target pal-dvd -c:a copy -c:v copy", "mpeg2video", "ac3", 720, 576},
                      CopyCase{"mpg", " -c:v copy -c:a copy", "mpeg1video", "mp2", 320, 240}),
    [](const auto &info) { return std::string(info.param.name); });

// Broadcast recordings change their sound at programme boundaries: two TS
// segments joined byte for byte, the second in another layout or rate. The
// sound of both is kept, resampled to the output's format.
struct AudioChangeCase {
    // Part of the names of the segments, the joined source and the output, so the cases do not
    // overwrite each other's files.
    const char *name;
    QStringList first, second; // audio arguments of each segment
    const char *options;
};

void PrintTo(const AudioChangeCase &c, std::ostream *os) { *os << c.name; }

class EncoderAudioChange : public ::testing::TestWithParam<AudioChangeCase> {};

TEST_P(EncoderAudioChange, SoundOfEverySegmentIsKept)
{
    const AudioChangeCase &c = GetParam();
    QByteArray joined;
    for (int part = 0; part < 2; ++part) {
        const QString seg =
            testmedia::tempDir() + QStringLiteral("/%1_%2.ts").arg(QString::fromLatin1(c.name)).arg(part);
        // Small test pictures and a 440 Hz tone, two seconds each; only the sound arguments differ
        // between the two parts.
        QStringList args{"-f",   "lavfi",     "-i", "testsrc=s=64x48:r=25:d=2",
                         "-f",   "lavfi",     "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                         "-c:v", "mpeg2video"};
        args += part == 0 ? c.first : c.second;
        // The second segment starts at 2 s on the clock, so the timestamps run on across the join.
        // With no offset they would jump back to the beginning there.
        args << "-output_ts_offset" << QString::number(2 * part) << "-f"
             << "mpegts" << seg;
        ASSERT_TRUE(testmedia::runFfmpeg(args));
        QFile f(seg);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A transport stream is a row of fixed-size packets with no header for the whole file, so
        // two of them set end to end are again a readable stream.
        joined += f.readAll();
    }
    const QString src = testmedia::tempDir() + QStringLiteral("/%1.ts").arg(QString::fromLatin1(c.name));
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(joined), joined.size());
    }

    Encoder enc;
    const QString out = outPath(QString::fromLatin1(c.name) + ".mkv");
    ASSERT_EQ(addTask(enc, src, out, QString::fromLatin1(c.options)), QString());
    const RunResult r = runAll(enc);
    ASSERT_FALSE(r.terminates.empty());
    ASSERT_TRUE(r.terminates[0].Finished) << r.terminates[0].Message.toStdString();
    ASSERT_FALSE(r.terminates[0].Failed) << r.terminates[0].Message.toStdString();

    // The oracle: the first and last audio packet of the output.
    const QStringList packets =
        testmedia::runFfprobe({"-v", "error", "-select_streams", "a:0", "-show_entries",
                               "packet=pts_time,duration_time", "-of", "csv=p=0", out})
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(packets.size(), 2);
    // Each line is "time,duration" for one packet. The end of the sound is the start of the last
    // packet plus its length.
    const double first = packets.first().section(',', 0, 0).toDouble();
    const double end =
        packets.last().section(',', 0, 0).toDouble() + packets.last().section(',', 1, 1).toDouble();
    // Two segments of 2 s make 4 s. If the sound broke off at the change, the span would be near
    // 2. The check below adds that it also starts with the file.
    EXPECT_NEAR(end - first, 4.0, 0.15);
    EXPECT_LT(first, 0.1);
}

// One change of layout at the same rate, from six channels to two, and one change of rate with the
// same codec, from 48000 to 44100.
INSTANTIATE_TEST_SUITE_P(Changes, EncoderAudioChange,
                         ::testing::Values(AudioChangeCase{"ac3_51_to_20",
                                                           {"-c:a", "ac3", "-ac", "6"},
                                                           {"-c:a", "ac3", "-ac", "2"},
                                                           " -c:v mpeg4 -c:a ac3"},
                                           AudioChangeCase{"mp2_48k_to_44k",
                                                           {"-c:a", "mp2", "-ar", "48000"},
                                                           {"-c:a", "mp2", "-ar", "44100"},
                                                           " -c:v mpeg4 -c:a mp2"}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {
// Thread ids of this process.
std::set<int> processThreads()
{
    // Linux keeps one folder per thread here, named after its id. The list is a snapshot: a thread
    // may start or end right after it was taken.
    std::set<int> ids;
    for (const QString &name :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}
// Nice value of a thread of this process, from its stat line (field 19).
int threadNice(int tid)
{
    // -100 lies outside the range of nice values, -20 to 19, so a thread that ended before it
    // could be read cannot pass for a real value.
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray line = f.readAll();
    // The second field is the thread's name in brackets and may itself hold spaces or brackets, so
    // the line is split after the last ')'. The first piece is then field 3 of the line, which
    // puts field 19 at index 16.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields[16].toInt() : -100; // field 19 of the line
}
} // namespace

TEST(EncoderControl, EveryThreadOfTheTaskCarriesThePriority)
{
    // Frame-threaded H.264 decoding and x264 with threads of its own: the
    // codecs start their threads while being opened, during set-up.
    const std::set<int> before = processThreads();
    Encoder enc;
    // Set before addTask: the codecs start their threads there, and on Linux a new thread takes
    // its nice value from the one that creates it.
    enc.setThreadPriority(1); // "Lowest": nice 10
    std::mutex mutex;
    std::map<int, int> seen; // thread id -> nice value, threads the run started
    enc.setVideoInputHook([&](int, QImage &, qint64 timeUs) {
        // Waits for the sixth picture, at 5 * 40000 microseconds, to give the threads of decoder
        // and encoder time to be running. The check on `seen` then lets a single look be enough
        // for the whole run.
        if (timeUs < 200000)
            return;
        std::lock_guard lock(mutex);
        if (!seen.empty())
            return;
        for (int tid : processThreads())
            if (!before.count(tid))
                seen[tid] = threadNice(tid);
    });
    ASSERT_EQ(addTask(enc, clipWithAudio(), outPath("nice.mp4"),
                      " -t 1 -c:v libx264 -preset ultrafast -threads 2", true),
              QString());
    ASSERT_TRUE(runAll(enc).terminates.at(0).Finished);
    // Without a minimum the loop below would pass on an empty list, for instance if the hook had
    // never been called.
    ASSERT_GE(seen.size(), 5u) << "worker, hook, conversion, encoding and the codecs' threads";
    for (const auto &[tid, nice] : seen)
        EXPECT_EQ(nice, 10) << "thread " << tid;
}

TEST(EncoderControl, ThreadPriorityReachesTheWorkerThreads)
{
    // "Idle" (0) lowers the worker threads to nice 19; the caller's thread
    // keeps its own.
    const int before = getpriority(PRIO_PROCESS, 0);
    Encoder enc;
    enc.setThreadPriority(0);
    // Starts at a value no thread can have, so the test also fails when the hook is never called.
    std::atomic<int> seen{-100};
    enc.setVideoInputHook(
        [&](int, QImage &, qint64) { seen = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); });
    ASSERT_EQ(addTask(enc, clipVideoOnly(), outPath("idle.mp4"), " -t 0.2", true), QString());
    ASSERT_TRUE(runAll(enc).terminates.at(0).Finished);
    EXPECT_EQ(seen.load(), 19);
    // The caller must keep its value: without special rights a lowered priority cannot normally be
    // raised again, so a change here would last for the rest of the process.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}
