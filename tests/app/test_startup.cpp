// Start-up: one copy per session (a second copy raises the first and ends, a
// crashed copy's lock does not block), the splash's clicks, and the update
// schedule that counts days of use.
#include "workspace/Settings.h"
#include "app/startup/LibraryCheck.h"
#include "app/widgets/MessageBoxes.h"
#include "app/startup/SingleInstance.h"
#include "app/windows/MainWindow.h"
#include "app/startup/SplashWindow.h"
#include "app/startup/StartUp.h"
#include "app/update/UpdateSchedule.h"
#include "TestMedia.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Plays the launch of the program inside one process: SingleInstance objects given the same name
// and folder stand for several copies, and the first one's signals are connected to a MainWindow
// that reacts to them. What a later copy asks for reaches the first through the event loop, so
// results are waited for and not read straight after start(). The crashed copy is a real child
// process, this same binary run again. Fades and the update schedule are stepped by hand, with
// fadeStep() and dates passed in, so they do not depend on the clock.
TEST(SingleInstance, ASecondCopyEndsAndTheFirstRestoresItsWindow)
{
    QTemporaryDir dir;
    workspace::setWorkFolder(dir.path());
    // Held by pointer so that the first copy can be ended in the middle of the test, while the
    // window and the second copy still exist.
    auto first = std::make_unique<SingleInstance>(QStringLiteral("Stampel_Software"), dir.path());
    ASSERT_TRUE(first->start());

    // The window must be connected, shown and minimized before the second copy starts, or there
    // would be nothing to restore and the wait below would prove nothing.
    MainWindow form;
    ASSERT_TRUE(form.created());
    QObject::connect(first.get(), &SingleInstance::raiseRequested, &form, &MainWindow::bringToFront);
    form.show();
    form.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.isMinimized());

    SingleInstance second(QStringLiteral("Stampel_Software"), dir.path());
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isPrimary());
    // The macro runs the event loop while it waits. Both copies live on this thread, so the first
    // can answer only when events are handled.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isMinimized(), 5000);
    EXPECT_TRUE(form.isVisible());

    // Once the first copy has ended, the next start is the first again.
    first.reset();
    // The second copy is still alive here, so this also shows that a copy which lost the start
    // does not hold the lock.
    SingleInstance third(QStringLiteral("Stampel_Software"), dir.path());
    EXPECT_TRUE(third.start());
}

TEST(StartUp, TheCommandLineGivesAbsolutePathsAndSkipsOptions)
{
    // Relative names are resolved against this folder, which is passed in, and not against the
    // directory the test runs in.
    const QString here = QStringLiteral("/home/u/videos");
    const struct {
        QStringList args;
        QStringList paths;
    } cases[] = {
        {{"a.mp4", "/tmp/b.mkv"}, {"/home/u/videos/a.mp4", "/tmp/b.mkv"}},
        {{"../c d.avi", "./sub/"}, {"/home/u/c d.avi", "/home/u/videos/sub"}},
        {{"file:///tmp/with%20space.mp4"}, {"/tmp/with space.mp4"}},
        {{"--verbose", "-x", "e.mp4"}, {"/home/u/videos/e.mp4"}},
        {{"--", "-x.mp4", "--"}, {"/home/u/videos/-x.mp4", "/home/u/videos/--"}},
        {{}, {}},
    };
    // The first "--" ends the options, so what follows is a path even with a leading dash, a
    // second "--" included. Paths come out tidied: "./sub/" gives "/home/u/videos/sub", and "../c
    // d.avi" climbs to "/home/u/c d.avi".
    for (const auto &c : cases)
        EXPECT_EQ(pathsFromArguments(c.args, here), c.paths) << c.args.join(' ').toStdString();
}

TEST(SingleInstance, ASecondStartHandsItsFilesToTheFirst)
{
    QTemporaryDir dir;
    workspace::setWorkFolder(dir.path());
    QStringList shown;
    ui::setMessageBoxHook([&](const QString &text, const QString &, QMessageBox::StandardButtons) {
        shown << text;
        return QMessageBox::Ok;
    });
    const QString clip = testmedia::makeClip("startup-clip.mp4", 0.4, 160, 120, false);
    ASSERT_FALSE(clip.isEmpty());
    // The comma and the space would break a hand-over that joined names with either of them.
    const QString file = dir.filePath(QStringLiteral("one, with comma.mp4"));
    ASSERT_TRUE(QFile::copy(clip, file));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::copy(clip, dir.filePath(QStringLiteral("folder/two.mp4"))));

    SingleInstance first(QStringLiteral("Stampel_Software"), dir.path());
    ASSERT_TRUE(first.start());
    MainWindow form;
    ASSERT_TRUE(form.created());
    QObject::connect(&first, &SingleInstance::openRequested, &form, &MainWindow::openPaths);
    QString token;
    QObject::connect(&first, &SingleInstance::activationTokenReceived, [&](const QString &t) { token = t; });

    SingleInstance second(QStringLiteral("Stampel_Software"), dir.path());
    // Three paths go over, and start() still returns false because this copy is to end. The file
    // and the folder's one clip make two list entries in the order given; the third path becomes
    // the single message.
    EXPECT_FALSE(second.start({file, dir.filePath(QStringLiteral("folder")), dir.filePath("gone.mp4")},
                              QStringLiteral("desktop-token-1")));
    QTRY_COMPARE_WITH_TIMEOUT(form.videoList().count(), 2, 10000);
    EXPECT_EQ(form.videoList().at(0).FileName, file);
    EXPECT_EQ(form.videoList().at(1).FileName, dir.filePath(QStringLiteral("folder/two.mp4")));
    EXPECT_EQ(token, QStringLiteral("desktop-token-1"));
    // A file that does not exist is reported as one the list cannot take.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("gone.mp4"))) << shown[0].toStdString();
    ui::setMessageBoxHook({});
}

TEST(SingleInstance, ALockLeftByACrashedCopyDoesNotBlockTheStart)
{
    QTemporaryDir dir;
    // Not started yet: it is needed first for the path of the lock that the child is to hold.
    SingleInstance probe(QStringLiteral("Stampel_Software"), dir.path());
    QProcess crashed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable tells the child which lock to take and die with. Exit code 0 and the file left
    // behind show that it got that far.
    env.insert(QStringLiteral("STAMPEL_TEST_DIE_HOLDING_LOCK"), probe.lockPath());
    crashed.setProcessEnvironment(env);
    crashed.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(crashed.waitForFinished(30000));
    ASSERT_EQ(crashed.exitCode(), 0);
    ASSERT_TRUE(QFile::exists(probe.lockPath())) << "the dead copy left its lock";

    EXPECT_TRUE(probe.start());
    EXPECT_TRUE(probe.isPrimary());
}

TEST(Splash, WithoutFadesItShowsAtOnceAndAClickEndsIt)
{
    SplashWindow splash(false);
    splash.show();
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::Holding);
    EXPECT_DOUBLE_EQ(splash.windowOpacity(), 1.0);
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::Closed);
    EXPECT_FALSE(splash.isVisible());
}

TEST(Splash, FirstClickHoldsAtFullOpacitySecondStartsTheFadeOut)
{
    SplashWindow splash(true);
    splash.show();
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::FadingIn);
    // Steps are called by hand: two of them reach 30, far from the full 255, so the jump made by
    // the first click is plain to see.
    splash.fadeStep();
    splash.fadeStep();
    EXPECT_EQ(splash.fadeLevel(), 30);

    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::Holding);
    EXPECT_EQ(splash.fadeLevel(), 255);
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::FadingOut);

    // From 255 down by 10 a tick: 26 ticks until the level is below 0.
    int ticks = 0;
    // The cap of 100 turns a fade that does not end into a failed count. After 25 steps the level
    // is 255 - 250 = 5, and the 26th takes it to -5 and closes the splash.
    while (splash.phase() == SplashWindow::Phase::FadingOut && ticks < 100) {
        splash.fadeStep();
        ++ticks;
    }
    EXPECT_EQ(ticks, 26);
    EXPECT_EQ(splash.phase(), SplashWindow::Phase::Closed);
    EXPECT_FALSE(splash.isVisible());
}

TEST(UpdateSchedule, CountsDaysOfUseAndResetsWhenTheIntervalIsReached)
{
    QTemporaryDir dir;
    const workspace::Settings settings(dir.filePath("Setup.ini"));
    settings.setUpdateInterval(1); // every week
    settings.setCheckForUpdates(false);
    const QDate start(2026, 3, 1);
    // Seven distinct days of use, each started twice, spread over a month.
    int resetOnDay = -1;
    // Days of use count, not calendar days: the third day already lies 8 days after the start
    // without a reset. The second run of a day must not count either, or the seventh start, on day
    // index 3, would reset it.
    for (int day = 0; day < 7; ++day) {
        const QDate today = start.addDays(day * 4);
        for (int run = 0; run < 2; ++run)
            EXPECT_FALSE(ui::advanceUpdateSchedule(settings, today)) << "checking is off";
        if (resetOnDay < 0 && settings.daysOfUse() == 0)
            resetOnDay = day;
    }
    EXPECT_EQ(resetOnDay, 6) << "the seventh day of use resets the count";
    EXPECT_EQ(settings.lastUseDate(), start.addDays(24).toString("yyyy-MM-dd"));

    settings.setCheckForUpdates(true);
    settings.setUpdateInterval(0); // every day
    // With a daily interval one new day of use is enough. The call also records the day, which is
    // why the same question for the same date is then answered with false.
    EXPECT_TRUE(ui::advanceUpdateSchedule(settings, start.addDays(40)));
    EXPECT_EQ(settings.daysOfUse(), 0);
    EXPECT_FALSE(ui::advanceUpdateSchedule(settings, start.addDays(40))) << "same day again";
    EXPECT_EQ(ui::updateIntervalDays(2), 30);
}

// When the media libraries cannot be used, the message names the reason the
// check gave, on a line under the message and on standard error.
TEST(LibraryCheck, TheReasonShowsUnderTheMessageAndOnStandardError)
{
    struct Box {
        QString text, caption;
    };
    std::vector<Box> boxes;
    ui::setMessageBoxHook(
        [&boxes](const QString &text, const QString &caption, QMessageBox::StandardButtons) {
            boxes.push_back({text, caption});
            return QMessageBox::Ok;
        });
    const QString reason = QStringLiteral("libavcodec: found major version 60, built against 59");
    ::testing::internal::CaptureStderr();
    // The check is passed in, so a failure can be staged without touching the real libraries. It
    // hands its reason back through the pointer.
    const bool usable = ui::checkMediaLibraries([&reason](QString *why) {
        *why = reason;
        return false;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(usable);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tips");
    // The lines are parted by carriage returns; skipping empty parts makes the number of returns
    // between them irrelevant.
    const QStringList lines = boxes[0].text.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], "Can not find required files, please reinstall!");
    EXPECT_EQ(lines[1], reason);
    EXPECT_NE(err.find(reason.toStdString()), std::string::npos) << err;

    // A check that passes shows nothing; this machine's libraries pass.
    boxes.clear();
    EXPECT_TRUE(ui::checkMediaLibraries([](QString *) { return true; }));
    EXPECT_TRUE(ui::checkMediaLibraries());
    EXPECT_TRUE(boxes.empty());
    ui::setMessageBoxHook({});
}
