// The conversion run: progress arithmetic, set-up failures with their exact
// messages, and real runs over small generated clips (silent track, the
// watermark hook, failures that let the run go on, after-done actions).
#include "output/ConversionRun.h"

#include "workspace/ProbeVideoFile.h"
#include "layers/ImageLayer.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

using namespace output;

namespace {

TEST(RunArithmetic, Percentages)
{
    struct Case {
        qint64 done, duration;
        int current;
    } const current[] = {
        {0, 0, -1}, {5, -1, -1}, {-10, 100, -1}, {1, 200, 0} /* 0.5 -> 0 */, {3, 200, 2} /* 1.5 -> 2 */,
        {50, 100, 50}, {150, 100, 100},
    };
    for (const Case &c : current)
        EXPECT_EQ(currentPercent(c.done, c.duration), c.current) << c.done << "/" << c.duration;

    // Three videos, the second at 50 %: round(50 / 3 + 100 / 3 x 1) = 50.
    EXPECT_EQ(totalPercent(50, 3, 1), 50);
    EXPECT_EQ(totalPercent(50, 3, 1) / 10, 5);
    EXPECT_EQ(totalPercent(100, 3, 2), 100);
    EXPECT_EQ(totalPercent(25, 2, 0), 12); // 12.5 -> 12, halves to even
    EXPECT_EQ(totalPercent(100, 1, 0), 100);

    EXPECT_EQ(remainingUs(0, 5000000, 123), -1);       // nothing done yet: no estimate
    EXPECT_EQ(remainingUs(25, 3000000, -1), 9000000);  // 75 / 25 x 3 s
    EXPECT_EQ(remainingUs(100, 9000000, 777), 777);    // complete: the last estimate stays

    EXPECT_EQ(failedNameText(QStringLiteral("/o/a_Title1_b_Title2_c.mpg")), QStringLiteral("2_c.mpg"));
    EXPECT_EQ(failedNameText(QStringLiteral("/o/clip_(new).avi")), QStringLiteral("/o/clip_(new).avi"));
}

struct FakeActions : RunActions {
    QStringList calls;
    void showFileInFolder(const QString &f) override { calls << QStringLiteral("show ") + f; }
    void openFolder(const QString &f) override { calls << QStringLiteral("folder ") + f; }
    void playSound(const QString &f) override { calls << QStringLiteral("sound ") + f; }
    void quitApplication() override { calls << QStringLiteral("quit"); }
    void restartOrPowerOff(bool restart) override { calls << (restart ? QStringLiteral("restart") : QStringLiteral("poweroff")); }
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
        QObject::connect(&run, &ConversionRun::taskFinished, [this](int, const QString &f) { finished << f; });
        QObject::connect(&run, &ConversionRun::taskFailed, [this](int, const QString &f, const QString &) { failed << f; });
        QObject::connect(&run, &ConversionRun::runEnded, [this](bool) { ended = true; });
    }

    bool waitForEnd(int timeoutMs = 120000)
    {
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return ended;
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

TEST_F(RunFixture, ConvertsWithSilentTrackAndWatermark)
{
    const QString withAudio = testmedia::makeClip(QStringLiteral("a.avi"), 2, 160, 120, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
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
    ASSERT_EQ(run.optionTexts().size(), 2);
    EXPECT_TRUE(run.optionTexts()[1].endsWith(QLatin1String(" -map 0:0 -map 1:0")));
    EXPECT_FALSE(run.optionTexts()[1].contains(QLatin1String("-c:a copy")));

    // Pausing stops the elapsed clock.
    run.pause();
    const qint64 elapsed = run.ElapsedTime();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(run.ElapsedTime(), elapsed);
    EXPECT_TRUE(run.start({})); // the run button resumes
    EXPECT_FALSE(run.isPaused());

    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QStringList expected{out.filePath(QStringLiteral("a_(new).mp4")), out.filePath(QStringLiteral("n_(new).mp4"))};
    EXPECT_EQ(finished, expected);
    EXPECT_FALSE(run.RunAborted());
    EXPECT_EQ(run.LastOutputFile(), expected[1]);
    EXPECT_EQ(run.totalGauge(), 100);
    EXPECT_EQ(run.trayIconIndex(), 10);
    EXPECT_EQ(actions.calls, (QStringList{"sound /snd/Complete.wav", "sound /snd/Complete.wav",
                                          "show " + expected[1], "quit"}));

    // The silent track became the audio of the clip without one.
    const QString streams = testmedia::runFfprobe({"-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                                   "-of", "csv=p=0", expected[1]});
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
    EXPECT_TRUE(QDir(out.filePath(QStringLiteral("work"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(RunFixture, FailedTaskLetsTheRunGoOnAndSkipsAfterDone)
{
    const QString a = testmedia::makeClip(QStringLiteral("f1.mp4"), 1, 160, 120, true);
    ASSERT_FALSE(a.isEmpty());
    QTemporaryDir srcDir;
    const QString b = srcDir.filePath(QStringLiteral("f2.mp4"));
    const QString c = srcDir.filePath(QStringLiteral("f3.mp4"));
    ASSERT_TRUE(QFile::copy(a, b));
    ASSERT_TRUE(QFile::copy(a, c));
    run.setPreferences(2, 3, false, QString());
    ASSERT_TRUE(run.start({probe(a), probe(b), probe(c)}));
    // The second input is damaged after its task was set up.
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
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

} // namespace
