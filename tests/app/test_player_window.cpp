// The main window's player row driven as a user would: Play on a listed
// clip shows pictures in the Display, Pause and Stop switch the buttons, the
// knobs follow the player, and the preview draws the live design.
#include "workspace/Settings.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/VideoListView.h"
#include "editors/Knob.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/PlayerDisplay.h"
#include "app/widgets/SliderFill.h"
#include "layers/ImageLayer.h"
#include "TestMedia.h"
#include "TestWait.h"
#include "TestWidgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QRegularExpression>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using testmedia::meanGrey;
using testsupport::dragKnob;
using testsupport::waitUntil;

// The mean difference of two same-sized pictures per colour channel, 0..255.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

class PlayerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        ui::setMessageBoxHook(
            [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        m_form = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_form->created());
        m_form->show();
        const QString source = makeSource();
        ASSERT_FALSE(source.isEmpty());
        m_clip = m_work.filePath("clip.mp4");
        ASSERT_TRUE(QFile::copy(source, m_clip));
        m_form->addFiles({m_clip});
        ASSERT_EQ(m_form->videoList().count(), 1);
        QTest::mouseClick(m_form->m_listView, Qt::LeftButton, {}, QPoint(100, 30));
        ASSERT_EQ(m_form->SelectedVideo(), 0);
    }
    void TearDown() override
    {
        m_form.reset();
        ui::setMessageBoxHook({});
    }
    // The clip the window lists: 3 s, 160 x 120, with sound.
    virtual QString makeSource()
    {
        return testmedia::makeClip("player-window.mp4", 3.0, 160, 120, true, {"-c:v", "mpeg4", "-c:a", "aac"});
    }
    void clickPlay() { QTest::mouseClick(m_form->m_playButton, Qt::LeftButton); }
    bool playingShown() const
    {
        return m_form->m_pauseButton->isVisible() && !m_form->m_playButton->isVisible()
               && m_form->m_stopButton->isEnabled() && m_form->m_display->isVisible()
               && m_form->m_snapshotButton->isEnabled();
    }

    QTemporaryDir m_work;
    QString m_clip;
    std::unique_ptr<MainWindow> m_form;
};

// The same with a clip whose pictures show their own number (3 s, silent).
class NumberedPlayerWindowTest : public PlayerWindowTest {
protected:
    QString makeSource() override { return testmedia::numberedClip("player-window-numbered.mp4", {}, 160, 120); }
};

// The same with a clip larger than the panel (2 s, 800 x 600, with sound).
class LargePlayerWindowTest : public PlayerWindowTest {
protected:
    QString makeSource() override
    {
        return testmedia::makeClip("player-window-large.mp4", 2.0, 800, 600, true, {"-c:v", "mpeg4", "-c:a", "aac"});
    }
};

} // namespace

TEST_F(PlayerWindowTest, PlayPauseResumeAndStopDriveTheButtons)
{
    MainWindow &f = *m_form;
    EXPECT_FALSE(f.m_display->isVisible());
    ASSERT_TRUE(f.m_playButton->isEnabled());
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return playingShown() && f.m_display->picturesTaken() >= 3; }));
    EXPECT_EQ(f.m_display->picture().size(), QSize(160, 120));
    EXPECT_EQ(f.m_display->picture().format(), QImage::Format_RGB32);
    EXPECT_EQ(f.player().FileName(), m_clip);
    EXPECT_NEAR(double(f.PlayDuration()), 3e6, 1e5);
    // The knob follows the position events.
    ASSERT_TRUE(waitUntil([&] { return f.m_positionKnob->x() > 445; }));
    EXPECT_EQ(f.m_positionFill->width(), f.m_positionKnob->x() - 446);

    QTest::mouseClick(f.m_pauseButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.m_playButton->isVisible() && !f.m_pauseButton->isVisible(); }));
    EXPECT_TRUE(f.player().Paused());
    EXPECT_TRUE(f.m_display->isVisible());
    // A picture already on its way when the pause came may still be shown,
    // and none after it: two more can only come from playing on.
    const int64_t shownAtPause = f.player().Statistics().PicturesShown;
    const int knobHeld = f.m_positionKnob->x();

    // Play on the same file resumes it instead of opening it again.
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return playingShown(); }));
    EXPECT_FALSE(f.player().Paused());
    EXPECT_GE(f.m_positionKnob->x(), knobHeld);
    ASSERT_TRUE(waitUntil([&] { return f.player().Statistics().PicturesShown >= shownAtPause + 2; }));

    QTest::mouseClick(f.m_stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.m_display->isVisible(); }));
    EXPECT_TRUE(f.m_playButton->isVisible());
    EXPECT_TRUE(f.m_playButton->isEnabled());
    EXPECT_FALSE(f.m_pauseButton->isVisible());
    EXPECT_FALSE(f.m_stopButton->isEnabled());
    EXPECT_FALSE(f.m_snapshotButton->isEnabled());
    EXPECT_EQ(f.m_positionKnob->x(), 445);
    EXPECT_EQ(f.m_positionFill->width(), 0);
    EXPECT_TRUE(f.player().Paused());
}

TEST_F(PlayerWindowTest, PlayingRunsToTheEndAndLeavesTheControlsAsTheyWere)
{
    MainWindow &f = *m_form;
    // The clip's last two pictures, decoded by an independent tool.
    const QString tail = m_work.filePath("tail");
    ASSERT_TRUE(QDir().mkpath(tail));
    ASSERT_TRUE(testmedia::runFfmpeg({"-sseof", "-0.3", "-i", m_clip, "-an", "-vsync", "0", "-pix_fmt", "rgb24",
                                      tail + "/%03d.png"}));
    const QStringList tailNames = QDir(tail).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_GE(tailNames.size(), 2);
    const QImage last = QImage(tail + "/" + tailNames.last()).convertToFormat(QImage::Format_RGB32);
    const QImage beforeLast =
        QImage(tail + "/" + tailNames[tailNames.size() - 2]).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(last.size(), QSize(160, 120));

    // Heard on this thread, after the pictures put out before the end.
    bool ended = false;
    QObject::connect(&f.player(), &media::Player::OnState, &f, [&ended](media::TPlayState state) {
        if (state == media::psEnd)
            ended = true;
    });
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    QCoreApplication::processEvents();
    EXPECT_GE(f.m_positionKnob->x(), 800);
    const int taken = f.m_display->picturesTaken();
    const QImage shown = f.m_display->picture();
    ASSERT_EQ(shown.size(), last.size());
    // The picture left on the panel is the clip's last, not the one before.
    const double offLast = meanDifference(shown, last), offBeforeLast = meanDifference(shown, beforeLast);
    EXPECT_LT(offLast, 3.0);
    EXPECT_LT(offLast, offBeforeLast);
    // psEnd changes nothing: the Pause button stays, and so does the picture.
    EXPECT_TRUE(playingShown());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.m_display->picturesTaken(), taken) << "a picture came after the end";
    EXPECT_EQ(f.m_display->picture(), shown);
}

TEST_F(PlayerWindowTest, ThePreviewDrawsTheLiveDesign)
{
    MainWindow &f = *m_form;
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 3; }));
    const double plain = meanGrey(f.m_display->picture());
    // The effect values change while it plays; the window says so.
    f.design().effects.Brightness = -255;
    f.designChanged();
    const int taken = f.m_display->picturesTaken();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= taken + 2; }));
    const double darkened = meanGrey(f.m_display->picture());
    EXPECT_GT(plain, 60.0);
    EXPECT_LT(darkened, plain / 3);
    // The live design is the window's; the player drew its own copy.
    f.design().effects.Brightness = 0;
}

TEST_F(PlayerWindowTest, TheVolumeKnobSetsTheVolumeAndTheSoundButtonsMute)
{
    MainWindow &f = *m_form;
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return playingShown(); }));
    EXPECT_EQ(f.player().AudioVolume(), 240);
    dragKnob(f.m_volumeKnob, -20);
    EXPECT_EQ(f.m_volumeKnob->x(), 792);
    EXPECT_EQ(f.m_volumeFill->width(), 20);
    EXPECT_EQ(f.player().AudioVolume(), 120);
    dragKnob(f.m_volumeKnob, -60); // stops at the silent end
    EXPECT_EQ(f.m_volumeKnob->x(), 772);
    EXPECT_EQ(f.player().AudioVolume(), 0);

    QTest::mouseClick(f.m_soundButton, Qt::LeftButton);
    EXPECT_TRUE(f.player().Mute());
    EXPECT_TRUE(f.m_muteButton->isVisible());
    EXPECT_FALSE(f.m_soundButton->isVisible());
    EXPECT_FALSE(f.m_volumeKnob->isVisible());
    QTest::mouseClick(f.m_muteButton, Qt::LeftButton);
    EXPECT_FALSE(f.player().Mute());
    EXPECT_TRUE(f.m_soundButton->isVisible());
    EXPECT_TRUE(f.m_volumeKnob->isVisible());
}

TEST_F(NumberedPlayerWindowTest, DraggingThePositionKnobSeeksAndResumes)
{
    MainWindow &f = *m_form;
    constexpr int64_t kFrameUs = 40000;
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return playingShown() && f.m_positionKnob->x() > 445; }));
    const int from = f.m_positionKnob->x();
    ASSERT_LT(from, 600);

    // While the knob is held the player pauses, and the panel shows the
    // picture at the knob's time: the first picture at or after it.
    testsupport::KnobDrag drag(f.m_positionKnob);
    drag.moveBy(std::min(200, 740 - from)); // to 2 s at most, well before the end
    const int to = f.m_positionKnob->x();
    EXPECT_GE(to, from + 100);
    EXPECT_TRUE(f.player().Paused());
    ASSERT_GT(f.PlayDuration(), 0);
    const int64_t knobTime = int64_t(to - 445) * f.PlayDuration() / 370;
    const auto shownTime = [&] { return int64_t(testmedia::shownNumber(f.m_display->picture())) * kFrameUs; };
    EXPECT_TRUE(waitUntil([&] { return shownTime() >= knobTime - 1000 && shownTime() < knobTime + kFrameUs; }))
        << "knob at " << knobTime << " us, the panel shows " << shownTime() << " us";

    // The release resumes, and the pictures go on from there: the first one
    // after it is at or past the knob's time, and more follow.
    const int taken = f.m_display->picturesTaken();
    drag.release();
    EXPECT_FALSE(f.player().Paused());
    EXPECT_TRUE(playingShown());
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() > taken; }));
    const int64_t first = shownTime();
    EXPECT_GE(first, knobTime - 1000) << "the first picture after the release is from before the knob's time";
    EXPECT_TRUE(waitUntil([&] { return shownTime() > first; }));
    EXPECT_GE(f.m_positionKnob->x(), to - 1);
}

TEST_F(PlayerWindowTest, TheSnapshotSavesTheShownPictureInTheChosenFormat)
{
    MainWindow &f = *m_form;
    const QString folder = m_work.filePath("snaps");
    ASSERT_TRUE(QDir().mkpath(folder));
    workspace::Settings().setSnapshotFolder(folder);
    EXPECT_FALSE(f.m_snapshotButton->isEnabled()); // nothing shown yet
    EXPECT_TRUE(f.takeSnapshot().isEmpty());

    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return playingShown() && f.m_display->picturesTaken() >= 2; }));
    QTest::mouseClick(f.m_pauseButton, Qt::LeftButton);
    struct Format {
        QAction *item;
        const char *extension;
    };
    for (const Format &format : {Format{f.m_jpegAction, ".JPG"}, Format{f.m_bmpAction, ".BMP"}}) {
        format.item->trigger();
        const QString path = f.takeSnapshot();
        ASSERT_FALSE(path.isEmpty()) << format.extension;
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^clip\\(\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\)\\")
                               + QString::fromLatin1(format.extension) + "$")
                .match(name)
                .hasMatch())
            << name.toStdString();
        const QImage saved(path);
        EXPECT_EQ(saved.size(), QSize(160, 120)) << format.extension;
    }
    // The button does the same.
    const int before = QDir(folder).entryList(QDir::Files).size();
    QTest::mouseClick(f.m_snapshotButton, Qt::LeftButton);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), before + 1);
}

TEST_F(PlayerWindowTest, SnapshotsInTheSameSecondNeverOverwriteEachOther)
{
    MainWindow &f = *m_form;
    const QString folder = m_work.filePath("snaps");
    ASSERT_TRUE(QDir().mkpath(folder));
    workspace::Settings().setSnapshotFolder(folder);
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 2; }));
    QTest::mouseClick(f.m_pauseButton, Qt::LeftButton);
    f.m_jpegAction->trigger();

    // Snapshots taken at once share their stamp unless a second boundary
    // falls between them; a few tries give a pair that shares it.
    const QByteArray mark("kept: written before the next snapshot");
    QString first, second, third;
    bool shared = false;
    for (int attempt = 0; attempt < 5 && !shared; ++attempt) {
        first = f.takeSnapshot();
        ASSERT_FALSE(first.isEmpty());
        // The first file gets other contents, so writing over it would show.
        {
            QFile file(first);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(mark), mark.size());
        }
        second = f.takeSnapshot();
        third = f.takeSnapshot();
        ASSERT_FALSE(second.isEmpty());
        ASSERT_FALSE(third.isEmpty());
        const QString stem = QFileInfo(first).completeBaseName();
        shared = QFileInfo(second).fileName() == stem + "_2.JPG" && QFileInfo(third).fileName() == stem + "_3.JPG";
    }
    ASSERT_TRUE(shared) << first.toStdString() << " " << second.toStdString() << " " << third.toStdString();
    QFile kept(first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), mark);
    EXPECT_EQ(QImage(second).size(), QSize(160, 120));
    EXPECT_EQ(QImage(third).size(), QSize(160, 120));
}

TEST_F(PlayerWindowTest, ASnapshotThatCannotBeWrittenSaysSo)
{
    MainWindow &f = *m_form;
    std::vector<QString> shown;
    ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons) {
        shown.push_back(caption + ": " + text);
        return QMessageBox::Ok;
    });
    // A folder that exists and takes no new files, whoever runs the test.
    workspace::Settings().setSnapshotFolder(QStringLiteral("/proc"));
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 2; }));
    EXPECT_TRUE(f.takeSnapshot().isEmpty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Tips: Error, picture has not been saved.");
}

TEST_F(PlayerWindowTest, AFolderThatHasGoneGivesWayToTheUsersPictures)
{
    MainWindow &f = *m_form;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    workspace::Settings().setSnapshotFolder(m_work.filePath("gone/"));
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 2; }));
    const QString path = f.takeSnapshot();
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(home.filePath("Pictures")).absolutePath());
}

// A clip larger than the panel plays scaled to the panel, the design drawn
// at its scaled place; the snapshot is still the full-size picture with the
// design, and the panel showed just that, scaled down.
TEST_F(LargePlayerWindowTest, ThePanelShowsTheDesignScaledDownAndTheSnapshotIsFullSize)
{
    MainWindow &f = *m_form;
    // A colour the test clip's bars and moving line never show exactly:
    // pure red would be found in its first bar.
    QImage mark(200, 100, QImage::Format_RGB32);
    mark.fill(qRgb(96, 160, 48));
    auto logo = std::make_unique<layers::TImageLayer>(mark, QString(), QImage());
    logo->Settings.PosX = 10; // (80, 60) on the clip, (40, 30) in the panel
    logo->Settings.PosY = 10;
    f.design().layers.insertTop(std::move(logo));
    f.designChanged();
    const QString folder = m_work.filePath("snaps");
    ASSERT_TRUE(QDir().mkpath(folder));
    workspace::Settings().setSnapshotFolder(folder);
    workspace::Settings().setSnapshotTips(false);
    f.m_bmpAction->trigger();

    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 3; }));
    QTest::mouseClick(f.m_pauseButton, Qt::LeftButton);
    QImage full;
    ASSERT_TRUE(waitUntil([&] {
        full = f.player().CurrentFrame();
        const QImage shown = f.m_display->picture();
        return full.size() == QSize(800, 600) && shown.size() == QSize(400, 300)
               && meanDifference(full.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), shown)
                      < 6.0;
    })) << "the panel shows " << f.m_display->picture().width() << " x " << f.m_display->picture().height();
    // The layer's own blend may round a channel by a step.
    const auto isMark = [](QRgb c) {
        return std::abs(qRed(c) - 96) <= 3 && std::abs(qGreen(c) - 160) <= 3 && std::abs(qBlue(c) - 48) <= 3;
    };
    const QImage shown = f.m_display->picture();
    for (const QPoint p : {QPoint(41, 31), QPoint(138, 78), QPoint(90, 55)})
        EXPECT_TRUE(isMark(shown.pixel(p))) << p.x() << "," << p.y();
    EXPECT_FALSE(isMark(shown.pixel(38, 28)));
    EXPECT_FALSE(isMark(shown.pixel(142, 82)));

    const QImage saved(f.takeSnapshot());
    ASSERT_EQ(saved.size(), QSize(800, 600));
    EXPECT_TRUE(isMark(saved.pixel(80, 60)));
    EXPECT_TRUE(isMark(saved.pixel(279, 159)));
    EXPECT_LT(meanDifference(saved.convertToFormat(QImage::Format_RGB32), full), 0.01);
}
