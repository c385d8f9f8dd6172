// stampel-cli options, render and convert as a user runs them: exit status,
// what goes to standard output and error, and the files left behind.
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

struct Cli : ::testing::Test {
    QTemporaryDir home;
    QString templatePath;
    QString clip;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        clip = testmedia::makeClip(QStringLiteral("cli.avi"), 2, 320, 240, true,
                                   {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        ASSERT_FALSE(clip.isEmpty());
        QImage green(100, 80, QImage::Format_RGB32);
        green.fill(qRgb(0, 255, 0));
        ASSERT_TRUE(green.save(home.filePath(QStringLiteral("green.png"))));
        templatePath = writeTemplate(R"j({"version": 1, "layers": [
            {"kind": "text", "Lines": ["cli"], "PosX": 60, "PosY": 90, "Color": "#FF00FF"},
            {"kind": "image", "FileName": "green.png", "PosX": 0, "PosY": 0}],
            "effects": {"Brightness": 0},
            "output": {"Format": ".mp4", "Destination": "Original Folder(s)"}})j");
    }

    QString writeTemplate(const QByteArray &json, const QString &name = QStringLiteral("t.json"))
    {
        QFile f(home.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
        return f.fileName();
    }

    struct Result {
        int status = -1;
        QString out, err;
    };

    // Off for a run as a service, cron or ssh would start it.
    bool runtimeFolder = true;

    QProcess *start(QProcess &p, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("STAMPEL_MEDIA_LOG"));
        if (runtimeFolder)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        p.setProcessEnvironment(env);
        // A group of its own, as a service manager or a shell's job gets:
        // a signal to the group reaches its task children too.
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(qEnvironmentVariable("STAMPEL_BIN_DIR") + QStringLiteral("/stampel-cli"), args);
        EXPECT_TRUE(p.waitForStarted());
        return &p;
    }

    Result run(const QStringList &args)
    {
        QProcess p;
        start(p, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(Cli, OptionsPrintsNameOptionsAndHookAndCreatesNothing)
{
    QTemporaryDir src;
    const QString input = src.filePath(QStringLiteral("in.avi"));
    ASSERT_TRUE(QFile::copy(clip, input));
    const Result r = run({"options", templatePath, input});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 3) << r.out.toStdString();
    EXPECT_EQ(lines[0], src.filePath(QStringLiteral("in_(new).mp4")));
    EXPECT_TRUE(lines[1].startsWith(' ') && lines[1].contains(QLatin1String("-c:a aac")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("hook on"));
    EXPECT_EQ(QDir(src.path()).entryList(QDir::Files), QStringList{"in.avi"});

    const QString plain = writeTemplate(R"j({"output": {"Format": ".avi"}})j", QStringLiteral("plain.json"));
    const Result copy = run({"options", plain, input});
    EXPECT_TRUE(copy.out.contains(QLatin1String("-c:a copy -c:v copy\nhook off"))) << copy.out.toStdString();
}

TEST_F(Cli, UsageAndTemplateErrors)
{
    const QString bad =
        writeTemplate(R"j({"layers": [{"kind": "text", "Lines": ["x"], "Opacity": 999}]})j", "bad.json");
    const QString newer = writeTemplate(R"j({"version": 2, "stickers": []})j", "newer.json");
    struct Case {
        QStringList args;
        int status;
        const char *errContains;
    } const cases[] = {
        {{"options", bad, clip}, 2, "layers[0].Opacity"},
        {{"convert", writeTemplate(R"j({"layers": [{"kind": "text", "Lines": ["x"], "Anchor": "Middle"}]})j",
                                   "anchor.json"),
          clip},
         2,
         "layers[0].Anchor: \"Middle\" is not one of TopLeft"},
        {{"preview", writeTemplate(R"j({"layers": [{"kind": "text", "Lines": ["x"], "Fit": "Tall"}]})j", "fit.json"),
          clip, "--at", "1", "--out", home.filePath("f.png")},
         2,
         "layers[0].Fit: \"Tall\" is not one of ShortSide, Width, Off"},
        {{"render", newer, "--input", clip, "--at", "1", "--out", home.filePath("n.png")},
         2,
         "newer.json: This template is version 2; this Stampel reads version 1 and older."},
        {{"convert", newer, clip}, 2, "This template is version 2; this Stampel reads version 1 and older."},
        {{"options", templatePath}, 2, "usage: stampel-cli options"},
        {{"options", templatePath, home.filePath("missing.avi")}, 1, "not recognised"},
        {{"render", templatePath, "--input", clip, "--at", "-1", "--out", home.filePath("x.png")},
         2,
         "usage"},
        {{"convert", templatePath}, 2, "usage"},
        {{"convert", templatePath, clip, "--out-dir", home.filePath("nowhere")},
         2,
         "nowhere: no such folder to write the outputs into"},
        {{"convert", home.filePath("none.json"), clip}, 2, "none.json"},
    };
    // A template too large to be one names its path once.
    {
        QFile big(home.filePath(QStringLiteral("big.json")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(17 * 1024 * 1024, ' '));
    }
    const Result tooLarge = run({"render", home.filePath("big.json"), "--input", clip, "--at", "1", "--out",
                                 home.filePath("b.png")});
    EXPECT_EQ(tooLarge.status, 2);
    EXPECT_EQ(tooLarge.err.count(QStringLiteral("big.json")), 1) << tooLarge.err.toStdString();
    for (const Case &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.errContains))) << r.err.toStdString();
    }
    for (const char *command : {"options", "render", "preview", "convert"}) {
        const Result r = run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains(QLatin1String("example:"))) << command;
    }
    // The program's help describes the template: its version and the output
    // settings by name.
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"\"version\": 1", "Format", "FrameSize", "VBR", "Subtitles", "Destination"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word << "\n" << help.out.toStdString();
}

TEST_F(Cli, RenderDrawsTheWatermark)
{
    const QString png = home.filePath(QStringLiteral("shot.png"));
    const Result r = run({"render", templatePath, "--input", clip, "--at", "1", "--out", png});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage shot(png);
    ASSERT_EQ(shot.size(), QSize(320, 240));
    const QRgb px = shot.pixel(50, 40);
    EXPECT_TRUE(qRed(px) <= 2 && qGreen(px) >= 253 && qBlue(px) <= 2) << std::hex << px;
}

TEST_F(Cli, PreviewPutsEveryFileOnOneSheetInOrderAndFlagsCutAndHiddenLayers)
{
    QTemporaryDir clips;
    const QString wide = clips.filePath(QStringLiteral("wide.mp4"));
    const QString tall = clips.filePath(QStringLiteral("tall.mp4"));
    ASSERT_TRUE(QFile::copy(testmedia::makeClip(QStringLiteral("wide.mp4"), 1, 320, 180, false), wide));
    ASSERT_TRUE(QFile::copy(testmedia::makeClip(QStringLiteral("tall.mp4"), 1, 180, 320, false), tall));
    const QString fits = writeTemplate(R"j({"layers": [
        {"kind": "text", "Lines": ["{basename} {index}/{count}"], "Anchor": "TopLeft", "Margin": 3,
         "Fit": "ShortSide", "FitPercent": 10},
        {"kind": "image", "FileName": "green.png", "Anchor": "BottomRight", "Margin": 5,
         "Fit": "ShortSide", "FitPercent": 10}]})j",
                                       QStringLiteral("fits.json"));
    const QString sheet = home.filePath(QStringLiteral("sheet.png"));
    const Result good = run({"preview", fits, wide, tall, "--at", "0.5", "--out", sheet});
    ASSERT_EQ(good.status, 0) << good.err.toStdString();
    EXPECT_EQ(good.out, QStringLiteral("wide.mp4: ok\ntall.mp4: ok\n"));
    const QImage picture(sheet);
    // Two tiles of 320 x 180 side by side, 12 px apart: the portrait clip,
    // second, is fitted between black bars, the landscape one fills its box.
    ASSERT_EQ(picture.width(), 12 + 2 * (320 + 12)) << picture.width();
    EXPECT_NE(picture.pixel(12 + 2, 12 + 90) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.pixel(12 + 332 + 2, 12 + 90) & 0xFFFFFF, 0u);
    EXPECT_NE(picture.pixel(12 + 332 + 160, 12 + 90) & 0xFFFFFF, 0u);

    // The name at 95 % of the width reaches past the edge; the logo keyed
    // from 5 s does not show at 0.5 s.
    const QString off = writeTemplate(R"j({"layers": [
        {"kind": "text", "Lines": ["{filename}"], "PosX": 95, "PosY": 50},
        {"kind": "image", "FileName": "green.png", "keys": [{"KeyTime": 5000000}]}]})j",
                                      QStringLiteral("off.json"));
    const Result flagged = run({"preview", off, wide, "--at", "0.5", "--out", sheet});
    EXPECT_EQ(flagged.status, 0) << flagged.err.toStdString();
    EXPECT_EQ(flagged.out, QStringLiteral("wide.mp4: Cut by the edge: Layer 1 (text); "
                                          "Not shown at this time: Layer 2 (picture)\n"));
    const QRgb mark = QImage(sheet).pixel(12 + 3, 12 + 3);
    EXPECT_GT(qRed(mark), 200);
    EXPECT_LT(qGreen(mark), 100);

    const Result unreadable = run({"preview", fits, home.filePath("none.mp4"), "--at", "1", "--out", sheet});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(run({"preview", fits, wide, "--out", sheet}).status, 2);
}

TEST_F(Cli, ConvertGoesOnPastABrokenFileAndNeverOverwrites)
{
    QTemporaryDir outDir;
    const QString broken = home.filePath(QStringLiteral("broken.avi"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, '\x42'));
    }
    const QString silent = testmedia::makeClip(QStringLiteral("cli-silent.mp4"), 2, 320, 240, false);
    const Result r = run({"convert", templatePath, clip, broken, silent, "--out-dir", outDir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(broken)) << r.err.toStdString();
    const QStringList written{outDir.filePath("cli_(new).mp4"), outDir.filePath("cli-silent_(new).mp4")};
    EXPECT_EQ(r.out.trimmed().split('\n'), written) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("total 100 %"))) << r.err.toStdString();

    // A folder stands for the videos inside it; other files are not taken.
    QTemporaryDir inDir;
    ASSERT_TRUE(QFile::copy(clip, inDir.filePath(QStringLiteral("cli.avi"))));
    QFile notes(inDir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const Result again = run({"convert", templatePath, inDir.path(), "--out-dir", outDir.path()});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.trimmed(), outDir.filePath("cli_(new_1).mp4"));
}

// Each video converts in a child process: one whose conversion crashes is
// named with the signal, and the videos around it are converted.
TEST_F(Cli, ACrashWhileConvertingOneVideoFailsOnlyThatVideo)
{
    QTemporaryDir src, outDir;
    QStringList inputs;
    for (const char *name : {"k1.avi", "k2.avi", "k3.avi"}) {
        inputs << src.filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(clip, inputs.last()));
    }
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_CRASH_AT", "k2.avi");
    const Result r =
        run(QStringList{"convert", templatePath} + inputs + QStringList{"--out-dir", outDir.path()});
    qunsetenv("STAMPEL_TEST_CRASH_AT");
    qunsetenv("STAMPEL_TESTING");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, outDir.filePath("k1_(new).mp4") + "\n" + outDir.filePath("k3_(new).mp4") + "\n");
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("stampel-cli: %1: The conversion of k2.avi stopped unexpectedly "
                                      "(signal 11).\n")
                           .arg(inputs[1])))
        << r.err.toStdString();
    // Each video left its result file, the crashed one with the reason.
    EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".k1.avi.stampel-result", ".k2.avi.stampel-result", ".k3.avi.stampel-result",
                           "k1_(new).mp4", "k3_(new).mp4"}));
    QFile crashed(outDir.filePath(".k2.avi.stampel-result"));
    ASSERT_TRUE(crashed.open(QIODevice::ReadOnly));
    const QByteArray result = crashed.readAll();
    EXPECT_TRUE(result.contains("\"result\": \"failed\"") && result.contains("stopped unexpectedly (signal 11)"))
        << result.toStdString();
}

TEST_F(Cli, ProgressShortensWithAnEllipsisAndAFailedVideoNeverReachesAHundred)
{
    // A folder deep enough that the progress line must shorten it: the
    // name stays, the middle gives way to "…" (never a real-looking "..").
    QTemporaryDir root;
    const QString deep = root.filePath(QStringLiteral("archive-2026/holiday-videos/converted-for-web/day-one"));
    ASSERT_TRUE(QDir().mkpath(deep));
    QTemporaryDir outDir;
    const QString one = root.filePath(QStringLiteral("one.avi"));
    const QString two = root.filePath(QStringLiteral("two.avi"));
    ASSERT_TRUE(QFile::copy(clip, one));
    ASSERT_TRUE(QFile::copy(clip, two));
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_CRASH_AT", "two.avi");
    const Result r = run({"convert", templatePath, one, two, "--out-dir", deep});
    qunsetenv("STAMPEL_TEST_CRASH_AT");
    qunsetenv("STAMPEL_TESTING");
    EXPECT_EQ(r.status, 1);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    bool shortened = false;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("Current Clip")))
            continue;
        EXPECT_FALSE(line.contains(QLatin1String("/../"))) << line.toStdString();
        shortened = shortened || line.contains(QStringLiteral("\u2026/one_(new).mp4"));
        // The failed second video: its gauges never say it is done.
        EXPECT_FALSE(line.startsWith(QLatin1String("Current Clip [2/2]")) && line.contains(QLatin1String(" 100 %")))
            << line.toStdString();
    }
    EXPECT_TRUE(shortened) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("The conversion of two.avi stopped unexpectedly"))) << r.err.toStdString();
}

TEST_F(Cli, KeepOriginalFrameRateKeepsEveryPictureOfAPhoneClip)
{
    // 30 fps, the rate of nearly every phone: all 90 pictures of 3 s arrive.
    const QString phone = testmedia::makeClip(QStringLiteral("cli-phone30.mp4"), 3, 320, 240, true, {}, 30);
    ASSERT_FALSE(phone.isEmpty());
    QTemporaryDir outDir;
    const Result r = run({"convert", templatePath, phone, "--out-dir", outDir.path()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString frames = testmedia::runFfprobe({"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                  "-show_entries", "stream=nb_read_frames,r_frame_rate", "-of",
                                                  "csv=p=0", outDir.filePath("cli-phone30_(new).mp4")});
    EXPECT_EQ(frames.trimmed(), QStringLiteral("30/1,90"));
}

TEST_F(Cli, AVideoConvertedOnlyInPartIsNamedAndFails)
{
    // A download cut at 40 %: its header still says 4 s, its pictures end
    // after about 1.6 s. The file is kept under a name that says so, the
    // note says how far it got, and the run does not count as a success.
    const QString whole = testmedia::makeClip(QStringLiteral("cli-whole.mp4"), 4, 320, 240, true,
                                              {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"});
    ASSERT_FALSE(whole.isEmpty());
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString cut = home.filePath(QStringLiteral("cut.mp4"));
    QFile outFile(cut);
    ASSERT_TRUE(outFile.open(QIODevice::WriteOnly));
    outFile.write(in.read(in.size() * 4 / 10));
    outFile.close();
    QTemporaryDir outDir;
    const Result r = run({"convert", templatePath, cut, "--out-dir", outDir.path()});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, outDir.filePath("cut_(new)-incomplete.mp4") + "\n");
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("converted 00:00:0[12] of 00:00:04"))))
        << r.err.toStdString();
    EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".cut.mp4.stampel-result", "cut_(new)-incomplete.mp4"}));
    QFile result(outDir.filePath(".cut.mp4.stampel-result"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.readAll().contains("\"result\": \"partial\""));
}

// The test switches of a task child are refused outside a test's process: a
// stray variable in a user's environment converts as if it were not there.
TEST_F(Cli, TheTestSwitchesOfATaskDoNothingOutsideTests)
{
    QTemporaryDir src, outDir;
    const QString input = src.filePath(QStringLiteral("k2.avi"));
    ASSERT_TRUE(QFile::copy(clip, input));
    qunsetenv("STAMPEL_TESTING");
    qputenv("STAMPEL_TEST_CRASH_AT", "k2.avi");
    const Result r = run({"convert", templatePath, input, "--out-dir", outDir.path()});
    qunsetenv("STAMPEL_TEST_CRASH_AT");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, outDir.filePath("k2_(new).mp4") + "\n");
    EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".k2.avi.stampel-result", "k2_(new).mp4"}));
}

TEST_F(Cli, ConvertNamesTheDecodingErrorsOfAFinishedFile)
{
    // Spoilt payload in the middle of a transport stream: the file converts,
    // and the count of skipped decoding errors is said on standard error.
    const QString clean =
        testmedia::makeClip(QStringLiteral("cli-damaged.ts"), 2, 320, 240, false, {"-c:v", "mpeg2video"});
    ASSERT_FALSE(clean.isEmpty());
    const QString damaged = home.filePath(QStringLiteral("damaged.ts"));
    ASSERT_TRUE(testmedia::spoilMiddle(clean, damaged));
    QTemporaryDir outDir;
    const Result r = run({"convert", templatePath, damaged, "--out-dir", outDir.path()});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), outDir.filePath("damaged_(new).mp4"));
    EXPECT_TRUE(
        r.err.contains(QRegularExpression(QStringLiteral("damaged\\.ts: .*[1-9][0-9]* decoding error"))))
        << r.err.toStdString();
}

// Sends `sig` to the child while it runs. Never with a pid of 0: that would
// signal this whole process group (the test runner among it).
bool signalChild(QProcess &p, int sig)
{
    const qint64 pid = p.processId();
    if (p.state() != QProcess::Running || pid <= 0)
        return false;
    return ::kill(pid_t(pid), sig) == 0;
}

TEST_F(Cli, CtrlCOrSigtermStopsAndNamesTheUnfinishedFile)
{
    // Ctrl-C reaches the whole group of a terminal's job, and a service
    // manager's stop (or kill -TERM -- -PID) sends SIGTERM to the group: the
    // task children leave the stop to the program, which keeps the file.
    const struct {
        int sig;
        bool group;
    } cases[] = {{SIGINT, false}, {SIGINT, true}, {SIGTERM, false}, {SIGTERM, true}};
    const QString longer = testmedia::makeClip(QStringLiteral("cli-long.mp4"), 12, 480, 360, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.sig << (c.group ? " to the group" : ""));
        QTemporaryDir outDir;
        QProcess p;
        start(p, {"convert", templatePath, longer, "--out-dir", outDir.path()});
        QString err;
        while (!err.contains(QLatin1String("cli-long_(new).mp4")) && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        const qint64 pid = p.processId();
        ASSERT_TRUE(p.state() == QProcess::Running && pid > 0) << "ended before the signal: " << err.toStdString();
        ASSERT_EQ(::kill(c.group ? -pid_t(pid) : pid_t(pid), c.sig), 0);
        ASSERT_TRUE(p.waitForFinished(60000));
        err += QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString kept = outDir.filePath("cli-long_(new)-incomplete.mp4");
        EXPECT_TRUE(err.contains(QStringLiteral("stopped; %1 was left unfinished").arg(kept))) << err.toStdString();
        EXPECT_GT(QFileInfo(kept).size(), 0);
        // The sound ends where the pictures end (within an audio frame or
        // two), not seconds after the last picture.
        const QStringList ends = testmedia::runFfprobe({"-v", "error", "-show_entries", "stream=codec_type,duration",
                                                        "-of", "csv=p=0", kept})
                                     .split('\n', Qt::SkipEmptyParts);
        double videoEnd = -1, audioEnd = -1;
        for (const QString &line : ends) {
            if (line.startsWith(QLatin1String("video,")))
                videoEnd = line.section(',', 1).toDouble();
            else if (line.startsWith(QLatin1String("audio,")))
                audioEnd = line.section(',', 1).toDouble();
        }
        EXPECT_GT(videoEnd, 0) << ends.join(' ').toStdString();
        EXPECT_LT(audioEnd - videoEnd, 0.25) << ends.join(' ').toStdString();
        // The stop line is the last word: no progress (least of all "100 %") after it.
        const QString afterStop = err.mid(err.indexOf(QLatin1String("stopped; ")));
        EXPECT_FALSE(afterStop.contains(QLatin1String(" %  total"))) << err.toStdString();
    }
}

// The progress line that names the output shows the run is converting.
void waitForProgress(QProcess &p, QString &err, const QString &name)
{
    while (!err.contains(name) && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += QString::fromUtf8(p.readAllStandardError());
    }
}

// A second Ctrl-C ends the program at once, and what it leaves is honest:
// the file it names exists, and a file under the final name plays.
TEST_F(Cli, ASecondCtrlCEndsAtOnceAndNamesTheFile)
{
    const QString longer = testmedia::makeClip(QStringLiteral("cli-long.mp4"), 12, 480, 360, true);
    QTemporaryDir outDir;
    // A stopped file is named as one.
    const QString final = outDir.filePath("cli-long_(new)-incomplete.mp4");
    QProcess p;
    start(p, {"convert", templatePath, longer, "--out-dir", outDir.path()});
    QString err;
    waitForProgress(p, err, QStringLiteral("cli-long_(new).mp4"));
    ASSERT_TRUE(signalChild(p, SIGINT)) << "ended before the signal: " << err.toStdString();
    waitForProgress(p, err, QStringLiteral("stopped; "));
    // The first stop may be over already; then there is nobody to signal,
    // and nothing to wait for.
    signalChild(p, SIGINT);
    if (p.state() != QProcess::NotRunning) {
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    err += QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(err.contains(QStringLiteral("stopped; %1 was left unfinished").arg(final)))
        << err.toStdString();
    if (p.exitCode() == 130) {
        // Ended by the second signal: the last line names what is left.
        const QRegularExpression named(
            QStringLiteral("stampel-cli: (?:ended at once; )?(.*) was left unfinished\n$"));
        const auto m = named.match(err);
        ASSERT_TRUE(m.hasMatch()) << err.toStdString();
        // The task's process is ended before the words are chosen, so the
        // file they name is there, whichever name it had by then.
        const QString left = m.captured(1);
        EXPECT_TRUE(QFile::exists(left)) << left.toStdString();
    } else {
        EXPECT_EQ(p.exitCode(), 1); // the first stop was over before the second signal
    }
    if (QFile::exists(final)) {
        EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", final, "-f", "null", "-"}));
    }
    EXPECT_FALSE(QFile::exists(outDir.filePath("cli-long_(new).mp4")));
}

// Killed outright, the run leaves no file under a final name; its working
// file is named by the next run, which writes beside it and leaves it alone.
TEST_F(Cli, AKilledRunLeavesNoFileUnderAFinalName)
{
    const QString longer = testmedia::makeClip(QStringLiteral("cli-long.mp4"), 12, 480, 360, true);
    QTemporaryDir outDir;
    QProcess p;
    start(p, {"convert", templatePath, longer, "--out-dir", outDir.path()});
    QString err;
    waitForProgress(p, err, QStringLiteral("cli-long_(new).mp4"));
    ASSERT_TRUE(signalChild(p, SIGKILL)) << "ended before the signal: " << err.toStdString();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString partial = outDir.filePath(".cli-long_(new).mp4.stampel-partial");
    EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{".cli-long_(new).mp4.stampel-partial"});
    const qint64 size = QFileInfo(partial).size();

    const Result again = run({"convert", templatePath, clip, longer, "--out-dir", outDir.path()});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(
        again.err.contains(partial + QStringLiteral(": an unfinished output left by a run that was killed")))
        << again.err.toStdString();
    EXPECT_EQ(again.out,
              outDir.filePath("cli_(new).mp4") + "\n" + outDir.filePath("cli-long_(new_1).mp4") + "\n");
    EXPECT_EQ(QFileInfo(partial).size(), size);
}

} // namespace

TEST_F(Cli, StandardErrorHoldsOnlyTheToolsOwnLinesUnlessVerbose)
{
    // Started as a service would start it: no runtime folder. The libraries'
    // own complaints about a damaged stream are kept back, and shown with
    // --verbose.
    runtimeFolder = false;
    const QString clean =
        testmedia::makeClip(QStringLiteral("cli-damaged.ts"), 2, 320, 240, false, {"-c:v", "mpeg2video"});
    ASSERT_FALSE(clean.isEmpty());
    const QString damaged = home.filePath(QStringLiteral("noisy.ts"));
    ASSERT_TRUE(testmedia::spoilMiddle(clean, damaged));
    const QString png = home.filePath(QStringLiteral("shot.png"));

    Result r = run({"render", templatePath, "--input", damaged, "--at", "1", "--out", png});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, QString());

    QTemporaryDir outDir;
    r = run({"convert", templatePath, clip, "--out-dir", outDir.path()});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    for (const QString &line : r.err.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QLatin1String("Current Clip"))) << line.toStdString();

    r = run({"--verbose", "render", templatePath, "--input", damaged, "--at", "1", "--out", png});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains(QLatin1String("media: ["))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("XDG_RUNTIME_DIR"))) << r.err.toStdString();
}
