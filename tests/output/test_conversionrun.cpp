// The conversion run: progress arithmetic, set-up failures with their exact
// messages, and real runs over small generated clips (silent track, the
// watermark hook, failures that let the run go on, after-done actions, the
// run's own copy of the design), in this process and with each task in a
// child process (a crash there fails only its task).
#include "output/ConversionRun.h"
#include "output/DesignCheck.h"
#include "output/TaskForkServer.h"
#include "output/TaskOrder.h"
#include "output/TaskProcess.h"
#include "media/ExclusiveOutput.h"

#include "workspace/ProbeVideoFile.h"
#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"
#include "TestMedia.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>

using namespace output;

namespace {

using testsupport::waitUntil;
using testsupport::waitUntilSteady;

TEST(RunArithmetic, Percentages)
{
    struct Case {
        qint64 done, duration;
        int current;
    } const current[] = {
        {0, 0, -1},
        {5, -1, -1},
        {-10, 100, -1},
        {1, 200, 0} /* 0.5 -> 0 */,
        {3, 200, 2} /* 1.5 -> 2 */,
        {50, 100, 50},
        {150, 100, 100},
    };
    for (const Case &c : current)
        EXPECT_EQ(currentPercent(c.done, c.duration), c.current) << c.done << "/" << c.duration;

    // Three videos, the second at 50 %: round(50 / 3 + 100 / 3 x 1) = 50.
    EXPECT_EQ(totalPercent(50, 3, 1), 50);
    EXPECT_EQ(totalPercent(50, 3, 1) / 10, 5);
    EXPECT_EQ(totalPercent(100, 3, 2), 100);
    EXPECT_EQ(totalPercent(25, 2, 0), 12); // 12.5 -> 12, halves to even
    EXPECT_EQ(totalPercent(100, 1, 0), 100);

    EXPECT_EQ(remainingUs(0, 5000000, 123), -1);      // nothing done yet: no estimate
    EXPECT_EQ(remainingUs(25, 3000000, -1), 9000000); // 75 / 25 x 3 s
    EXPECT_EQ(remainingUs(100, 9000000, 777), 777);   // complete: the last estimate stays

    EXPECT_EQ(failedNameText(QStringLiteral("/o/a_Title1_b_Title2_c.mpg")), QStringLiteral("2_c.mpg"));
    EXPECT_EQ(failedNameText(QStringLiteral("/o/clip_(new).avi")), QStringLiteral("/o/clip_(new).avi"));
}

struct FakeActions : RunActions {
    QStringList calls;
    bool opens = true; // what a file manager would answer
    bool showFileInFolder(const QString &f) override
    {
        calls << QStringLiteral("show ") + f;
        return opens;
    }
    bool openFolder(const QString &f) override
    {
        calls << QStringLiteral("folder ") + f;
        return opens;
    }
    void playSound(const QString &f) override { calls << QStringLiteral("sound ") + f; }
    void quitApplication() override { calls << QStringLiteral("quit"); }
    void restartOrPowerOff(bool restart) override
    {
        calls << (restart ? QStringLiteral("restart") : QStringLiteral("poweroff"));
    }
};

workspace::TList_item probe(const QString &path)
{
    auto item = workspace::ProbeVideoFile(path);
    EXPECT_TRUE(item.has_value()) << path.toStdString();
    return item.value_or(workspace::TList_item{});
}

struct RunFixture : ::testing::Test {
    QTemporaryDir out;
    FakeActions actions;
    ConversionRun run{actions};
    Design design; // the live design the run copies at start()
    QStringList messages;
    QStringList finished;
    QStringList failed;
    bool ended = false;

    void SetUp() override
    {
        ASSERT_TRUE(out.isValid());
        OutputSettings settings(out.path());
        settings.selectText(OutputList::Format, QStringLiteral(".mp4"));
        design.output = settings;
        run.setDesign(&design);
        run.setWorkFolder(out.filePath(QStringLiteral("work")));
        run.setOutputDir(QStringLiteral("/the/output/dir"));
        QObject::connect(&run, &ConversionRun::message, [this](const QString &t, bool) { messages << t; });
        QObject::connect(&run, &ConversionRun::taskFinished,
                         [this](int, const QString &f) { finished << f; });
        QObject::connect(&run, &ConversionRun::taskFailed,
                         [this](int, const QString &f, const QString &) { failed << f; });
        QObject::connect(&run, &ConversionRun::runEnded, [this](bool) { ended = true; });
    }

    // A one-second clip STEM1.mp4 and two copies of it, STEM2.mp4 and
    // STEM3.mp4, in `folder`: three videos with names of their own. Empty
    // when they cannot be made.
    QStringList threeClips(const QString &stem, const QTemporaryDir &folder)
    {
        const QString first = testmedia::makeClip(stem + QStringLiteral("1.mp4"), 1, 160, 120, true);
        const QString second = folder.filePath(stem + QStringLiteral("2.mp4"));
        const QString third = folder.filePath(stem + QStringLiteral("3.mp4"));
        if (first.isEmpty() || !QFile::copy(first, second) || !QFile::copy(first, third))
            return {};
        return {first, second, third};
    }

    bool waitForEnd(int timeoutMs = 120000)
    {
        return waitUntil([this] { return ended; }, timeoutMs);
    }
};

// The runs below go every way: tasks in this process, each task in a child
// process of stampel-cli, and each in a fork of this process.
// The fourth way is the desktop program's: each task forked by a helper.
enum class TaskPlace { InProcess, StartedChildren, ForkedChildren, ServedChildren };

struct RunModes : RunFixture, ::testing::WithParamInterface<TaskPlace> {
    void SetUp() override
    {
        RunFixture::SetUp();
        placeTasks(run);
    }
    void placeTasks(ConversionRun &r)
    {
        if (GetParam() != TaskPlace::InProcess)
            r.setTaskProgram(QStringLiteral(STAMPEL_CLI));
        r.setForkTasksWhenAlone(GetParam() == TaskPlace::ForkedChildren);
        if (GetParam() == TaskPlace::ServedChildren) {
            helper = output::TaskForkServer::startProgram(QStringLiteral(STAMPEL_CLI));
            ASSERT_TRUE(helper && helper->alive());
            r.setTaskServer(helper);
        }
    }
    std::shared_ptr<output::TaskForkServer> helper;
    // After a start: the tasks run where this case asked for. This test
    // has a single thread whenever a task starts, so a fork is taken.
    void expectMode(const ConversionRun &r)
    {
        EXPECT_EQ(r.tasksInChildProcesses(), GetParam() != TaskPlace::InProcess);
        if (r.tasksInChildProcesses()) {
            EXPECT_EQ(r.lastTaskForked(), GetParam() == TaskPlace::ForkedChildren);
            EXPECT_EQ(r.lastTaskServed(), GetParam() == TaskPlace::ServedChildren);
        }
    }
};

TEST_F(RunFixture, SetUpFailuresKeepTheRunFromStarting)
{
    const QString good = testmedia::makeClip(QStringLiteral("good.mp4"), 1, 160, 120, true);
    ASSERT_FALSE(good.isEmpty());

    OutputSettings missing(out.filePath(QStringLiteral("no-such-folder")));
    design.output = missing;
    EXPECT_FALSE(run.start({probe(good)}));
    EXPECT_EQ(messages, QStringList{QString::fromLatin1(kNoFolderMessage)});

    // A file that was probed but is gone when the task is set up.
    messages.clear();
    design.output = OutputSettings(out.path());
    workspace::TList_item gone = probe(good);
    gone.FileName = out.filePath(QStringLiteral("vanished.mp4"));
    EXPECT_FALSE(run.start({probe(good), gone}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QLatin1String(kFileOpenError))) << messages[0].toStdString();
    EXPECT_EQ(run.encoder().TaskCount(), 0);
    EXPECT_FALSE(run.isWorking());
}

TEST_F(RunFixture, ASilentTrackThatCannotBeMadeFailsTheSetUp)
{
    // The work folder lies under a plain file: no folder for the silent
    // track can be made, and the video without audio is not converted mute.
    const QString noAudio = testmedia::makeClip(QStringLiteral("mute.mp4"), 1, 160, 120, false);
    ASSERT_FALSE(noAudio.isEmpty());
    const QString blocker = out.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    run.setWorkFolder(blocker + QStringLiteral("/work"));
    EXPECT_FALSE(run.start({probe(noAudio)}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QLatin1String(kCannotConvert))) << messages[0].toStdString();
    EXPECT_EQ(run.encoder().TaskCount(), 0);

    // On the command line the video is left out and named.
    messages.clear();
    QStringList leftOut;
    QObject::connect(&run, &ConversionRun::setUpFailed, [&](int, const QString &file, const QString &why) {
        leftOut << file + QLatin1Char(' ') + why;
    });
    run.setSkipFailedSetUp(true);
    EXPECT_FALSE(run.start({probe(noAudio)}));
    ASSERT_EQ(leftOut.size(), 1);
    EXPECT_TRUE(leftOut[0].contains(QLatin1String(kCannotConvert))) << leftOut[0].toStdString();
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*_(new)*")}).isEmpty());
}

TEST_P(RunModes, ARefusedPriorityIsSaidOnce)
{
    // "Highest" (nice -10) needs privileges: without them the run says so
    // once and goes on at normal priority; with them nothing is said.
    bool canRaise = false;
    std::thread([&] { canRaise = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -10) == 0; }).join();
    const QString clip = testmedia::makeClip(QStringLiteral("prio.mp4"), 1, 160, 120, true);
    ASSERT_FALSE(clip.isEmpty());
    run.setPreferences(2, 5, false, QString());
    ASSERT_TRUE(run.start({probe(clip), probe(clip)})) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(messages.count(QLatin1String(kPriorityRefused)), canRaise ? 0 : 1)
        << messages.join('\n').toStdString();
}

TEST_P(RunModes, ConvertsWithSilentTrackAndWatermark)
{
    const QString withAudio = testmedia::makeClip(QStringLiteral("a.avi"), 2, 160, 120, true,
                                                  {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    const QString noAudio = testmedia::makeClip(QStringLiteral("n.mp4"), 2, 160, 120, false);
    ASSERT_FALSE(withAudio.isEmpty());
    ASSERT_FALSE(noAudio.isEmpty());

    // A solid green picture layer over the top-left quarter.
    QImage green(80, 60, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    const QString greenPath = out.filePath(QStringLiteral("green.png"));
    ASSERT_TRUE(green.save(greenPath));
    layers::LayerList &layers = design.layers;
    auto image = std::make_unique<layers::TImageLayer>(QImage(), greenPath, QImage());
    image->Settings.PosX = 0;
    image->Settings.PosY = 0;
    layers.insertTop(std::move(image));
    run.setPreferences(3, 3, true, QStringLiteral("/snd/Complete.wav"));

    ASSERT_TRUE(run.start({probe(withAudio), probe(noAudio)})) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_EQ(run.optionTexts().size(), 2);
    EXPECT_TRUE(run.optionTexts()[1].endsWith(QLatin1String(" -map 0:0 -map 1:0")));
    EXPECT_FALSE(run.optionTexts()[1].contains(QLatin1String("-c:a copy")));

    // Pausing stops the elapsed clock: it does not tick while a one-second
    // timer of the test's own ticks twice.
    run.pause();
    const qint64 elapsed = run.ElapsedTime();
    testsupport::letOwnTimerTick(1000, 2);
    EXPECT_EQ(run.ElapsedTime(), elapsed);
    EXPECT_TRUE(run.start({})); // the run button resumes
    EXPECT_FALSE(run.isPaused());

    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QStringList expected{out.filePath(QStringLiteral("a_(new).mp4")),
                               out.filePath(QStringLiteral("n_(new).mp4"))};
    EXPECT_EQ(finished, expected);
    EXPECT_FALSE(run.RunAborted());
    EXPECT_EQ(run.LastOutputFile(), expected[1]);
    EXPECT_EQ(run.totalGauge(), 100);
    EXPECT_EQ(run.trayIconIndex(), 10);
    EXPECT_EQ(actions.calls, (QStringList{"sound /snd/Complete.wav", "sound /snd/Complete.wav",
                                          "show " + expected[1], "quit"}));

    // The silent track became the audio of the clip without one.
    const QString streams = testmedia::runFfprobe(
        {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", expected[1]});
    EXPECT_TRUE(streams.contains(QLatin1String("h264,video"))) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QLatin1String("aac,audio"))) << streams.toStdString();

    // The watermark is in the written frames.
    const QString frame = out.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(testmedia::runFfmpeg({"-i", expected[0], "-frames:v", "1", frame}));
    const QImage picture(frame);
    ASSERT_FALSE(picture.isNull());
    const QRgb c = picture.pixel(40, 30);
    EXPECT_LT(qRed(c), 50);
    EXPECT_GT(qGreen(c), 200);
    EXPECT_LT(qBlue(c), 50);
    // Nothing of ours is left in the work folder.
    EXPECT_TRUE(QDir(out.filePath(QStringLiteral("work")))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
}

// The decoded pictures of a file's video, one checksum line per picture.
QStringList pictureChecksums(const QString &file)
{
    const QString md5 = file + QStringLiteral(".framemd5");
    if (!testmedia::runFfmpeg({"-i", file, "-map", "0:v", "-f", "framemd5", md5}))
        return {};
    QFile f(md5);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << QString::fromLatin1(line);
    return lines;
}

TEST_F(RunFixture, LiveDesignChangesDoNotReachARunningConversion)
{
    const QString clip = testmedia::makeClip(QStringLiteral("live.avi"), 2, 160, 120, true,
                                             {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    ASSERT_FALSE(clip.isEmpty());
    design.output.selectText(OutputList::Format, QStringLiteral(".avi"));
    auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Stampel")});
    text->Settings.FontName = QStringLiteral("Liberation Sans");
    text->Settings.FontSize = 24;
    text->Settings.PosX = 10;
    text->Settings.PosY = 40;
    text->Settings.Color = layers::rgbToColor(qRgb(255, 0, 255));
    auto *live = static_cast<layers::TTextLayer *>(design.layers.insertTop(std::move(text)));
    design.effects.Brightness = 40;

    auto convert = [&](const std::function<void()> &duringRun) {
        ended = false;
        finished.clear();
        EXPECT_TRUE(run.start({probe(clip)})) << messages.join('\n').toStdString();
        if (duringRun)
            duringRun();
        EXPECT_TRUE(waitForEnd());
        EXPECT_EQ(finished.size(), 1);
        return finished.value(0);
    };
    // Everything the editors and the effect window can change on the live
    // design while the run works: a layer's place, colour and text, an effect
    // value, the stack and the output settings.
    int edits = 0;
    auto editLiveDesign = [&] {
        ++edits;
        live->Settings.PosX = 10 + 7 * (edits % 6);
        live->Settings.PosY = 70 - 5 * (edits % 8);
        live->Settings.Color = layers::rgbToColor(qRgb(0, 255 - edits % 50, 0));
        live->Lines = QStringList{QStringLiteral("edited %1").arg(edits)};
        design.effects.Brightness = -60 - edits % 100;
        design.effects.MirrorH = 1;
        design.layers.insert(design.layers.size(),
                             std::make_unique<layers::TSignLayer>(layers::TSignLayer::ShapeRectangle));
        design.output.selectText(OutputList::Format, QStringLiteral(".mp4"));
    };

    const QString plain = convert(nullptr);
    const QStringList expected = pictureChecksums(plain);
    ASSERT_GE(expected.size(), 40);

    // The same design, edited from the moment the run starts and on every
    // progress report until it ends.
    const auto edit = QObject::connect(&run, &ConversionRun::progressChanged, editLiveDesign);
    const QString edited = convert(editLiveDesign);
    QObject::disconnect(edit);
    ASSERT_GT(edits, 1);
    EXPECT_TRUE(edited.endsWith(QLatin1String(".avi"))) << edited.toStdString();
    EXPECT_EQ(pictureChecksums(edited), expected);

    // The edits are visible to the next run: the comparison above could fail.
    const QString next = convert(nullptr);
    EXPECT_TRUE(next.endsWith(QLatin1String(".mp4"))) << next.toStdString();
    EXPECT_NE(pictureChecksums(next), expected);
    EXPECT_TRUE(messages.isEmpty() || messages == QStringList{QString::fromLatin1(kFinishedMessage)})
        << messages.join('\n').toStdString();
}

TEST_P(RunModes, FailedTaskLetsTheRunGoOnAndSkipsAfterDone)
{
    QTemporaryDir srcDir;
    const QStringList clips = threeClips(QStringLiteral("f"), srcDir);
    ASSERT_EQ(clips.size(), 3);
    const QString &a = clips[0], &b = clips[1], &c = clips[2];
    run.setPreferences(2, 3, false, QString());
    // The second input is damaged once its task is set up, and before the
    // run begins: a loaded machine could otherwise convert it first.
    bool damaged = false;
    QObject::connect(&run, &ConversionRun::setUpProgress, [&](int done, int) {
        if (done != 2)
            return;
        QFile f(b);
        damaged = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray(4096, 'x')) == 4096;
    });
    bool setUp = false;
    QObject::connect(&run, &ConversionRun::setUpFinished, [&](bool ok) { setUp = ok; });
    ASSERT_TRUE(run.startAsync({probe(a), probe(b), probe(c)}));
    ASSERT_TRUE(waitUntil([&] { return !run.isSettingUp(); }));
    ASSERT_TRUE(setUp) << messages.join('\n').toStdString();
    ASSERT_TRUE(damaged);
    expectMode(run);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finished, (QStringList{out.filePath("f1_(new).mp4"), out.filePath("f3_(new).mp4")}));
    EXPECT_EQ(failed, QStringList{out.filePath("f2_(new).mp4")});
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], out.filePath("f2_(new).mp4") + QLatin1String(kCannotBeConverted));
    EXPECT_TRUE(run.RunAborted());
    EXPECT_TRUE(actions.calls.isEmpty()) << actions.calls.join(',').toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath("f2_(new).mp4")));
}

TEST_F(RunFixture, OpenFolderWhenTheLastFileIsGone)
{
    const QString a = testmedia::makeClip(QStringLiteral("g1.mp4"), 1, 160, 120, true);
    ASSERT_FALSE(a.isEmpty());
    run.setPreferences(2, 3, false, QString());
    QObject::connect(&run, &ConversionRun::taskFinished, [](int, const QString &f) { QFile::remove(f); });
    ASSERT_TRUE(run.start({probe(a), probe(a)}));
    ASSERT_TRUE(waitForEnd());
    // Two videos from one folder into one folder never share a name.
    EXPECT_EQ(run.outputFiles(), (QStringList{out.filePath("g1_(new).mp4"), out.filePath("g1_(new_1).mp4")}));
    EXPECT_EQ(actions.calls, QStringList{"folder /the/output/dir"});
}

// Set-up on the run's own thread: the same tasks as start(), each video
// reported, the end reported once, and the run converting afterwards.
TEST_F(RunFixture, AsyncSetUpReportsEachVideoAndStarts)
{
    const QString withAudio = testmedia::makeClip(QStringLiteral("as1.mp4"), 1, 160, 120, true);
    const QString noAudio = testmedia::makeClip(QStringLiteral("as2.mp4"), 1, 160, 120, false);
    ASSERT_FALSE(withAudio.isEmpty());
    ASSERT_FALSE(noAudio.isEmpty());
    QStringList progress;
    QList<bool> setUpEnds;
    QObject::connect(&run, &ConversionRun::setUpProgress,
                     [&](int done, int count) { progress << QStringLiteral("%1/%2").arg(done).arg(count); });
    QObject::connect(&run, &ConversionRun::setUpFinished, [&](bool ok) { setUpEnds << ok; });

    ASSERT_TRUE(run.startAsync({probe(withAudio), probe(noAudio), probe(withAudio)}));
    EXPECT_TRUE(run.isSettingUp());
    EXPECT_FALSE(run.isWorking());
    // A second start while setting up is refused, blocking or not.
    EXPECT_FALSE(run.startAsync({probe(withAudio)}));
    EXPECT_FALSE(run.start({probe(withAudio)}));
    ASSERT_TRUE(waitUntil([&] { return !setUpEnds.isEmpty(); }, 60000));
    ASSERT_EQ(setUpEnds, QList<bool>{true}) << messages.join('\n').toStdString();
    EXPECT_FALSE(run.isSettingUp());
    EXPECT_EQ(progress, (QStringList{"1/3", "2/3", "3/3"}));
    ASSERT_EQ(run.optionTexts().size(), 3);
    EXPECT_TRUE(run.optionTexts()[1].endsWith(QLatin1String(" -map 0:0 -map 1:0")));
    EXPECT_EQ(run.outputFiles(), (QStringList{out.filePath("as1_(new).mp4"), out.filePath("as2_(new).mp4"),
                                              out.filePath("as1_(new_1).mp4")}));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finished, run.outputFiles());
    EXPECT_TRUE(messages.isEmpty() || messages == QStringList{QString::fromLatin1(kFinishedMessage)})
        << messages.join('\n').toStdString();
}

// The ways an asynchronous set-up ends without a run: a video that cannot be
// opened (its message, then the end), a cancel (no message), and a stop,
// which during set-up cancels. None leaves a task or a file behind.
TEST_F(RunFixture, AsyncSetUpRefusedOrCancelledLeavesNothing)
{
    const QString good = testmedia::makeClip(QStringLiteral("ac1.mp4"), 1, 160, 120, false);
    ASSERT_FALSE(good.isEmpty());
    workspace::TList_item gone = probe(good);
    gone.FileName = out.filePath(QStringLiteral("vanished.mp4"));

    struct Case {
        const char *name;
        bool withGone;
        std::function<void()> act; // right after startAsync
        bool message;              // a "File open error" message is sent
    };
    const std::vector<Case> cases = {
        {"missing video", true, nullptr, true},
        {"cancel", false, [&] { run.cancelSetUp(); }, false},
        {"stop", false, [&] { run.stop(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QList<bool> setUpEnds;
        auto conn = QObject::connect(&run, &ConversionRun::setUpFinished, [&](bool ok) { setUpEnds << ok; });
        std::vector<workspace::TList_item> videos{probe(good), probe(good), probe(good)};
        if (c.withGone)
            videos.insert(videos.begin() + 1, gone);
        ASSERT_TRUE(run.startAsync(videos));
        if (c.act)
            c.act();
        EXPECT_TRUE(waitUntil([&] { return !setUpEnds.isEmpty(); }, 60000));
        QObject::disconnect(conn);
        EXPECT_EQ(setUpEnds, QList<bool>{false});
        if (c.message) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].startsWith(QLatin1String(kFileOpenError))) << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
            EXPECT_TRUE(run.RunAborted());
        }
        EXPECT_FALSE(run.isSettingUp());
        EXPECT_FALSE(run.isWorking());
        EXPECT_EQ(run.encoder().TaskCount(), 0);
        EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*_(new)*")}).isEmpty());
        // The silent tracks made so far went with their folder.
        EXPECT_TRUE(QDir(out.filePath(QStringLiteral("work")))
                        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                        .isEmpty());
    }
}

// A run destroyed while it sets up waits for its set-up thread.
TEST_F(RunFixture, DestroyedWhileSettingUp)
{
    const QString clip = testmedia::makeClip(QStringLiteral("ad.mp4"), 1, 160, 120, false);
    ASSERT_FALSE(clip.isEmpty());
    auto other = std::make_unique<ConversionRun>(actions);
    other->setDesign(&design);
    other->setWorkFolder(out.filePath(QStringLiteral("work2")));
    ASSERT_TRUE(other->startAsync({probe(clip), probe(clip)}));
    other.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(out.filePath(QStringLiteral("work2")))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*_(new)*")}).isEmpty());
}

// Stop returns without waiting for the worker; the file being written is
// finished under its final name, the remaining videos are not converted, and
// the end arrives as for any run.
TEST_P(RunModes, StopReturnsAtOnceAndKeepsTheFileUnderItsName)
{
    const QString clip = testmedia::makeClip(QStringLiteral("st.mp4"), 20, 640, 480, true);
    ASSERT_FALSE(clip.isEmpty());
    design.effects.Brightness = 40; // every picture through the hook
    const workspace::TList_item nextVideo =
        probe(testmedia::makeClip(QStringLiteral("st2.mp4"), 1, 160, 120, true));
    QStringList stopped;
    QObject::connect(&run, &ConversionRun::taskStopped, [&](int, const QString &f) { stopped << f; });
    ASSERT_TRUE(run.start({probe(clip), probe(clip)})) << messages.join('\n').toStdString();
    expectMode(run);
    // Under way: the gauge moves and pictures have been written (the gauge
    // follows the decoding, which a loaded machine lets run ahead of the
    // encoder's look-ahead).
    const QString writing = media::partialOutputPath(run.outputFiles().value(0));
    ASSERT_TRUE(waitUntil([&] { return (run.currentGauge() >= 5 && QFileInfo(writing).size() > 65536) || ended; },
                          60000));
    ASSERT_TRUE(finished.isEmpty()) << "the first video was converted before it could be stopped";
    run.stop();
    // stop() did not wait for the worker: its end arrives later, through the
    // event loop (whether the worker is still finishing the file at this very
    // moment depends on the machine's load, so that is not asked); the run no
    // longer counts as working.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_FALSE(run.isWorking());
    EXPECT_TRUE(run.RunAborted());
    // A new run may start at once: the stopped one is ended first.
    ASSERT_TRUE(run.start({nextVideo})) << messages.join('\n').toStdString();
    EXPECT_TRUE(ended);
    // A stopped file is named as one, never like a finished file.
    const QString first = out.filePath(QStringLiteral("st_(new)-incomplete.mp4"));
    EXPECT_EQ(stopped, QStringList{first});
    EXPECT_TRUE(finished.isEmpty());
    ended = false;
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finished, QStringList{out.filePath(QStringLiteral("st2_(new).mp4"))});
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*st_(new*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("st_(new)-incomplete.mp4")});
    QString errors;
    EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", first, "-f", "null", "-"}, &errors))
        << errors.toStdString();
}

// Two runs into one folder at the same moment: both convert every video, and
// no output replaces another.
TEST_P(RunModes, TwoRunsIntoOneFolderBothSucceed)
{
    const QString clip = testmedia::makeClip(QStringLiteral("tw.mp4"), 2, 160, 120, true);
    ASSERT_FALSE(clip.isEmpty());
    ConversionRun second(actions);
    second.setDesign(&design);
    second.setWorkFolder(out.filePath(QStringLiteral("work2")));
    placeTasks(second);
    QStringList secondFinished;
    bool secondEnded = false;
    QObject::connect(&second, &ConversionRun::taskFinished,
                     [&](int, const QString &f) { secondFinished << f; });
    QObject::connect(&second, &ConversionRun::runEnded, [&](bool) { secondEnded = true; });
    QObject::connect(&second, &ConversionRun::message, [&](const QString &t, bool) { messages << t; });
    ASSERT_TRUE(run.start({probe(clip), probe(clip)}));
    ASSERT_TRUE(second.start({probe(clip), probe(clip)}));
    expectMode(run);
    expectMode(second);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitUntil([&] { return secondEnded; }, 120000));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(finished, run.outputFiles());
    EXPECT_EQ(secondFinished, second.outputFiles());
    QStringList all = finished + secondFinished;
    all.sort();
    QStringList expected;
    for (const char *name : {"tw_(new).mp4", "tw_(new_1).mp4", "tw_(new_2).mp4", "tw_(new_3).mp4"})
        expected << out.filePath(QLatin1String(name));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*tw_(new*")}, QDir::Files | QDir::Hidden).size(),
              4);
}

TEST_F(RunFixture, UnfinishedOutputsOfAKilledRunAreNamed)
{
    const QString left = out.filePath(QStringLiteral(".v_(new).mp4.stampel-partial"));
    {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    workspace::TList_item video;
    video.FileName = QStringLiteral("/videos/v.mp4");
    EXPECT_EQ(unfinishedOutputs(design.output, {video}), QStringList{left});
    // "Original Folder(s)": the folders of the videos.
    OutputSettings original = design.output;
    original.originalFolders = true;
    EXPECT_TRUE(unfinishedOutputs(original, {video}).isEmpty());
    video.FileName = out.filePath(QStringLiteral("v.mp4"));
    EXPECT_EQ(unfinishedOutputs(original, {video, video}), QStringList{left});
    EXPECT_TRUE(QFile::exists(left));
}

// Pause holds the conversion (in a child too): while paused the output does
// not grow and the gauge stands; resume goes on to the end.
TEST_P(RunModes, PauseHoldsTheConversionUntilResumed)
{
    const QString clip = testmedia::makeClip(QStringLiteral("pa.mp4"), 20, 640, 480, true);
    ASSERT_FALSE(clip.isEmpty());
    design.effects.Brightness = 40; // every picture through the hook
    ASSERT_TRUE(run.start({probe(clip)})) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_TRUE(waitUntil([&] { return run.currentGauge() >= 5 || ended; }, 60000));
    ASSERT_TRUE(finished.isEmpty()) << "converted before it could be paused";
    run.pause();
    EXPECT_TRUE(run.isPaused());
    // What was in hand when the pause came is written; then the output and
    // the gauge stand still for a second and a half. A run that went on
    // would reach its end instead, and leave no partial file.
    const QString partial = media::partialOutputPath(run.outputFiles().value(0));
    EXPECT_TRUE(waitUntilSteady([&] { return QFileInfo(partial).size() * 1000 + run.currentGauge(); }, 1500))
        << "the output still grows while paused";
    EXPECT_GT(QFileInfo(partial).size(), 0) << partial.toStdString();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(run.isPaused());
    run.resume();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finished, QStringList{out.filePath(QStringLiteral("pa_(new).mp4"))});
    EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", finished.value(0), "-f", "null", "-"}));
}

// The mean difference per channel of two pictures of one size within `area`.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 0;
}

// One design for a batch of a landscape, a portrait and a square clip: each
// output shows its own clip's name, and the logo sits in the same corner at
// the same share of the shorter side, as the check before the run shows it.
TEST_P(RunModes, OneDesignFitsLandscapePortraitAndSquareClips)
{
    QTemporaryDir clips;
    ASSERT_TRUE(clips.isValid());
    const struct {
        const char *name;
        int width, height;
    } shapes[] = {{"landscape.mp4", 320, 180}, {"portrait.mp4", 180, 320}, {"square.mp4", 240, 240}};
    std::vector<workspace::TList_item> videos;
    for (const auto &shape : shapes) {
        const QString made = testmedia::makeClip(QLatin1String(shape.name), 1, shape.width, shape.height, true);
        ASSERT_FALSE(made.isEmpty());
        const QString path = clips.filePath(QLatin1String(shape.name));
        ASSERT_TRUE(QFile::copy(made, path));
        videos.push_back(probe(path));
    }
    // A blue logo twice as wide as high, 10 % of the shorter side high, 5 %
    // of it from the bottom-right corner; the name at the top-left.
    QImage blue(200, 100, QImage::Format_RGB32);
    blue.fill(qRgb(30, 60, 220));
    const QString logoPath = out.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(blue.save(logoPath));
    auto logo = std::make_unique<layers::TImageLayer>(QImage(), logoPath, QImage());
    logo->Settings.Anchor = 9; // BottomRight
    logo->Settings.PosX = logo->Settings.PosY = 0;
    logo->Settings.Margin = 5;
    logo->Settings.FitShortSide = 1;
    logo->Settings.FitPercent = 10;
    design.layers.insertTop(std::move(logo));
    auto name = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("{basename}")});
    name->Settings.FontName = QStringLiteral("Liberation Sans");
    name->Settings.Anchor = 1; // TopLeft
    name->Settings.PosX = name->Settings.PosY = 0;
    name->Settings.Margin = 3;
    name->Settings.FitShortSide = 1;
    name->Settings.FitPercent = 20;
    name->Settings.Color = 0x0000FFFF; // yellow
    design.layers.insertTop(std::move(name));

    ASSERT_TRUE(run.start(videos)) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(finished.size(), 3) << messages.join('\n').toStdString();

    const QDate today = QDate::currentDate();
    for (int i = 0; i < 3; ++i) {
        const QString what = QLatin1String(shapes[i].name);
        const QString png = out.filePath(QStringLiteral("first%1.png").arg(i));
        ASSERT_TRUE(testmedia::runFfmpeg({"-i", finished[i], "-frames:v", "1", png}));
        const QImage written = QImage(png).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(written.size(), QSize(shapes[i].width, shapes[i].height)) << what.toStdString();

        // The logo: its middle in the same relative place on every shape.
        const double side = std::min(shapes[i].width, shapes[i].height);
        const QPoint middle(int(shapes[i].width - 0.05 * side - 0.10 * side),
                            int(shapes[i].height - 0.05 * side - 0.05 * side));
        const QRgb c = written.pixel(middle);
        EXPECT_TRUE(std::abs(qRed(c) - 30) < 30 && std::abs(qGreen(c) - 60) < 30 && std::abs(qBlue(c) - 220) < 30)
            << what.toStdString() << " " << std::hex << c;

        // The check before the run drew the same picture, with this clip's
        // name; another clip's name there would differ.
        const VideoCheck check = checkVideo(design, videos[size_t(i)], i + 1, 3, today, 0);
        ASSERT_EQ(check.picture.size(), written.size()) << check.error.toStdString();
        EXPECT_FALSE(check.flagged()) << check.problemText().toStdString();
        workspace::TList_item other = videos[size_t(i)];
        // The name backwards: as long, with the same letters elsewhere.
        QString backwards = QFileInfo(videos[size_t(i)].FileName).completeBaseName();
        std::reverse(backwards.begin(), backwards.end());
        other.FileName = clips.filePath(backwards + QStringLiteral(".mp4"));
        QFile::copy(videos[size_t(i)].FileName, other.FileName);
        const VideoCheck wrong = checkVideo(design, other, i + 1, 3, today, 0);
        ASSERT_EQ(wrong.picture.size(), written.size());
        // Where the two names differ, the output is this clip's: most such
        // pixels are nearer this clip's check than the other name's (about
        // half would be if the output showed neither; the encoder's blur on
        // thin letters keeps it from all).
        int differing = 0, nearerOwn = 0;
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x) {
                const QRect px(x, y, 1, 1);
                if (meanDifference(check.picture, wrong.picture, px) < 60)
                    continue;
                ++differing;
                if (meanDifference(written, check.picture, px) < meanDifference(written, wrong.picture, px))
                    ++nearerOwn;
            }
        ASSERT_GT(differing, 20) << what.toStdString();
        EXPECT_GT(nearerOwn, differing * 65 / 100) << what.toStdString() << ": " << nearerOwn << " of " << differing;
        // The rest is the same picture, as far as the encoder keeps it.
        EXPECT_LT(meanDifference(written, check.picture, written.rect()), 12) << what.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, RunModes,
                         ::testing::Values(TaskPlace::InProcess, TaskPlace::StartedChildren,
                                           TaskPlace::ForkedChildren, TaskPlace::ServedChildren),
                         [](const ::testing::TestParamInfo<TaskPlace> &info) {
                             switch (info.param) {
                             case TaskPlace::InProcess:
                                 return std::string("InProcess");
                             case TaskPlace::StartedChildren:
                                 return std::string("InChildProcesses");
                             case TaskPlace::ForkedChildren:
                                 return std::string("InForkedChildren");
                             case TaskPlace::ServedChildren:
                                 return std::string("InServedChildren");
                             }
                             return std::string();
                         });

// A layer and every kind of picture work, for the checks of what a child draws.
void addWatermark(Design &design, const QString &folder)
{
    QImage green(40, 30, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    const QString greenPath = QDir(folder).filePath(QStringLiteral("mark.png"));
    EXPECT_TRUE(green.save(greenPath));
    auto image = std::make_unique<layers::TImageLayer>(QImage(), greenPath, QImage());
    image->Settings.PosX = 50;
    image->Settings.PosY = 50;
    design.layers.insertTop(std::move(image));
    auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Stampel")});
    text->Settings.FontName = QStringLiteral("Liberation Sans");
    text->Settings.FontSize = 24;
    text->Settings.PosX = 10;
    text->Settings.PosY = 20;
    design.layers.insertTop(std::move(text));
}

// A child renders the run's design exactly as the run does in process.
TEST_F(RunFixture, AChildDrawsWhatTheRunDrawsInProcess)
{
    const QString clip = testmedia::makeClip(QStringLiteral("same.mp4"), 1, 160, 120, true);
    ASSERT_FALSE(clip.isEmpty());
    addWatermark(design, out.path());
    design.effects.Contrast = 30;
    QStringList checksums;
    for (const TaskPlace place :
         {TaskPlace::InProcess, TaskPlace::StartedChildren, TaskPlace::ForkedChildren}) {
        run.setTaskProgram(place == TaskPlace::InProcess ? QString() : QStringLiteral(STAMPEL_CLI));
        run.setForkTasksWhenAlone(place == TaskPlace::ForkedChildren);
        ended = false;
        finished.clear();
        ASSERT_TRUE(run.start({probe(clip)})) << messages.join('\n').toStdString();
        EXPECT_EQ(run.tasksInChildProcesses(), place != TaskPlace::InProcess);
        EXPECT_EQ(run.lastTaskForked(), place == TaskPlace::ForkedChildren);
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(finished.size(), 1) << messages.join('\n').toStdString();
        checksums << pictureChecksums(finished[0]).join('\n');
    }
    EXPECT_FALSE(checksums[0].isEmpty());
    EXPECT_EQ(checksums[0], checksums[1]);
    EXPECT_EQ(checksums[0], checksums[2]);
}

// A task whose child crashes fails with a message that says so, its file is
// removed, and the run converts the videos before and after it.
// Both kinds of child.
struct ChildModes : RunModes {};

TEST_P(ChildModes, ACrashingTaskFailsAloneAndTheRunGoesOn)
{
    QTemporaryDir srcDir;
    const QStringList clips = threeClips(QStringLiteral("c"), srcDir);
    ASSERT_EQ(clips.size(), 3);
    const QString &a = clips[0], &b = clips[1], &c = clips[2];
    addWatermark(design, out.path());
    run.setPreferences(2, 3, false, QString());
    QStringList errors;
    QObject::connect(&run, &ConversionRun::taskFailed, [&](int task, const QString &, const QString &why) {
        errors << QStringLiteral("%1 %2").arg(task).arg(why);
    });
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_CRASH_AT", "c2.mp4");
    const bool started = run.start({probe(a), probe(b), probe(c)});
    const bool done = started && waitForEnd();
    qunsetenv("STAMPEL_TEST_CRASH_AT");
    qunsetenv("STAMPEL_TESTING");
    ASSERT_TRUE(started) << messages.join('\n').toStdString();
    ASSERT_TRUE(done);
    expectMode(run);
    EXPECT_EQ(finished, (QStringList{out.filePath("c1_(new).mp4"), out.filePath("c3_(new).mp4")}));
    EXPECT_EQ(failed, QStringList{out.filePath("c2_(new).mp4")});
    EXPECT_EQ(errors, QStringList{"1 The conversion of c2.mp4 stopped unexpectedly (signal 11)."});
    EXPECT_TRUE(messages.contains(out.filePath("c2_(new).mp4") + QLatin1String(kCannotBeConverted)))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(run.RunAborted());
    EXPECT_TRUE(actions.calls.isEmpty()) << actions.calls.join(',').toStdString();
    EXPECT_TRUE(
        QDir(out.path()).entryList({QStringLiteral("*c2_(new)*")}, QDir::Files | QDir::Hidden).isEmpty());
    for (const QString &f : finished)
        EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", f, "-f", "null", "-"})) << f.toStdString();
}

// A child that does not end after a stop (it hangs) is killed
// after a grace time: its file stays under the working name and is reported
// as stopped, the next video is not converted, and the run ends.
TEST_P(ChildModes, AStoppedChildThatHangsIsKilledAndItsFileKeptUnfinished)
{
    const QString a = testmedia::makeClip(QStringLiteral("h1.mp4"), 20, 640, 480, true);
    ASSERT_FALSE(a.isEmpty());
    addWatermark(design, out.path());
    design.effects.Brightness = 40; // slow enough to report progress
    QStringList stopped;
    QObject::connect(&run, &ConversionRun::taskStopped, [&](int, const QString &f) { stopped << f; });
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_HANG_AT", "h1.mp4");
    const bool started = run.start({probe(a), probe(a)});
    qunsetenv("STAMPEL_TEST_HANG_AT"); // the first child has it already; the second must not
    qunsetenv("STAMPEL_TESTING");
    ASSERT_TRUE(started) << messages.join('\n').toStdString();
    expectMode(run);
    const QString partial = media::partialOutputPath(out.filePath(QStringLiteral("h1_(new).mp4")));
    // Its first progress report is its last: it hangs from there on.
    ASSERT_TRUE(waitUntil([&] { return run.currentGauge() > 0 || ended; }, 60000));
    ASSERT_GT(run.currentGauge(), 0);
    ASSERT_TRUE(QFile::exists(partial));
    run.stop();
    EXPECT_TRUE(run.isStopping());
    EXPECT_FALSE(ended);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(stopped, QStringList{partial});
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(run.RunAborted());
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*h1_(new*")}, QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(partial).fileName()});
}

// A child that runs away (converts nothing more) is ended after the stall
// limit: its task fails with a message that says so, its file is removed,
// and the run goes on with the next video.
TEST_P(ChildModes, AChildThatConvertsNothingMoreIsEndedAndTheRunGoesOn)
{
    const QString a = testmedia::makeClip(QStringLiteral("r1.mp4"), 20, 640, 480, true);
    ASSERT_FALSE(a.isEmpty());
    QTemporaryDir srcDir;
    const QString b = srcDir.filePath(QStringLiteral("r2.mp4"));
    ASSERT_TRUE(QFile::copy(testmedia::makeClip(QStringLiteral("r2src.mp4"), 1, 160, 120, true), b));
    addWatermark(design, out.path());
    run.setTaskStallLimitMs(1500);
    QStringList errors;
    QObject::connect(&run, &ConversionRun::taskFailed, [&](int task, const QString &, const QString &why) {
        errors << QStringLiteral("%1 %2").arg(task).arg(why);
        // The healthy video after it gets a limit no loaded machine reaches.
        run.setTaskStallLimitMs(120000);
    });
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_HANG_AT", "r1.mp4");
    const bool started = run.start({probe(a), probe(b)});
    qunsetenv("STAMPEL_TEST_HANG_AT");
    qunsetenv("STAMPEL_TESTING");
    ASSERT_TRUE(started) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(errors, QStringList{"0 The conversion of r1.mp4 stopped responding (nothing converted for 1 s) "
                                  "and was ended."});
    EXPECT_EQ(failed, QStringList{out.filePath("r1_(new).mp4")});
    EXPECT_EQ(finished, QStringList{out.filePath("r2_(new).mp4")});
    EXPECT_TRUE(
        QDir(out.path()).entryList({QStringLiteral("*r1_(new)*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Once a child has read its video to the end, the next video's child starts
// beside it while the first drains its encoder. What the early child says
// waits until the one before has ended, so the reports keep the videos'
// order; and a stop in that moment ends both and removes what the early
// child wrote, even a finished file: no further video is converted.
TEST_P(ChildModes, TheNextVideoStartsWhileTheOneBeforeDrainsAndAStopEndsBoth)
{
    QTemporaryDir srcDir;
    const QString a = testmedia::makeClip(QStringLiteral("o1.mp4"), 1, 160, 120, true);
    const QString b = srcDir.filePath(QStringLiteral("o2.mp4"));
    const QString c = srcDir.filePath(QStringLiteral("o3.mp4"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(QFile::copy(a, b));
    ASSERT_TRUE(QFile::copy(a, c));
    addWatermark(design, out.path());
    QList<int> ends;
    QObject::connect(&run, &ConversionRun::taskFinished, [&](int task, const QString &) { ends << task; });
    QObject::connect(&run, &ConversionRun::taskStopped, [&](int task, const QString &) { ends << task; });
    QObject::connect(&run, &ConversionRun::taskFailed,
                     [&](int task, const QString &, const QString &) { ends << task; });
    // The second video's child never gets past having read its input.
    qputenv("STAMPEL_TESTING", "1");
    qputenv("STAMPEL_TEST_HANG_AT_INPUT_END", "o2.mp4");
    const bool started = run.start({probe(a), probe(b), probe(c)});
    // The third video is converted whole beside the hanging second...
    const QString third = out.filePath(QStringLiteral("o3_(new).mp4"));
    const bool thirdDone = started && waitUntil([&] { return QFileInfo::exists(third) || ended; }, 120000);
    qunsetenv("STAMPEL_TEST_HANG_AT_INPUT_END");
    qunsetenv("STAMPEL_TESTING");
    ASSERT_TRUE(started) << messages.join('\n').toStdString();
    expectMode(run);
    ASSERT_TRUE(thirdDone);
    ASSERT_FALSE(ended);
    // ... but not reported before the second has ended.
    EXPECT_TRUE(run.taskChildAhead());
    EXPECT_EQ(ends, QList<int>{0});
    EXPECT_EQ(finished, QStringList{out.filePath("o1_(new).mp4")});
    run.stop();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ends, (QList<int>{0, 1}));
    EXPECT_FALSE(run.taskChildAhead());
    EXPECT_TRUE(
        QDir(out.path()).entryList({QStringLiteral("*o3_(new)*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(testmedia::runFfmpeg({"-v", "error", "-i", out.filePath("o1_(new).mp4"), "-f", "null", "-"}));
}

// The helper that forks the tasks dies during a run: its child dies with it,
// that task fails as a crashed one does, and the next task is started as a
// program of its own.
TEST_F(RunFixture, AHelperThatDiesFailsItsTaskAndTheProgramServesTheRest)
{
    const QString a = testmedia::makeClip(QStringLiteral("k1.mp4"), 20, 640, 480, true);
    ASSERT_FALSE(a.isEmpty());
    QTemporaryDir srcDir;
    const QString b = srcDir.filePath(QStringLiteral("k2.mp4"));
    ASSERT_TRUE(QFile::copy(testmedia::makeClip(QStringLiteral("k2src.mp4"), 1, 160, 120, true), b));
    addWatermark(design, out.path());
    design.effects.Brightness = 40; // slow enough to report progress
    auto helper = output::TaskForkServer::startProgram(QStringLiteral(STAMPEL_CLI));
    ASSERT_TRUE(helper && helper->alive());
    run.setTaskProgram(QStringLiteral(STAMPEL_CLI));
    run.setTaskServer(helper);
    QStringList errors;
    QObject::connect(&run, &ConversionRun::taskFailed, [&](int task, const QString &, const QString &why) {
        errors << QStringLiteral("%1 %2").arg(task).arg(why);
    });
    ASSERT_TRUE(run.start({probe(a), probe(b)})) << messages.join('\n').toStdString();
    EXPECT_TRUE(run.lastTaskServed());
    QElapsedTimer t;
    t.start();
    while (run.currentGauge() == 0 && !ended && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(run.currentGauge(), 0);
    ASSERT_EQ(::kill(pid_t(helper->helperPid()), SIGKILL), 0);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(helper->alive());
    EXPECT_FALSE(run.lastTaskServed());
    EXPECT_EQ(errors, QStringList{"0 The conversion of k1.mp4 stopped unexpectedly (signal 9)."});
    EXPECT_EQ(finished, QStringList{out.filePath("k2_(new).mp4")});
}

INSTANTIATE_TEST_SUITE_P(, ChildModes,
                         ::testing::Values(TaskPlace::StartedChildren, TaskPlace::ForkedChildren,
                                           TaskPlace::ServedChildren),
                         [](const ::testing::TestParamInfo<TaskPlace> &info) {
                             switch (info.param) {
                             case TaskPlace::ForkedChildren:
                                 return std::string("Forked");
                             case TaskPlace::ServedChildren:
                                 return std::string("Served");
                             default:
                                 return std::string("Started");
                             }
                         });

// What a child reads and writes survives names no line protocol would like.
TEST(TaskLines, OrdersAndEndsKeepOddNames)
{
    const QString names[] = {QStringLiteral("/v/plain.mp4"), QStringLiteral("/v/two\nlines \"q\".mp4"),
                             QStringLiteral("/v/\u00e9t\u00e9 \u65e5\u672c.mkv"),
                             QStringLiteral("/v/back\\slash{}.avi")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        TaskOrder order;
        order.input.FileName = name;
        order.input.Options = QStringLiteral(" -f mpegts");
        order.secondInput = name + QStringLiteral(".wav");
        order.output.FileName = name + QStringLiteral("_(new).mp4");
        order.output.Options = QStringLiteral(" -c:v libx264 -metadata title=\"a b\"");
        order.output.VideoInputHook = true;
        order.priority = 1;
        order.design = R"({"version":1,"layers":[]})";
        order.designFolder = QStringLiteral("/");
        const QByteArray json = taskOrderToJson(order);
        EXPECT_FALSE(json.contains('\n'));
        TaskOrder back;
        QString why;
        ASSERT_TRUE(taskOrderFromJson(json, back, &why)) << why.toStdString();
        EXPECT_EQ(back.input.FileName, name);
        EXPECT_EQ(back.input.Options, order.input.Options);
        EXPECT_EQ(back.secondInput, order.secondInput);
        EXPECT_EQ(back.output.FileName, order.output.FileName);
        EXPECT_EQ(back.output.Options, order.output.Options);
        EXPECT_TRUE(back.output.VideoInputHook);
        EXPECT_EQ(back.priority, 1);
        EXPECT_EQ(back.designFolder, QStringLiteral("/"));
        media::TTerminateInfo end;
        end.Finished = true;
        end.Message = name;
        end.OutputFile = name;
        EXPECT_FALSE(endLine(end).contains('\n'));
        EXPECT_FALSE(createdLine(name).contains('\n'));
    }
    TaskOrder none;
    QString why;
    EXPECT_FALSE(taskOrderFromJson("not json", none, &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace
