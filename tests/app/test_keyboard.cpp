// Keyboard access of every window: Tab, pressed as a user would, walks all
// of a window's visible enabled controls in reading order (top to bottom,
// left to right along a row), and every control it reaches carries a name
// taken from its caption, its label or its tooltip. The controls are found
// from the widgets of each window, so controls added later are held to the
// same rule without touching this test.
#include "app/run/OutputWindow.h"
#include "app/run/RunSummaryWindow.h"
#include "app/update/UpdateWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "app/windows/AboutWindow.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/CheckVideosWindow.h"
#include "app/windows/MainWindow.h"
#include "app/windows/OptionsWindow.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "app/windows/VideoInfoWindow.h"
#include "editors/ColorSwatch.h"
#include "editors/EditorMessages.h"
#include "editors/ImageEditorWindow.h"
#include "editors/Knob.h"
#include "editors/LayerListView.h"
#include "editors/PictureBrowser.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/TextEditorWindow.h"
#include "editors/TextStyleDialog.h"
#include "look/Look.h"
#include "workspace/Settings.h"
#include "TestMedia.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What a user takes for a control: something to press, type into, pick
// from or slide, or anything else that takes the keyboard from Tab.
bool isControl(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w))
        return false; // part of the view it scrolls
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QAbstractItemView *>(w) ||
           qobject_cast<const Knob *>(w) || qobject_cast<const ColorSwatch *>(w) ||
           qobject_cast<const LayerListView *>(w) || (w->focusPolicy() & Qt::TabFocus);
}

// The control `w` belongs to: itself, or the control it is a part of (a
// spin box's edit, a combo box's list).
QWidget *controlOf(QWidget *w, QWidget *window)
{
    QWidget *found = nullptr;
    for (QWidget *a = w; a && a != window; a = a->parentWidget())
        if (isControl(a))
            found = a;
    return found;
}

QList<QWidget *> visibleControls(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled() || !isControl(w))
            continue;
        if (controlOf(w, window) == w)
            out.append(w);
    }
    return out;
}

QString describe(const QWidget *w)
{
    QString text;
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    return QStringLiteral("%1 \"%2\" %3 at %4,%5")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
        .arg(w->mapTo(w->window(), QPoint(0, 0)).x())
        .arg(w->mapTo(w->window(), QPoint(0, 0)).y());
}

// The name a user hears: its own accessible name, a button's caption or the
// text of the label that is its buddy; signs alone ("▲", "<") name nothing.
QString nameOf(QWidget *w)
{
    QString name = w->accessibleName();
    if (name.trimmed().isEmpty())
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            name = b->text().remove(QLatin1Char('&'));
    if (name.trimmed().isEmpty())
        for (QLabel *label : w->window()->findChildren<QLabel *>())
            if (label->buddy() == w)
                name = label->text();
    name = name.trimmed();
    const bool words = std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return words ? name : QString();
}

QPoint placeOf(const QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)); }

bool inReadingOrder(const QWidget *from, const QWidget *to)
{
    const QPoint a = placeOf(from), b = placeOf(to);
    return std::abs(b.y() - a.y()) <= look::kRowTolerance ? b.x() >= a.x() : b.y() > a.y();
}

// Tab stops once in a group of exclusive buttons (the arrow keys move in
// it), so reaching one of them reaches the group.
bool reachedWithGroup(QWidget *control, const QList<QWidget *> &walk)
{
    if (walk.contains(control))
        return true;
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || !button->isCheckable())
        return false;
    for (QWidget *w : walk) {
        auto *other = qobject_cast<QAbstractButton *>(w);
        if (!other)
            continue;
        if (button->group() && button->group() == other->group() && button->group()->exclusive())
            return true;
        if (!button->group() && button->autoExclusive() && other->autoExclusive() &&
            other->parentWidget() == button->parentWidget())
            return true;
    }
    return false;
}

// Presses Tab from control to control until the walk comes back to where it
// started; the controls in the order they took the focus.
QList<QWidget *> tabWalk(QWidget *window)
{
    QList<QWidget *> walk;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window) {
        QTest::keyClick(window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    for (int presses = 0; presses < 400 && focus && focus->window() == window; ++presses) {
        QWidget *control = controlOf(focus, window);
        if (!control)
            control = focus;
        if (!walk.isEmpty() && control == walk.first())
            break;
        if (walk.isEmpty() || walk.last() != control)
            walk.append(control);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    return walk;
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        ui::setMessageBoxHook([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::Ok;
        });
        editors::setTipsHook([](const QString &) {});
        editors::setQuestionHook([](const QString &) { return false; });
        static const QString source = testmedia::makeClip("keys-source.mp4", 1.0, 160, 120, false);
        m_clip = m_work.filePath(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(QFile::copy(source, m_clip));
        m_form = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_form->created());
        m_form->addFiles({m_clip});
    }
    void TearDown() override
    {
        m_owned.clear();
        m_form.reset();
        editors::setTipsHook({});
        editors::setQuestionHook({});
        ui::setMessageBoxHook({});
    }

    template <class T> T *own(T *window)
    {
        m_owned.emplace_back(window);
        return window;
    }

    // Shows `window`, walks it with Tab and checks the walk.
    void checkWindow(QWidget *window)
    {
        window->show();
        // Until the window has the keyboard (a window of the program shown
        // a moment before may still hold it).
        QDeadlineTimer deadline(5000);
        while (QApplication::activeWindow() != window && !deadline.hasExpired()) {
            window->activateWindow();
            QTest::qWait(10);
        }
        ASSERT_EQ(QApplication::activeWindow(), window);
        const QList<QWidget *> walk = tabWalk(window);
        ASSERT_FALSE(walk.isEmpty()) << "Tab reaches nothing; the focus is on "
                                     << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString()
                                                                     : std::string("nothing"));

        for (QWidget *control : visibleControls(window))
            EXPECT_TRUE(reachedWithGroup(control, walk)) << "Tab never reaches " << describe(control).toStdString();

        // The walk is a ring: it goes back up once, from the last control to
        // the first; anywhere else is out of order.
        QStringList backwards;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            QWidget *from = walk[(i + walk.size() - 1) % walk.size()];
            if (!inReadingOrder(from, walk[i]))
                backwards << describe(from) + QStringLiteral(" -> ") + describe(walk[i]);
        }
        EXPECT_LE(backwards.size(), 1) << "Tab goes out of reading order:\n"
                                       << backwards.join(QLatin1Char('\n')).toStdString();
        for (QWidget *control : walk)
            EXPECT_FALSE(nameOf(control).isEmpty()) << "no name: " << describe(control).toStdString();
    }

    QTemporaryDir m_work;
    QString m_clip;
    std::unique_ptr<MainWindow> m_form;
    std::vector<std::unique_ptr<QWidget>> m_owned;
};

TEST_F(KeyboardTest, EveryWindowIsWalkedByTabInReadingOrderAndEveryControlIsNamed)
{
    const struct {
        const char *window;
        std::function<QWidget *()> open;
    } cases[] = {
        {"main window (with its player row)", [this] { return m_form.get(); }},
        {"text editor",
         [this] {
             TextEditorWindow &e = m_form->textEditor();
             e.setVideo(m_clip, -1);
             e.show();
             e.addTextLayer();
             return &e;
         }},
        {"image editor",
         [this] {
             ImageEditorWindow &e = m_form->imageEditor();
             e.setVideo(m_clip, -1);
             return &e;
         }},
        {"shape editor",
         [this] {
             ShapeEditorWindow &e = m_form->shapeEditor();
             e.setVideo(m_clip, -1);
             return &e;
         }},
        {"text style dialog",
         [this] {
             TextEditorWindow &e = m_form->textEditor();
             e.setVideo(m_clip, -1);
             e.show();
             return e.styleDialog();
         }},
        {"picture browser", [this] { return own(new PictureBrowser); }},
        {"effect window",
         [this] {
             EffectWindow &effect = m_form->effectWindow();
             effect.setVideo(m_clip, 1000000);
             return &effect;
         }},
        {"options window", [this] { return m_form->optionsWindow(); }},
        {"output window", [this] { return m_form->outputWindow(); }},
        {"run summary",
         [this] {
             std::vector<output::RunRecord> records(2);
             records[0].source = m_clip;
             records[0].output = m_clip;
             records[0].outcome = output::RunRecord::Outcome::Converted;
             records[1].source = m_clip;
             records[1].outcome = output::RunRecord::Outcome::Failed;
             return own(new RunSummaryWindow(records, QStringLiteral("00:00:01")));
         }},
        {"about window", [this] { return own(new ui::AboutWindow); }},
        {"snapshot tips", [this] { return own(new SnapshotTipsWindow); }},
        {"update window", [this] { return own(new ui::UpdateWindow); }},
        {"video information",
         [this] {
             auto *info = own(new ui::VideoInfoWindow);
             EXPECT_TRUE(info->load(m_clip));
             return info;
         }},
        {"check all videos",
         [this] {
             std::vector<workspace::TList_item> videos;
             for (int i = 0; i < m_form->videoList().count(); ++i)
                 videos.push_back(m_form->videoList().at(i));
             return own(new ui::CheckVideosWindow(m_form->design(), videos));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        QWidget *window = c.open();
        ASSERT_NE(window, nullptr);
        checkWindow(window);
        // The next window alone on the screen: a modal editor left behind
        // would hold the keyboard.
        for (QWidget *top : QApplication::topLevelWidgets())
            top->hide();
    }
}

} // namespace
