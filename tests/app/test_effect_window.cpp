// The effect window opened from the main window's effect button and driven
// as a user would (picture buttons, the value knob, the toggles, Reset, OK and
// Cancel), with the main window's player running behind it; and the tips
// window that follows a snapshot.
#include "workspace/Settings.h"
#include "app/windows/EffectWindow.h"
#include "app/widgets/ImageButton.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/VideoListView.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/PlayerDisplay.h"
#include "app/widgets/SliderFill.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "TestMedia.h"
#include "TestWait.h"
#include "TestWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testmedia::meanGrey;
using testsupport::dragKnob;
using testsupport::waitUntil;

void clickLabel(QLabel *label) { QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 10)); }

class EffectWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        ui::setMessageBoxHook([this](const QString &text, const QString &, QMessageBox::StandardButtons) {
            m_messages.push_back(text);
            return QMessageBox::Ok;
        });
        m_form = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_form->created());
        m_form->show();
        const QString source =
            testmedia::makeClip("effect-window.mp4", 3.0, 160, 120, true, {"-c:v", "mpeg4", "-c:a", "aac"});
        ASSERT_FALSE(source.isEmpty());
        m_clip = m_work.filePath("clip.mp4");
        ASSERT_TRUE(QFile::copy(source, m_clip));
        m_form->addFiles({m_clip});
        QTest::mouseClick(m_form->m_listView, Qt::LeftButton, {}, QPoint(100, 30));
        ASSERT_EQ(m_form->SelectedVideo(), 0);
        // Made once; where the test runs there may be no old-film overlay
        // beside it, which the window reports when it is made.
        m_form->effectWindow();
        m_messages.clear();
    }
    void TearDown() override
    {
        m_form.reset();
        ui::setMessageBoxHook({});
    }

    // Clicks the effect button and runs `inside` once the modal window shows
    // its first pictures; `inside` ends by closing it (OK or Cancel).
    void withEffectWindow(const std::function<void(EffectWindow &)> &inside, QAbstractButton *opener = nullptr)
    {
        bool ran = false;
        QTimer::singleShot(0, m_form.get(), [&] {
            EffectWindow &w = m_form->effectWindow();
            ran = waitUntil([&] { return w.isVisible() && !w.Image->picture().isNull(); });
            if (ran)
                inside(w);
            if (w.isVisible())
                w.reject();
        });
        if (!opener)
            opener = m_form->m_effectButton;
        ASSERT_TRUE(opener->isEnabled());
        QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_TRUE(ran) << "the effect window did not show its preview";
    }

    QTemporaryDir m_work;
    QString m_clip;
    std::vector<QString> m_messages;
    std::unique_ptr<MainWindow> m_form;
};

} // namespace

TEST(EffectKnob, PositionsAndValuesMatchAtTheEndsAndInBetween)
{
    struct Case {
        int tag, value, left;
    };
    // Tags 0-2 run -255..255 around 316; mosaic 0..100, the tens 0..10 and
    // noise 0..255 run from 108.
    const Case cases[] = {{0, -255, 108}, {0, 0, 316},   {0, 255, 524}, {1, 64, 368}, {2, -128, 212},
                          {3, 0, 108},    {3, 100, 523}, {3, 50, 316},  {4, 10, 523}, {5, 5, 316},
                          {6, 1, 150},    {7, 0, 108},   {7, 128, 316}, {8, 10, 523}, {8, 3, 232}};
    for (const Case &c : cases) {
        EXPECT_EQ(EffectWindow::knobForValue(c.tag, c.value), c.left) << c.tag << " " << c.value;
        EXPECT_EQ(EffectWindow::valueForKnob(c.tag, c.left), c.value) << c.tag << " " << c.left;
    }
    // The right end of the track gives the top value of every effect.
    for (int tag = 0; tag < 9; ++tag)
        EXPECT_EQ(EffectWindow::valueForKnob(tag, EffectWindow::kValueRight),
                  output::effectMaximum(EffectWindow::valueIndexOfTag(tag)))
            << tag;
}

TEST_F(EffectWindowTest, CancelPutsBackTheValuesAndTheToggles)
{
    m_form->design().effects.Brightness = 40;
    m_form->designChanged();
    withEffectWindow([&](EffectWindow &w) {
        // Activation selects brightness and shows its value.
        EXPECT_FALSE(w.PlumeButton[0]->isEnabled());
        EXPECT_EQ(w.m_valueLabel->text(), "40");
        EXPECT_EQ(w.EJD_BUTTON->x(), EffectWindow::knobForValue(0, 40));
        EXPECT_EQ(w.JD_Button->x(), 38);

        clickLabel(w.Image_sp1);
        EXPECT_EQ(m_form->design().effects.MirrorH, 1);
        EXPECT_TRUE(w.Image_sp2->isVisible());
        EXPECT_FALSE(w.Image_sp1->isVisible());
        clickLabel(w.Image_cz1);
        EXPECT_EQ(m_form->design().effects.FlipV, 1);

        QTest::mouseClick(w.PlumeButton[1], Qt::LeftButton);
        EXPECT_EQ(w.SelectedEffect(), 1);
        EXPECT_TRUE(w.PlumeButton[0]->isEnabled());
        EXPECT_FALSE(w.PlumeButton[1]->isEnabled());
        EXPECT_EQ(w.EJD_BUTTON->x(), 316);
        dragKnob(w.EJD_BUTTON, 52);
        EXPECT_EQ(w.EJD_BUTTON->x(), 368);
        EXPECT_EQ(m_form->design().effects.Contrast, 64); // live, while the window is open
        EXPECT_EQ(w.m_valueLabel->text(), "64");
        EXPECT_FALSE(m_form->editorState().Dragging);
        QTest::mouseClick(w.CANCEL_BUTTON, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.Image_sp1->isVisibleTo(&w));
        EXPECT_FALSE(w.Image_sp2->isVisibleTo(&w));
        EXPECT_TRUE(w.Image_cz1->isVisibleTo(&w));
    });
    output::TEffectSettings expected;
    expected.Brightness = 40;
    EXPECT_EQ(m_form->design().effects, expected);
    EXPECT_TRUE(m_messages.empty());
}

// Escape is Cancel: it puts back the values and toggles as the button does.
TEST_F(EffectWindowTest, EscapePutsBackTheValuesAsCancelDoes)
{
    m_form->design().effects.Brightness = 40;
    m_form->designChanged();
    withEffectWindow([&](EffectWindow &w) {
        clickLabel(w.Image_sp1);
        EXPECT_EQ(m_form->design().effects.MirrorH, 1);
        QTest::mouseClick(w.PlumeButton[1], Qt::LeftButton);
        dragKnob(w.EJD_BUTTON, 52);
        EXPECT_EQ(m_form->design().effects.Contrast, 64);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.Image_sp1->isVisibleTo(&w));
        EXPECT_FALSE(w.Image_sp2->isVisibleTo(&w));
    });
    output::TEffectSettings expected;
    expected.Brightness = 40;
    EXPECT_EQ(m_form->design().effects, expected);
}

// The "Effects" caption beside the effect button is enabled with it, looks
// it, and opens the effect window as the button does.
TEST_F(EffectWindowTest, TheEffectsCaptionOpensTheWindowLikeItsButton)
{
    auto *caption = m_form->findChild<QPushButton *>(QStringLiteral("EFFECT_CAPTION"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Effects"));
    EXPECT_TRUE(caption->isEnabled());
    EXPECT_EQ(caption->isEnabled(), m_form->m_effectButton->isEnabled());
    // Drawn over white, as the caption shows on the window's light card.
    auto shown = [caption] {
        QImage image(caption->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        caption->render(&image);
        return image;
    };
    const QImage enabled = shown();
    caption->setEnabled(false);
    const QImage disabled = shown();
    caption->setEnabled(true);
    // Enabled, its text is drawn darker than the disabled grey.
    auto darkest = [](const QImage &image) {
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(enabled), darkest(disabled));
    EXPECT_LT(darkest(enabled), 100);

    bool opened = false;
    withEffectWindow([&](EffectWindow &w) {
        opened = true;
        QTest::mouseClick(w.CANCEL_BUTTON, Qt::LeftButton);
    }, caption);
    EXPECT_TRUE(opened);
}

TEST_F(EffectWindowTest, ResetAndResetAllAndOkKeepingTheValues)
{
    withEffectWindow([&](EffectWindow &w) {
        QTest::mouseClick(w.PlumeButton[3], Qt::LeftButton); // mosaic
        EXPECT_EQ(w.EJD_BUTTON->x(), 108);
        dragKnob(w.EJD_BUTTON, 83);
        EXPECT_EQ(m_form->design().effects.Mosaic, 20);
        QTest::mouseClick(w.RESET_BUTTON, Qt::LeftButton);
        EXPECT_EQ(m_form->design().effects.Mosaic, 0);
        EXPECT_EQ(w.EJD_BUTTON->x(), 108);
        EXPECT_EQ(w.m_valueLabel->text(), "0");

        // Dragging past the ends stops there.
        QTest::mouseClick(w.PlumeButton[7], Qt::LeftButton); // noise
        dragKnob(w.EJD_BUTTON, 600); // in steps of 5 from 108: the last one taken is 523
        EXPECT_EQ(w.EJD_BUTTON->x(), 523);
        EXPECT_EQ(m_form->design().effects.Noise, 254);
        clickLabel(w.Image_sp1);
        QTest::mouseClick(w.RESETALL_BUTTON, Qt::LeftButton);
        EXPECT_TRUE(m_form->design().effects.isZero());
        EXPECT_EQ(w.EJD_BUTTON->x(), 108);
        EXPECT_TRUE(w.Image_sp1->isVisible());
        EXPECT_FALSE(w.Image_sp2->isVisible());

        QTest::mouseClick(w.PlumeButton[2], Qt::LeftButton); // saturation
        dragKnob(w.EJD_BUTTON, -208);
        EXPECT_EQ(m_form->design().effects.Saturation, -255);
        clickLabel(w.Image_cz1);
        QTest::mouseClick(w.OK_BUTTON, Qt::LeftButton);
    });
    output::TEffectSettings expected;
    expected.Saturation = -255;
    expected.FlipV = 1;
    EXPECT_EQ(m_form->design().effects, expected);
    // Shown again, the window starts from the kept values and Cancel keeps them.
    withEffectWindow([&](EffectWindow &w) {
        EXPECT_TRUE(w.Image_cz2->isVisible());
        EXPECT_EQ(w.SavedEffectSettings(), expected);
        QTest::mouseClick(w.CANCEL_BUTTON, Qt::LeftButton);
    });
    EXPECT_EQ(m_form->design().effects, expected);
}

TEST_F(EffectWindowTest, ThePreviewShowsTheEffectBesideTheUnchangedPicture)
{
    withEffectWindow([&](EffectWindow &w) {
        EXPECT_EQ(w.m_originalPicture->picture().size(), QSize(160, 120));
        EXPECT_EQ(w.m_originalPicture->picture(), w.PreviewFrame());
        dragKnob(w.EJD_BUTTON, -208); // brightness -255: black
        EXPECT_EQ(m_form->design().effects.Brightness, -255);
        EXPECT_LT(meanGrey(w.Image->picture()), 2.0);
        EXPECT_GT(meanGrey(w.m_originalPicture->picture()), 60.0);
        // Mirror: the right picture is the left one turned around.
        QTest::mouseClick(w.RESET_BUTTON, Qt::LeftButton);
        clickLabel(w.Image_sp1);
        const QImage left = w.m_originalPicture->picture().convertToFormat(QImage::Format_RGB32);
        const QImage right = w.Image->picture().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(right, left.mirrored(true, false));
        QTest::mouseClick(w.OK_BUTTON, Qt::LeftButton);
    });
}

TEST_F(EffectWindowTest, ItsOwnPlaybackMovesThePositionKnobAndStopRewinds)
{
    withEffectWindow([&](EffectWindow &w) {
        const QImage first = w.m_originalPicture->picture();
        QTest::mouseClick(w.Play_Button, Qt::LeftButton);
        EXPECT_TRUE(w.Pause_Button->isVisible());
        EXPECT_FALSE(w.Play_Button->isVisible());
        ASSERT_TRUE(waitUntil([&] { return w.JD_Button->x() > 100; }));
        EXPECT_NE(w.m_originalPicture->picture(), first);
        EXPECT_EQ(w.JD_WIDTH->width(), w.JD_Button->x() - 38);
        // A drag of the value knob pauses the playback and the release resumes it.
        dragKnob(w.EJD_BUTTON, 10);
        EXPECT_TRUE(w.PLAY_Timer.isActive());
        QTest::mouseClick(w.Pause_Button, Qt::LeftButton);
        EXPECT_FALSE(w.PLAY_Timer.isActive());
        // Dragging the position knob seeks: the picture follows the knob.
        const QImage before = w.m_originalPicture->picture();
        dragKnob(w.JD_Button, 300 - w.JD_Button->x());
        EXPECT_EQ(w.JD_Button->x(), 300);
        EXPECT_NE(w.m_originalPicture->picture(), before);
        QTest::mouseClick(w.Stop_Button, Qt::LeftButton);
        EXPECT_EQ(w.JD_Button->x(), 38);
        EXPECT_EQ(w.JD_WIDTH->width(), 0);
        EXPECT_TRUE(w.Play_Button->isVisible());
        EXPECT_FALSE(w.PLAY_Timer.isActive());
        // OK while it plays ends the playback with the window.
        QTest::mouseClick(w.Play_Button, Qt::LeftButton);
        QTest::mouseClick(w.OK_BUTTON, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.PLAY_Timer.isActive());
    });
}

TEST_F(EffectWindowTest, ThePlayerBehindShowsAKnobsChangeAtOnce)
{
    MainWindow &f = *m_form;
    QTest::mouseClick(f.m_playButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 3; }));
    const double plain = meanGrey(f.m_display->picture());
    EXPECT_GT(plain, 60.0);
    withEffectWindow([&](EffectWindow &w) {
        EXPECT_FALSE(f.player().Paused()); // still playing behind the window
        dragKnob(w.EJD_BUTTON, -208);
        const int taken = f.m_display->picturesTaken();
        EXPECT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= taken + 2; }));
        EXPECT_LT(meanGrey(f.m_display->picture()), 2.0);
        QTest::mouseClick(w.CANCEL_BUTTON, Qt::LeftButton);
    });
    // Cancel reaches the player too.
    const int taken = f.m_display->picturesTaken();
    if (!f.player().Paused()) {
        ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= taken + 2; }));
        EXPECT_GT(meanGrey(f.m_display->picture()), 60.0);
    }
}

TEST_F(EffectWindowTest, AVideoThatCannotBeOpenedClosesTheWindowWithAMessage)
{
    QFile::remove(m_clip);
    QFile junk(m_clip);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    // A guard that keeps the test from hanging: the window must close by
    // itself, so the guard having to close it is a failure.
    bool guardClosedIt = false;
    QTimer::singleShot(3000, m_form.get(), [&] {
        if (m_form->effectWindow().isVisible()) {
            guardClosedIt = true;
            m_form->effectWindow().reject();
        }
    });
    QTest::mouseClick(m_form->m_effectButton, Qt::LeftButton);
    EXPECT_FALSE(guardClosedIt) << "the window stayed open until the guard closed it";
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "Open File Error!");
    EXPECT_FALSE(m_form->effectWindow().isVisible());
}

TEST_F(EffectWindowTest, TheTipsWindowFollowsASnapshotUntilItsBoxIsCleared)
{
    MainWindow &f = *m_form;
    const QString folder = m_work.filePath("snaps");
    ASSERT_TRUE(QDir().mkpath(folder));
    workspace::Settings().setSnapshotFolder(folder);
    QTest::mouseClick(f.m_playButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.m_display->picturesTaken() >= 2; }));
    QTest::mouseClick(f.m_pauseButton, Qt::LeftButton);

    QTest::mouseClick(f.m_snapshotButton, Qt::LeftButton);
    SnapshotTipsWindow *tips = f.snapshotTipsWindow();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->windowTitle(), "Tips");
    EXPECT_TRUE(tips->isModal());
    EXPECT_TRUE(tips->m_showAgainCheck->isChecked());
    QTest::mouseClick(tips->Ok_Button, Qt::LeftButton);
    EXPECT_FALSE(tips->isVisible());
    EXPECT_TRUE(workspace::Settings().snapshotTips());

    QTest::mouseClick(f.m_snapshotButton, Qt::LeftButton);
    ASSERT_TRUE(tips->isVisible());
    QTest::mouseClick(tips->m_showAgainCheck, Qt::LeftButton, {}, QPoint(8, tips->m_showAgainCheck->height() / 2));
    EXPECT_FALSE(workspace::Settings().snapshotTips());
    QTest::mouseClick(tips->Ok_Button, Qt::LeftButton);

    QTest::mouseClick(f.m_snapshotButton, Qt::LeftButton);
    EXPECT_FALSE(tips->isVisible());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}
