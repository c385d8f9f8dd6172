// The main window on the offscreen platform: command states after add,
// remove and clear, the report messages, the scroller, the wheel and the
// selection rules of the video list.
#include "workspace/Settings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/VideoListView.h"
#include "app/widgets/ImageButton.h"
#include "app/windows/AboutWindow.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/OptionsWindow.h"
#include "app/windows/VideoInfoWindow.h"
#include "app/run/OutputWindow.h"
#include "editors/ImageEditorWindow.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/TextEditorWindow.h"
#include "editors/Knob.h"
#include "TestMedia.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QMimeData>
#include <QUrl>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Drives real main windows with synthetic mouse, key, wheel and drag events and with direct calls,
// then compares controls, list and messages with fixed expectations. The fixture gives a test its
// own work folder, a new window and a message box hook that answers OK and stores the text in
// m_shown. The hook goes in before the window is made and comes out after it is destroyed.
// Commands that open a modal window block until it closes, so the helpers start a timer beforehand
// that finds, examines and closes the window from inside its event loop. List positions are worked
// out from rows 81 pixels high.
struct Shown {
    QString text, caption;
};

class MainWindowTest : public ::testing::Test {
protected:
    // The work folder is set before the window is built, because the window reads stored settings
    // while it is constructed. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        // The lambda captures the fixture, so it has to be taken out again before the fixture goes
        // away. Answering at once also keeps a box from blocking the test.
        ui::setMessageBoxHook(
            [this](const QString &text, const QString &caption, QMessageBox::StandardButtons) {
                m_shown.push_back({text, caption});
                return QMessageBox::Ok;
            });
        m_form = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_form->created());
    }
    void TearDown() override
    {
        // The window goes first, so a box raised while it is being destroyed still reaches the
        // hook. Resetting an empty pointer is harmless if SetUp stopped early.
        m_form.reset();
        ui::setMessageBoxHook({});
    }

    // `count` differently named copies of one short clip.
    QStringList clips(int count)
    {
        // Being static, the source clip is made at the first call and then reused by later tests
        // in the same program; just the copying is repeated.
        static const QString source = testmedia::makeClip("ui-source.mp4", 0.4, 160, 120, false);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // m_made runs on across calls within a test, so a later add is never a duplicate by
            // name: clips(2) gives video-0 and video-1, and a following clips(1) gives video-2.
            const QString path = m_work.filePath(QStringLiteral("video-%1.mp4").arg(m_made++));
            // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
            // void.
            EXPECT_TRUE(QFile::copy(source, path));
            paths << path;
        }
        return paths;
    }

    // Clicks at a position in the list view's own coordinates. They do not move with the content,
    // so once the list is scrolled the same y falls on a later row.
    void click(int x, int y, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(m_form->m_listView, button, {}, QPoint(x, y));
    }

    QTemporaryDir m_work;
    std::unique_ptr<MainWindow> m_form;
    // The boxes in the order they came up. A test that wants just the messages of one step clears
    // this before the step.
    std::vector<Shown> m_shown;
    int m_made = 0;
};

// The controls that follow the list state, and whether the list-not-empty
// state enables them.
struct StateCheck {
    // The label for failure messages; the control is looked up by the name given to the lambda,
    // which can differ, as "Remove" and "Remove1" do.
    const char *name;
    std::function<bool(MainWindow &)> enabled;
};

std::vector<StateCheck> listStateControls()
{
    // Controls are found by their design names, as other windows find them.
    auto w = [](const char *name) {
        // Captures the pointer and not the text, which works because the names passed in are
        // string literals. A control that is not found reads as disabled, so a wrong name shows up
        // in the checks that expect true.
        return [name](MainWindow &f) {
            auto *c = f.findChild<QWidget *>(QLatin1String(name));
            return c && c->isEnabled();
        };
    };
    // The same lookup for menu actions, which are QAction objects and not widgets, so the lookup
    // in w would not find them.
    auto a = [](const char *name) {
        return [name](MainWindow &f) {
            auto *c = f.findChild<QAction *>(QLatin1String(name));
            return c && c->isEnabled();
        };
    };
    return {
        {"DELETE_Button", w("DELETE_Button")},
        {"clear_button", w("clear_button")},
        {"RUN_Button", w("RUN_Button")},
        {"EFFECT_BUTTON", w("EFFECT_BUTTON")},
        {"EFFECT_CAPTION", w("EFFECT_CAPTION")},
        {"ADD_TEXT_BUTTON", w("ADD_TEXT_BUTTON")},
        {"ADD_IMAGE_BUTTON", w("ADD_IMAGE_BUTTON")},
        {"ADD_SIGN_BUTTON", w("ADD_SIGN_BUTTON")},
        {"Remove", a("Remove1")},
        {"Clear", a("Clear1")},
        {"File Information", a("FileInformation1")},
        {"Start Watermarking", a("StartWatermarking1")},
        {"Check all videos", a("CheckAllVideos")},
        {"Add Text", a("AddText1")},
        {"Add Image", a("AddImage1")},
        {"Add Shape", a("AddShape1")},
    };
}

// Play has its own parameter because it does not always match the list: after a clear the list is
// empty and Play is still enabled. The remaining checks are the same in every state, as nothing is
// playing.
void expectListState(MainWindow &f, bool notEmpty, bool playEnabled, const char *when)
{
    for (const auto &c : listStateControls())
        EXPECT_EQ(c.enabled(f), notEmpty) << c.name << " " << when;
    EXPECT_EQ(f.m_playButton->isEnabled(), playEnabled) << "Play " << when;
    // isVisibleTo asks whether the button would show if the window did, so the check also holds
    // while the window has not been shown.
    EXPECT_TRUE(f.m_playButton->isVisibleTo(&f)) << when;
    EXPECT_FALSE(f.m_pauseButton->isVisibleTo(&f)) << when;
    EXPECT_FALSE(f.m_stopButton->isEnabled()) << when;
    EXPECT_TRUE(f.m_addButton->isEnabled()) << when;
    EXPECT_TRUE(f.m_addFilesAction->isEnabled()) << when;
}

} // namespace

// The player's knobs are named, take the focus and step with the arrow keys.
TEST_F(MainWindowTest, PlayerKnobsAreNamedAndStepWithTheArrowKeys)
{
    const struct {
        const char *name, *label;
    } knobs[] = {{"JD_Button", "Position"}, {"AUDIO_JD", "Volume"}};
    for (const auto &k : knobs) {
        auto *knob = m_form->findChild<Knob *>(QLatin1String(k.name));
        ASSERT_NE(knob, nullptr) << k.name;
        EXPECT_EQ(knob->accessibleName(), QString::fromLatin1(k.label)) << k.name;
        EXPECT_EQ(knob->focusPolicy(), Qt::StrongFocus) << k.name;
    }
    // With a video in the list the volume stays where a step leaves it.
    m_form->addFiles(clips(1));
    auto *volume = m_form->findChild<Knob *>(QStringLiteral("AUDIO_JD"));
    // Read after the add, so that a volume change made by adding a video does not count as a key
    // step.
    const int before = volume->left();
    QTest::keyClick(volume, Qt::Key_Left);
    EXPECT_EQ(volume->left(), before - 1);
    QTest::keyClick(volume, Qt::Key_Right);
    EXPECT_EQ(volume->left(), before);
}

TEST_F(MainWindowTest, CommandStatesFollowAddRemoveAndClear)
{
    MainWindow &f = *m_form;
    expectListState(f, false, false, "at start");

    f.addFiles(clips(2));
    ASSERT_EQ(f.videoList().count(), 2);
    // Indexes start at 0, so 1 is the last of the two entries: adding selects the last one.
    EXPECT_EQ(f.SelectedVideo(), 1);
    expectListState(f, true, true, "after add");

    // Removing one of two keeps the state; removing the last one disables Play.
    f.removeSelectedVideo();
    expectListState(f, true, true, "after removing one of two");
    // No click comes between the two removals; the second one works because the first leaves the
    // remaining video selected.
    f.removeSelectedVideo();
    EXPECT_EQ(f.SelectedVideo(), -1);
    expectListState(f, false, false, "after removing the last");

    // Clear leaves Play enabled.
    f.addFiles(clips(1));
    expectListState(f, true, true, "after the second add");
    f.clearList();
    EXPECT_EQ(f.videoList().count(), 0);
    expectListState(f, false, true, "after clear");
    // None of these steps may raise a message box, the removals and the clear included.
    EXPECT_TRUE(m_shown.empty());
}

// The window a command shows, told by its type.
struct WindowCommand {
    const char *name;
    std::function<void(MainWindow &)> trigger;
    // Has to be asked while the window is still open, which modalWindowFrom does before closing
    // it.
    std::function<bool(QWidget *)> isItsWindow;
};

// dynamic_cast goes by the C++ type alone, so it also works for a window class without Q_OBJECT,
// which qobject_cast would not accept.
template <typename Window> std::function<bool(QWidget *)> windowOfType()
{
    return [](QWidget *w) { return dynamic_cast<Window *>(w) != nullptr; };
}

// Runs `trigger` and returns the modal window it shows (closed again), or
// null when none came up.
QWidget *modalWindowFrom(MainWindow &f, const std::function<void(MainWindow &)> &trigger, bool *matched,
                         const std::function<bool(QWidget *)> &isItsWindow)
{
    // Stays null if the trigger returns without a modal window having been up, which the caller
    // reports as a missing window.
    QWidget *shown = nullptr;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before the window is closed, so that a further tick during the closing cannot
        // handle a window twice.
        poll.stop();
        shown = modal;
        *matched = isItsWindow(modal);
        // reject() ends a dialog's own event loop as a cancel would, so the command changes
        // nothing by being accepted; other windows are simply closed.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    // Started before the trigger, because the trigger does not return until the modal window
    // closes; the ticks arrive through that window's event loop.
    poll.start();
    trigger(f);
    return shown;
}

TEST_F(MainWindowTest, EveryCommandHasItsWindowAndFollowsTheList)
{
    // A second window beside the fixture's m_form, with its own list. The message box hook is
    // global, so it answers this window's boxes too.
    MainWindow f;
    f.addFiles(clips(1));
    EXPECT_TRUE(f.m_removeButton->isEnabled());
    // The three editors are there: shown and enabled once a video is listed.
    for (QWidget *button :
         {static_cast<QWidget *>(f.m_addTextButton), static_cast<QWidget *>(f.m_addImageButton),
          static_cast<QWidget *>(f.m_addShapeButton)}) {
        // isHidden and not isVisible: the window is not shown until later, and isVisible would be
        // false for a child until then.
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    for (QAction *item : {f.m_addTextAction, f.m_addImageAction, f.m_addShapeAction, f.m_listAddTextAction, f.m_listAddImageAction, f.m_listAddShapeAction}) {
        EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    }
    // The effect window is part of the program: its button follows the list.
    EXPECT_TRUE(f.m_effectButton->isEnabled());
    EXPECT_TRUE(f.m_checkUpdateAction->isEnabled());
    EXPECT_TRUE(f.m_aboutAction->isEnabled());
    EXPECT_TRUE(f.m_fileInfoAction->isEnabled());
    // The output window is part of the program: RUN follows the list.
    EXPECT_TRUE(f.m_runButton->isEnabled());
    // The preview player is part of the program: Play follows the list.
    EXPECT_TRUE(f.m_playButton->isEnabled());
    // The options window is part of the program.
    EXPECT_TRUE(f.m_optionsAction->isEnabled());

    // Each command brings up its own window.
    auto press = [](QWidget *button) {
        return [button](MainWindow &) { QTest::mouseClick(button, Qt::LeftButton); };
    };
    auto run = [](QAction *action) { return [action](MainWindow &) { action->trigger(); }; };
    const WindowCommand modal[] = {
        {"Add Text button", press(f.m_addTextButton), windowOfType<TextEditorWindow>()},
        {"Add Image button", press(f.m_addImageButton), windowOfType<ImageEditorWindow>()},
        {"Add Shape button", press(f.m_addShapeButton), windowOfType<ShapeEditorWindow>()},
        {"Add Text", run(f.m_addTextAction), windowOfType<TextEditorWindow>()},
        {"Add Image", run(f.m_addImageAction), windowOfType<ImageEditorWindow>()},
        {"Add Shape", run(f.m_addShapeAction), windowOfType<ShapeEditorWindow>()},
        {"list Add Text", run(f.m_listAddTextAction), windowOfType<TextEditorWindow>()},
        {"list Add Image", run(f.m_listAddImageAction), windowOfType<ImageEditorWindow>()},
        {"list Add Shape", run(f.m_listAddShapeAction), windowOfType<ShapeEditorWindow>()},
        {"effect button", press(f.m_effectButton), windowOfType<EffectWindow>()},
        {"effect caption", press(f.m_effectCaption), windowOfType<EffectWindow>()},
        {"File Information", run(f.m_fileInfoAction), windowOfType<ui::VideoInfoWindow>()},
        {"About", run(f.m_aboutAction), windowOfType<ui::AboutWindow>()},
        {"Option", run(f.m_optionsAction), windowOfType<OptionsWindow>()},
        {"options button", press(f.m_optionsButton), windowOfType<OptionsWindow>()},
    };
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    for (const WindowCommand &c : modal) {
        bool matched = false;
        QWidget *shown = modalWindowFrom(f, c.trigger, &matched, c.isItsWindow);
        ASSERT_NE(shown, nullptr) << c.name << " showed no window";
        EXPECT_TRUE(matched) << c.name << " showed " << shown->metaObject()->className();
        // A window left open would be taken for the next command's window at the first tick.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
    }

    // RUN and "Start Watermarking" show the output window beside this one.
    auto outputShown = [] {
        // Searches by type among the top-level windows and skips hidden ones, since an output
        // window that was hidden can still exist. The cast on the null return gives both returns
        // the same type, which the lambda's deduced return type needs.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *output = dynamic_cast<OutputWindow *>(w); output && output->isVisible())
                return output;
        return static_cast<OutputWindow *>(nullptr);
    };
    for (const auto &[name, trigger] : {std::pair<const char *, std::function<void(MainWindow &)>>{"RUN", press(f.m_runButton)},
                                        {"Start Watermarking", run(f.m_startAction)}}) {
        ASSERT_EQ(outputShown(), nullptr) << name;
        trigger(f);
        OutputWindow *output = outputShown();
        ASSERT_NE(output, nullptr) << name << " showed no output window";
        // Hidden again so that the second command starts with no visible output window and has to
        // show it itself.
        output->hide();
    }
}

TEST_F(MainWindowTest, ReportsUnrecognisedFilesThenDuplicatesInTipsBoxes)
{
    const QStringList good = clips(1);
    // The name ends like a video's but the content is plain text, so the file has to be turned
    // down for what it holds and not for its extension.
    const QString bad = m_work.filePath("notes.mp4");
    {
        // The inner scope closes the file, and so writes it out, before the window probes it.
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a video at all");
    }
    m_form->addFiles(good);
    m_shown.clear();
    // One call with one file of each kind: both reports come from the same add, the unrecognised
    // file first although either order could be asked for.
    m_form->addFiles({bad, good.first()});

    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[0].caption, "Tips");
    EXPECT_EQ(m_shown[0].text, "Stampel Pro does not recognizing file: 1\n\n" + bad + "\n");
    EXPECT_EQ(m_shown[1].caption, "Tips");
    EXPECT_EQ(m_shown[1].text,
              "Below file has been added to list, please don't repeat the adding.\n\n" + good.first() + "\n");
    EXPECT_EQ(m_form->videoList().count(), 1);
    // Every add ends in the list-not-empty state with the last entry selected.
    EXPECT_EQ(m_form->SelectedVideo(), 0);
    EXPECT_TRUE(m_form->m_removeButton->isEnabled());
}

TEST_F(MainWindowTest, ScrollerAppearsFromTheSixthEntryAndTheWheelMovesThirtyPixels)
{
    MainWindow &f = *m_form;
    // The scroller's isVisible needs a visible window, so it is shown before the rows are added.
    f.show();
    f.addFiles(clips(5));
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.m_listView->scrollBar()->isVisible()) << "5 rows are 405 pixels";

    f.addFiles(clips(1));
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.m_listView->scrollBar()->isVisible()) << "6 rows are 486 pixels";
    // The view is 408 pixels high. Five rows take 5 * 81 = 405 and fit; six take 486, which leaves
    // 486 - 408 = 78 to scroll.
    EXPECT_EQ(f.m_listView->scrollBar()->maximum(), 6 * 81 - 408);

    // A full notch is 120 and moves 30 pixels. The third step would reach 90 and stops at the
    // maximum of 78, then one notch back gives 48. A half notch of 60 moves nothing until a second
    // one completes it: 48 stays, then 18.
    const struct {
        int delta, value;
    } notches[] = {{-120, 30}, {-120, 60}, {-120, 78}, {120, 48}, {60, 48}, {60, 18}};
    for (const auto &n : notches) {
        QWheelEvent wheel(QPointF(200, 200), f.mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, n.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.m_listView, &wheel);
        EXPECT_EQ(f.m_listView->scrollBar()->value(), n.value) << "after " << n.delta;
    }

    // Clicking the list gives the scroller the focus, so the wheel stays on it;
    // with the list scrolled by 18 pixels, y = 70 is in the second row.
    click(50, 70);
    EXPECT_TRUE(f.m_listView->scrollBar()->hasFocus());
    EXPECT_EQ(f.SelectedVideo(), 1);

    f.clearList();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.m_listView->scrollBar()->isVisible());
}

TEST_F(MainWindowTest, ClickSelectsARowBelowTheLastRowKeepsTheSelection)
{
    MainWindow &f = *m_form;
    f.show();
    f.addFiles(clips(3));
    ASSERT_EQ(f.SelectedVideo(), 2);

    click(200, 10);
    EXPECT_EQ(f.SelectedVideo(), 0);
    // y = 121 lies in the second row (81 to 161). The right button selects the row as well as
    // opening the list menu.
    click(200, 81 + 40, Qt::RightButton);
    EXPECT_EQ(f.SelectedVideo(), 1);
    // Closes the menu the right click opened, so that it is not up during the next click.
    f.m_listMenu->hide();
    // Three rows end at 243, so y = 248 is on empty space.
    click(200, 3 * 81 + 5);
    EXPECT_EQ(f.SelectedVideo(), 1) << "below the last row";
    // Counts the Selected flags themselves, since SelectedVideo() gives one index even if several
    // entries were marked.
    int selected = 0;
    for (int i = 0; i < f.videoList().count(); ++i)
        selected += f.videoList().at(i).Selected ? 1 : 0;
    EXPECT_EQ(selected, 1);

    // The hand cursor over "More..." only: x in (350, 390), y in (row + 56, row + 71).
    const struct {
        int x, y;
        bool hand;
    } points[] = {
        {360, 60, true},  {360, 81 + 70, true}, {350, 60, false}, {389, 60, true},
        {360, 56, false}, {360, 71, false},     {200, 60, false}, {360, 3 * 81 + 60, false},
    };
    for (const auto &pt : points) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pt.x, pt.y),
                         f.m_listView->mapToGlobal(QPointF(pt.x, pt.y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(f.m_listView, &move);
        EXPECT_EQ(f.m_listView->cursor().shape() == Qt::PointingHandCursor, pt.hand) << pt.x << "," << pt.y;
    }
}

TEST_F(MainWindowTest, DroppedUrisAreAddedOnceTheDropHasEndedAndAFolderIsNotRecognised)
{
    const QStringList files = clips(1);
    QMimeData mime;
    // One video and one folder in the same drop: the video has to be listed although its neighbour
    // is refused.
    mime.setUrls({QUrl::fromLocalFile(files.first()), QUrl::fromLocalFile(m_work.path())});
    ASSERT_TRUE(mime.hasFormat("text/uri-list"));

    QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form.get(), &drop);
    EXPECT_EQ(m_form->videoList().count(), 0) << "probing waits until the drop is over";

    // Runs the event loop until the count is reached or the time is up, which lets the postponed
    // adding happen.
    QTRY_COMPARE(m_form->videoList().count(), 1);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, "Stampel Pro does not recognizing file: 1\n\n" + m_work.path() + "\n");
    EXPECT_TRUE(m_form->m_clearButton->isEnabled());
}

TEST_F(MainWindowTest, MenusKeepTheAfterDoneChoiceAndTheSnapshotFormatInStep)
{
    // The position in this group is the stored after-done value, so the order of the menu items
    // matters.
    const QList<QAction *> items = m_form->m_afterDoneGroup->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items.at(2)->isChecked()) << "Open Destination Folder at every start";
    items.at(5)->trigger();
    EXPECT_EQ(m_form->preferences().AfterDoneAction(), 5);
    // The other direction: changing the preference moves the check mark from item 5 to item 1
    // without a click.
    m_form->preferences().setAfterDoneAction(1);
    EXPECT_TRUE(items.at(1)->isChecked());
    EXPECT_FALSE(items.at(5)->isChecked());

    // The snapshot format is read when the window is made and written when chosen.
    EXPECT_TRUE(m_form->m_jpegAction->isChecked());
    m_form->m_bmpAction->trigger();
    // A newly made Settings object shows that the choice was stored and not just kept in the
    // window.
    EXPECT_EQ(workspace::Settings().snapshotFormat(), "BMP");
    MainWindow next;
    EXPECT_TRUE(next.m_bmpAction->isChecked());
    EXPECT_FALSE(next.m_jpegAction->isChecked());
}

namespace {

// Runs `open` and returns the name box of the "Video Info" window it shows,
// closing the window with its OK button.
QString infoWindowNameFrom(const std::function<void()> &open)
{
    QString shownName;
    // Looks for the window until it is up: the click may run the event loop
    // before the window's own loop starts.
    QTimer poll;
    poll.setInterval(10);
    // The cast gives null for no modal window as well as for one that is not a dialog, and in both
    // cases the timer keeps looking.
    QObject::connect(&poll, &QTimer::timeout, [&shownName, &poll] {
        auto *info = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!info)
            return;
        poll.stop();
        // The name is read before OK is pressed, while the box still exists.
        if (auto *name = info->findChild<QLineEdit *>(QStringLiteral("Edit1")))
            shownName = name->text();
        // Pressing OK ends the window's event loop, which is what lets open() return.
        if (auto *ok = info->findChild<ImageButton *>(QStringLiteral("OK_BUTTON")))
            QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll.start();
    open();
    return shownName;
}

} // namespace

TEST_F(MainWindowTest, MoreLinkAndFileInformationShowTheRowsVideoInfo)
{
    const QStringList files = clips(2);
    m_form->addFiles(files);
    ASSERT_EQ(m_form->videoList().count(), 2);
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));

    // "More..." of the second row selects it and shows its facts.
    const QPoint more(360, 81 + 62);
    // The pointer is moved onto the link before the click, as a real mouse would be.
    QMouseEvent move(QEvent::MouseMove, QPointF(more), m_form->m_listView->mapToGlobal(QPointF(more)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form->m_listView, &move);
    EXPECT_EQ(infoWindowNameFrom([&] { click(more.x(), more.y()); }), QFileInfo(files[1]).fileName());
    EXPECT_EQ(m_form->SelectedVideo(), 1);

    // Selects the first row away from its link, so no window opens; the menu command then has to
    // follow the new selection and show files[0].
    click(200, 20);
    EXPECT_EQ(infoWindowNameFrom([&] { m_form->m_fileInfoAction->trigger(); }),
              QFileInfo(files[0]).fileName());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
