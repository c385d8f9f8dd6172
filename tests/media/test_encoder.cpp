// The batch encoder end to end: small generated clips converted through
// media::Encoder and checked with ffprobe/ffmpeg as independent oracles.
#include "media/Encoder.h"

#include "TestMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using media::Encoder;
using media::TInputOptions;
using media::TOutputOptions;
using media::TTerminateInfo;

namespace {

QString clipWithAudio()
{
    return testmedia::makeClip("av.mp4", 2, 320, 240, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
}

QString clipVideoOnly()
{
    return testmedia::makeClip("v.avi", 2, 320, 240, false, {"-c:v", "mpeg4"});
}

QString outPath(const QString &name)
{
    const QString p = testmedia::tempDir() + "/out/" + name;
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::remove(p);
    return p;
}

struct RunResult {
    std::vector<TTerminateInfo> terminates;
    int progressEvents = 0;
};

// Runs every queued task and waits (with an event loop) for the end.
RunResult runAll(Encoder &enc, int timeoutMs = 120000)
{
    RunResult r;
    QEventLoop loop;
    QObject::connect(&enc, &Encoder::OnTerminate, &loop, [&](const TTerminateInfo &info) {
        r.terminates.push_back(info);
        if (info.TaskIndex < 0)
            loop.quit();
    });
    QObject::connect(&enc, &Encoder::OnProgress, &loop, [&](int, qint64, qint64) { ++r.progressEvents; });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!enc.StartTask(1))
        return r;
    loop.exec();
    enc.Stop(true);
    return r;
}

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
    const QString json = testmedia::runFfprobe({"-print_format", "json", "-show_format", "-show_streams", path});
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    p.format = root["format"].toObject()["format_name"].toString();
    p.duration = root["format"].toObject()["duration"].toString("-1").toDouble();
    for (const auto &v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        ++p.streams;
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
    out.VideoInputHook = hook;
    if (enc.SetOutput(t, output, out) < 0)
        return "SetOutput: " + enc.LastErrorText();
    return {};
}

} // namespace

TEST(EncoderRun, ConvertsToMp4)
{
    const QString src = clipWithAudio();
    ASSERT_FALSE(src.isEmpty());
    Encoder enc;
    const QString out = outPath("plain.mp4");
    ASSERT_EQ(addTask(enc, src, out, " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a aac -astrict experimental"), QString());
    const RunResult r = runAll(enc);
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
}
