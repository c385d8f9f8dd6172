// The text watermark editor on the offscreen platform: making text layers,
// keys on the time line, dragging on the display, the layer list, the style
// dialog's Cancel, and "Add Text" of the main window.
#include "editors/ColorSwatch.h"
#include "editors/EditorMessages.h"
#include "editors/FrameView.h"
#include "editors/Knob.h"
#include "editors/LayerListView.h"
#include "editors/TextEditorWindow.h"
#include "editors/TextStyleDialog.h"
#include "editors/TimeLineController.h"
#include "editors/TimeLineView.h"

#include "layers/LayerList.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"
#include "workspace/Settings.h"
#include "app/widgets/ImageButton.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "TestMedia.h"
#include "TestWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int64_t kClipUs = 2000000;

const QString &clip()
{
    static const QString path = testmedia::makeClip("editor-source.mp4", 2.0, 320, 240, false);
    return path;
}

void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// Hover, press, move in steps, release: the way a hand drags.
void drag(QWidget *w, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, int steps = 4)
{
    send(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int i = 1; i <= steps; ++i)
        send(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton, modifiers);
    send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A knob is dragged in screen x: one move of the whole distance.
using testsupport::dragKnobTo;

void typeInto(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

class TextEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        editors::setTipsHook([this](const QString &text) { m_tips << text; });
        ASSERT_FALSE(clip().isEmpty());
    }
    void TearDown() override
    {
        m_editor.reset();
        editors::setTipsHook({});
    }

    TextEditorWindow &open(const QString &file = clip(), int64_t durationUs = kClipUs)
    {
        m_editor = std::make_unique<TextEditorWindow>(m_layers, m_state);
        m_editor->setVideo(file, durationUs);
        m_editor->show();
        return *m_editor;
    }
    template <class T>
    T *control(const char *name, QObject *in = nullptr) const
    {
        T *found = (in ? in : m_editor.get())->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    layers::TTextLayer *text(int index) const
    {
        return static_cast<layers::TTextLayer *>(m_layers.at(index));
    }
    // A click on the time line at x (y on the ruler, away from the keys).
    void clickTimeLine(int x, int y = 20)
    {
        auto *line = control<TimeLineView>("TimeLine");
        send(line, QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton);
        send(line, QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton, Qt::LeftButton);
        send(line, QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, Qt::NoButton);
    }
    void secondZoom()
    {
        if (m_state.minuteZoom)
            click("Min_BUTTON");
        ASSERT_FALSE(m_state.minuteZoom);
    }
    // Replaces the memo's text as a paste does (QTest types ASCII only).
    void setMemo(const QString &t)
    {
        auto *memo = control<QPlainTextEdit>("Memo1");
        memo->setFocus();
        memo->selectAll();
        memo->insertPlainText(t);
    }

    QTemporaryDir m_work;
    layers::LayerList m_layers;
    editors::EditorState m_state;
    std::unique_ptr<TextEditorWindow> m_editor;
    QStringList m_tips;
};

TEST_F(TextEditorTest, OpensOnTheVideoWithNoLayersAndKeyCommandsOff)
{
    auto &editor = open();
    EXPECT_EQ(editor.windowTitle(), "Text Watermark");
    EXPECT_EQ(editor.size(), QSize(896, 585));
    EXPECT_FALSE(control<LayerListView>("layer_list")->isVisible());
    for (const char *name : {"ADD_KEY", "DEL_KEY", "PRV_KEY", "NEXT_KEY"})
        EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "NEW TEXT WATERMARK");
    const QImage sample = editor.sampleFrame();
    EXPECT_EQ(sample.size(), QSize(320, 240));
    EXPECT_EQ(sample.format(), QImage::Format_RGB32);
    EXPECT_EQ(control<FrameView>("TEXT_DISPLAY")->image(), sample);
    EXPECT_TRUE(m_tips.isEmpty());
}

TEST_F(TextEditorTest, OkMakesTextLayersOnTopAtRandomPlacesAndDrawsThem)
{
    auto &editor = open();
    setMemo(QStringLiteral("Hello\nWorld \u00E9\u4E2D"));
    click("ADD_TEXT_BUTTON");
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto *layer = text(i);
        EXPECT_EQ(layer->Lines, QStringList({"Hello", QStringLiteral("World \u00E9\u4E2D")}));
        EXPECT_GE(layer->Settings.PosX, 10);
        EXPECT_LE(layer->Settings.PosX, 49);
        EXPECT_GE(layer->Settings.PosY, 30);
        EXPECT_LE(layer->Settings.PosY, 69);
        EXPECT_EQ(layer->Settings.FontSize, 18);
        EXPECT_EQ(layer->Settings.Color, layers::rgbToColor(qRgb(255, 0, 0))); // the dialog's red
        EXPECT_EQ(layer->keyCount(), 0);
    }
    EXPECT_EQ(m_state.currentLayer, 0);
    auto *list = control<LayerListView>("layer_list");
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_TRUE(control<QPushButton>("ADD_KEY")->isEnabled());
    // The text is drawn, and the position edits show the new layer.
    EXPECT_NE(editor.sampleFrame(), editor.decodedFrame());
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>("text_x")->value(), text(0)->Settings.PosX);
    EXPECT_GT(text(0)->Settings.TextWidth, 0);
}

TEST_F(TextEditorTest, TwoKeysAnimatePositionAndOpacityBetweenThem)
{
    open();
    click("ADD_TEXT_BUTTON");
    secondZoom();
    auto *x = control<QDoubleSpinBox>("text_x");
    auto *y = control<QDoubleSpinBox>("text_y");
    auto *opacity = control<Knob>("Opacity_JD");

    // Key 1 at 0.2 s: 20 %, 40 %, opaque. A key under the cursor takes
    // every change of the controls.
    clickTimeLine(20);
    EXPECT_EQ(m_state.cursorTimeUs(), 200000);
    click("ADD_KEY");
    EXPECT_TRUE(control<QPushButton>("DEL_KEY")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("ADD_KEY")->isEnabled());
    typeInto(x, "20");
    typeInto(y, "40");
    dragKnobTo(opacity, 711);
    EXPECT_EQ(text(0)->Settings.Opacity, 255);
    EXPECT_EQ(text(0)->Keys[0]->PosX, 20.0);

    // Key 2 at 1.0 s: 60 %, 80 %, half.
    clickTimeLine(60);
    EXPECT_FALSE(control<QPushButton>("DEL_KEY")->isEnabled());
    click("ADD_KEY");
    typeInto(x, "60");
    typeInto(y, "80");
    dragKnobTo(opacity, 631);
    EXPECT_EQ(control<QLabel>("Label5")->text(), "50 %");
    ASSERT_EQ(text(0)->keyCount(), 2);
    EXPECT_EQ(text(0)->keyTime(0), 200000);
    EXPECT_EQ(text(0)->keyTime(1), 1000000);
    EXPECT_EQ(text(0)->Keys[1]->Opacity, 128);
    EXPECT_TRUE(control<QPushButton>("PRV_KEY")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("NEXT_KEY")->isEnabled());

    // Halfway between, the rendered layer is halfway.
    clickTimeLine(40);
    const auto &s = text(0)->Settings;
    EXPECT_NEAR(s.PosX, 40.0, 1e-9);
    EXPECT_NEAR(s.PosY, 60.0, 1e-9);
    EXPECT_NEAR(s.Opacity, (255 + 128) / 2.0, 1.0);
    // Before the first key the layer is not drawn at all.
    clickTimeLine(12);
    EXPECT_EQ(m_editor->sampleFrame(), m_editor->decodedFrame());

    // The arrows jump from key to key and load the key into the controls.
    clickTimeLine(60);
    click("PRV_KEY");
    EXPECT_EQ(m_state.cursorX, 20);
    EXPECT_DOUBLE_EQ(x->value(), 20.0);
    EXPECT_EQ(control<QLabel>("Label5")->text(), "100 %");
    click("DEL_KEY");
    EXPECT_EQ(text(0)->keyCount(), 1);
    EXPECT_EQ(text(0)->keyTime(0), 1000000);
}

// A keyed layer edited between its keys gets a key at the cursor that keeps
// the new value, and the sample shows it; edited on a key, that key takes
// the value and no key is added. Keys at 0.2 s (20 %, 40 %) and 1.0 s
// (60 %, 80 %), both opaque; the edits happen at 0.6 s.
TEST_F(TextEditorTest, EditsOfAKeyedLayerAreKeptBetweenKeysAndOnThem)
{
    open();
    ASSERT_FALSE(m_state.minuteZoom);
    auto *x = control<QDoubleSpinBox>("text_x");
    auto *y = control<QDoubleSpinBox>("text_y");
    auto *opacity = control<Knob>("Opacity_JD");
    auto *view = control<FrameView>("TEXT_DISPLAY");
    auto dragLayer = [&] {
        const auto b = text(0)->Settings.Bounds;
        const QPointF inside((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
        drag(view, view->toView(inside), view->toView(inside + QPointF(32, 24))); // +10 %, +10 %
    };
    using Rec = layers::TMyTEXT_LAYER;
    const struct {
        const char *what;
        std::function<void(int round)> edit;
        std::function<double(const Rec &)> value;
        double expected[2]; // between the keys, then on the key made there
        double posY[2];     // the new key's PosY: the one shown at 0.6 s unless the edit moved it
    } cases[] = {
        {"opacity slider", [&](int round) { dragKnobTo(opacity, round == 0 ? 631 : 591); },
         [](const Rec &r) { return double(r.Opacity); }, {128, 64}, {60, 60}},
        {"position edit", [&](int round) { typeInto(x, round == 0 ? "25" : "30"); },
         [](const Rec &r) { return r.PosX; }, {25, 30}, {60, 60}},
        {"drag on the display", [&](int) { dragLayer(); }, [](const Rec &r) { return r.PosX; }, {50, 60},
         {70, 80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        click("ADD_TEXT_BUTTON"); // a layer of its own on top, selected
        clickTimeLine(20);
        click("ADD_KEY");
        typeInto(x, "20");
        typeInto(y, "40");
        clickTimeLine(60);
        click("ADD_KEY");
        typeInto(x, "60");
        typeInto(y, "80");
        ASSERT_EQ(text(0)->keyCount(), 2);

        // Between the keys the controls show what the sample shows.
        clickTimeLine(40);
        EXPECT_DOUBLE_EQ(x->value(), 40.0);
        EXPECT_DOUBLE_EQ(y->value(), 60.0);
        EXPECT_TRUE(control<QPushButton>("ADD_KEY")->isEnabled());

        for (int round = 0; round < 2; ++round) {
            c.edit(round);
            ASSERT_EQ(text(0)->keyCount(), 3) << "round " << round;
            const auto &key = *text(0)->Keys[1];
            EXPECT_EQ(key.KeyTime, 600000);
            EXPECT_NEAR(c.value(key), c.expected[round], 1e-9) << "round " << round;
            EXPECT_NEAR(key.PosY, c.posY[round], 1e-9) << "round " << round;
            // The keys on either side are as they were.
            EXPECT_EQ(text(0)->Keys[0]->PosX, 20.0);
            EXPECT_EQ(text(0)->Keys[2]->PosX, 60.0);
            EXPECT_EQ(text(0)->Keys[0]->Opacity, 255);
            // The new key is the current one.
            EXPECT_TRUE(control<QPushButton>("DEL_KEY")->isEnabled());
            EXPECT_FALSE(control<QPushButton>("ADD_KEY")->isEnabled());
            // The sample shows the value, and still does after the cursor
            // went away and came back.
            EXPECT_NEAR(c.value(text(0)->Settings), c.expected[round], 1e-9);
            EXPECT_EQ(view->image(), m_editor->sampleFrame());
            const QImage shown = m_editor->sampleFrame();
            clickTimeLine(30);
            clickTimeLine(40);
            EXPECT_NEAR(c.value(text(0)->Settings), c.expected[round], 1e-9);
            EXPECT_EQ(m_editor->sampleFrame(), shown);
        }
        // The layer leaves the way clear for the next case.
        text(0)->Visible = 0;
    }
}

// A short clip opens at second zoom with a time line that fits the window;
// a clip of ten minutes or more opens at minute zoom.
TEST_F(TextEditorTest, TheTimeLineOpensAtAZoomThatShowsTheClip)
{
    static const QString sixSeconds = testmedia::makeClip("editor-six-seconds.mp4", 6.0, 160, 120, false);
    ASSERT_FALSE(sixSeconds.isEmpty());
    const struct {
        const QString *file;
        int64_t durationUs;
        bool minuteZoom;
        int width;
    } cases[] = {
        {&sixSeconds, 6000000, false, 6 * 50 + 20},
        {&clip(), kClipUs, false, 2 * 50 + 20},
        {&clip(), 9 * 60 * int64_t(1000000), false, 9 * 60 * 50 + 20},
        {&clip(), 12 * 60 * int64_t(1000000), true, 12 * 50 + 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.durationUs);
        m_state.minuteZoom = !c.minuteZoom; // whatever was chosen before
        open(*c.file, c.durationUs);
        EXPECT_EQ(m_state.minuteZoom, c.minuteZoom);
        EXPECT_EQ(control<QPushButton>("Min_BUTTON")->isVisible(), c.minuteZoom);
        EXPECT_EQ(control<QPushButton>("SEC_button")->isVisible(), !c.minuteZoom);
        EXPECT_EQ(control<TimeLineView>("TimeLine")->width(), c.width);
    }
    // The six-second strip spans most of the window, not a sliver.
    open(sixSeconds, 6000000);
    const int width = control<TimeLineView>("TimeLine")->width();
    EXPECT_GE(width, 300);
    EXPECT_LE(width, control<QWidget>("ScrollBox1")->width());
}

// A press on a key selects it and puts the cursor at its time without
// moving it, at either zoom; a drag moves it only past 3 pixels.
TEST_F(TextEditorTest, AClickOnAKeySelectsItWithoutMovingItAndADragStartsPastThreePixels)
{
    open();
    click("ADD_TEXT_BUTTON");
    auto *line = control<TimeLineView>("TimeLine");
    // A key off the pixel grid of both zooms: 0.61 s.
    text(0)->Settings.KeyTime = 610000;
    text(0)->AddKey();
    auto &time = m_editor->timeLine();
    for (bool minutes : {false, true}) {
        SCOPED_TRACE(minutes ? "minute zoom" : "second zoom");
        if (m_state.minuteZoom != minutes)
            time.toggleZoom();
        time.refresh();
        const int keyX = time.keyOffset(610000) + 10;
        send(line, QEvent::MouseMove, QPointF(keyX, 46), Qt::NoButton, Qt::NoButton);
        send(line, QEvent::MouseButtonPress, QPointF(keyX, 46), Qt::LeftButton, Qt::LeftButton);
        send(line, QEvent::MouseButtonRelease, QPointF(keyX, 46), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(text(0)->keyTime(0), 610000);
        EXPECT_EQ(m_state.cursorTimeUs(), 610000);
        EXPECT_EQ(m_state.cursorX, keyX);
        EXPECT_EQ(text(0)->Settings.KeyIndex, 0);
        EXPECT_TRUE(control<QPushButton>("DEL_KEY")->isEnabled());
    }

    // Second zoom: 3 pixels of wobble leave the key alone, 5 move it 0.1 s.
    time.toggleZoom();
    time.refresh();
    ASSERT_FALSE(m_state.minuteZoom);
    const int keyX = time.keyOffset(610000) + 10;
    drag(line, QPointF(keyX, 46), QPointF(keyX + 3, 46));
    EXPECT_EQ(text(0)->keyTime(0), 610000);
    drag(line, QPointF(keyX, 46), QPointF(keyX - 3, 46));
    EXPECT_EQ(text(0)->keyTime(0), 610000);
    drag(line, QPointF(keyX, 46), QPointF(keyX + 5, 46), {}, 1);
    EXPECT_EQ(text(0)->keyTime(0), int64_t(keyX + 5 - 10) * 20000);
    EXPECT_EQ(m_state.cursorX, keyX + 5);
    EXPECT_EQ(text(0)->keyCount(), 1);
}

// The buttons say what they do, and a new text layer takes the shadow and
// outline the style dialog shows.
TEST_F(TextEditorTest, ButtonsSayWhatTheyDoAndANewLayerTakesTheShadowAndOutline)
{
    open();
    EXPECT_EQ(control<QPushButton>("ADD_KEY")->text(), "Add key");
    EXPECT_EQ(control<QPushButton>("DEL_KEY")->text(), "Delete key");
    EXPECT_EQ(control<QPushButton>("ADD_TEXT_BUTTON")->text(), "Add layer");
    QStringList texts;
    for (QLabel *l : m_editor->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Click 'Add layer' to start ->")) << texts.join('|').toStdString();
    // The zoom toggle says the zoom in words, and its words fit.
    for (const char *name : {"Min_BUTTON", "SEC_button"}) {
        auto *toggle = control<QPushButton>(name);
        EXPECT_LE(toggle->fontMetrics().horizontalAdvance(toggle->text()), toggle->width()) << name;
    }
    EXPECT_EQ(control<QPushButton>("Min_BUTTON")->text(), "Minutes");
    EXPECT_EQ(control<QPushButton>("SEC_button")->text(), "Seconds");

    TextStyleDialog *style = m_editor->styleDialog();
    control<QCheckBox>("CheckBox14", style)->setChecked(true); // shadow
    control<QSpinBox>("edit2", style)->setValue(5);
    control<QCheckBox>("TEXTStroke", style)->setChecked(true); // outline
    control<QSpinBox>("bsSkinSpinEdit2", style)->setValue(3);
    click("ADD_TEXT_BUTTON");
    const auto &s = text(0)->Settings;
    EXPECT_EQ(s.Shadow, 1);
    EXPECT_EQ(s.ShadowDistance, 5);
    EXPECT_EQ(s.Stroke, 1);
    EXPECT_EQ(s.StrokeWidth, 3);
    // Unticked again, the next layer has neither.
    control<QCheckBox>("CheckBox14", style)->setChecked(false);
    control<QCheckBox>("TEXTStroke", style)->setChecked(false);
    click("ADD_TEXT_BUTTON");
    EXPECT_EQ(text(0)->Settings.Shadow, 0);
    EXPECT_EQ(text(0)->Settings.Stroke, 0);
}

TEST_F(TextEditorTest, KeysAreDraggedAndShiftDragLeavesACopy)
{
    open();
    click("ADD_TEXT_BUTTON");
    secondZoom();
    clickTimeLine(30);
    click("ADD_KEY");
    ASSERT_EQ(text(0)->keyCount(), 1);
    auto *line = control<TimeLineView>("TimeLine");

    // A plain drag moves the key itself, 20 px = 0.4 s to the right.
    drag(line, QPointF(30, 46), QPointF(50, 46));
    ASSERT_EQ(text(0)->keyCount(), 1);
    EXPECT_EQ(text(0)->keyTime(0), 800000);
    EXPECT_EQ(m_state.cursorX, 50);

    // With Shift the first key stays and a copy travels.
    drag(line, QPointF(50, 46), QPointF(70, 46), Qt::ShiftModifier);
    ASSERT_EQ(text(0)->keyCount(), 2);
    EXPECT_EQ(text(0)->keyTime(0), 800000);
    EXPECT_EQ(text(0)->keyTime(1), 1200000);

    // A key can't be dragged past the end of the axis.
    const int end = line->width() - 10;
    drag(line, QPointF(70, 46), QPointF(end + 40, 46));
    EXPECT_LE(text(0)->keyTime(1), kClipUs);
    EXPECT_LE(m_state.cursorX, end);
}

TEST_F(TextEditorTest, DraggingOnTheDisplayMovesTheLayerInPercent)
{
    auto &editor = open();
    click("ADD_TEXT_BUTTON");
    typeInto(control<QDoubleSpinBox>("text_x"), "20");
    typeInto(control<QDoubleSpinBox>("text_y"), "50");
    auto *view = control<FrameView>("TEXT_DISPLAY");
    const auto b = text(0)->Settings.Bounds;
    ASSERT_GT(b.Right, b.Left);
    const QPointF inside((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);

    // 32 x 24 frame pixels on a 320 x 240 frame: 10 % each way.
    drag(view, view->toView(inside), view->toView(inside + QPointF(32, 24)));
    EXPECT_NEAR(text(0)->Settings.PosX, 30.0, 1e-9);
    EXPECT_NEAR(text(0)->Settings.PosY, 60.0, 1e-9);
    EXPECT_NEAR(control<QDoubleSpinBox>("text_x")->value(), 30.0, 0.01);

    // With Shift only the axis along which the mouse went farther from
    // where the Shift drag started moves (it starts at the first move).
    const auto b2 = text(0)->Settings.Bounds;
    const QPointF inside2((b2.Left + b2.Right) / 2, (b2.Top + b2.Bottom) / 2);
    const QPointF start = view->toView(inside2), end = view->toView(inside2 + QPointF(32, 6));
    send(view, QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    send(view, QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    for (int i = 1; i <= 4; ++i)
        send(view, QEvent::MouseMove, start + (end - start) * i / 4, Qt::NoButton, Qt::LeftButton,
             Qt::ShiftModifier);
    send(view, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NEAR(text(0)->Settings.PosX, 40.0, 1e-9);
    EXPECT_NEAR(text(0)->Settings.PosY, 60.0, 1e-9);

    // A press beside the text picks nothing and moves nothing.
    drag(view, view->toView(QPointF(2, 2)), view->toView(QPointF(50, 50)));
    EXPECT_NEAR(text(0)->Settings.PosX, 40.0, 1e-9);
    EXPECT_EQ(editor.sampleFrame().size(), QSize(320, 240));
}

TEST_F(TextEditorTest, PlaybackAndThePositionBarMoveTheCursorAndPauseForTheDrag)
{
    auto &editor = open();
    secondZoom();
    TimeLineController &time = editor.timeLine();
    click("Play_Button");
    EXPECT_TRUE(time.playing());
    EXPECT_TRUE(control<QPushButton>("Play_Button")->isHidden());
    const int startX = m_state.cursorX;
    for (int i = 0; i < 10; ++i)
        time.playTick();
    EXPECT_GT(m_state.cursorX, startX) << "the cursor follows the sample";
    EXPECT_NE(control<QLabel>("Label10")->text(), QStringLiteral("00:00:00.000"));

    // Dragging the position knob pauses the sample, shows the picture under
    // the knob and plays on when the knob is let go.
    auto *knob = control<Knob>("JD_Button");
    const QPointF grip(6, 6);
    send(knob, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(knob, QEvent::MouseMove, grip + QPointF(27 + 433 * 3 / 4 - knob->left(), 0), Qt::NoButton,
         Qt::LeftButton);
    EXPECT_FALSE(time.playing()) << "paused while dragged";
    EXPECT_NEAR(double(m_state.cursorTimeUs()), 0.75 * kClipUs, 0.05 * kClipUs);
    send(knob, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(time.playing()) << "plays on after the drag";

    // Pause stops it; playing past the end starts the sample again at 0.
    click("Pause_Button");
    EXPECT_FALSE(time.playing());
    bool wrapped = false;
    for (int i = 0; i < 60 && !wrapped; ++i) {
        const int64_t before = m_state.cursorTimeUs();
        time.playTick();
        wrapped = m_state.cursorTimeUs() < before;
    }
    EXPECT_TRUE(wrapped) << "round to the start";
    EXPECT_LT(m_state.cursorTimeUs(), kClipUs / 2);
}

TEST_F(TextEditorTest, TurnsMultiplyTheRotationAndFreezeKeepsPicksOnTheSelectedLayer)
{
    open();
    click("ADD_TEXT_BUTTON");
    typeInto(control<QDoubleSpinBox>("text_x"), "30");
    typeInto(control<QDoubleSpinBox>("text_y"), "40");

    // Three turns, the knob at 80 px: 180 degrees shown, 540 kept.
    control<QSpinBox>("ROTATE_X")->setValue(3);
    dragKnobTo(control<Knob>("Rotate_JD"), 551 + 80);
    EXPECT_EQ(text(0)->Settings.Angle, 180);
    EXPECT_EQ(text(0)->Settings.Rotation, 540);
    EXPECT_EQ(control<QLabel>("Label6")->text(), QStringLiteral("180\u00B0"));
    dragKnobTo(control<Knob>("Rotate_JD"), 551);
    EXPECT_EQ(text(0)->Settings.Rotation, 0);

    // A second text over the first: a press on both picks the top one ...
    click("ADD_TEXT_BUTTON");
    typeInto(control<QDoubleSpinBox>("text_x"), "30");
    typeInto(control<QDoubleSpinBox>("text_y"), "40");
    auto *view = control<FrameView>("TEXT_DISPLAY");
    const auto b = text(1)->Settings.Bounds;
    const QPointF on((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    drag(view, view->toView(on), view->toView(on + QPointF(32, 0)));
    EXPECT_NEAR(text(0)->Settings.PosX, 40.0, 1e-9);
    EXPECT_NEAR(text(1)->Settings.PosX, 30.0, 1e-9);

    // ... but with the others frozen only the selected one can be picked.
    m_state.currentLayer = 1;
    click("lock_1");
    EXPECT_TRUE(m_state.othersFrozen);
    drag(view, view->toView(on), view->toView(on + QPointF(32, 0)));
    EXPECT_NEAR(text(0)->Settings.PosX, 40.0, 1e-9) << "frozen";
    EXPECT_NEAR(text(1)->Settings.PosX, 40.0, 1e-9);
    click("lock_2");
    EXPECT_FALSE(m_state.othersFrozen);
}

TEST_F(TextEditorTest, AFileThatStopsPartWayKeepsTheLastGoodSampleAndSaysSoOnce)
{
    // The second half of the file is gone; the list still says 2 seconds.
    // (A transport stream, readable up to where it stops.)
    const QString whole = testmedia::makeClip("editor-cut-source.ts", 2.0, 320, 240, false);
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = m_work.filePath(QStringLiteral("cut.ts"));
    {
        QFile in(whole);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray all = in.readAll();
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(all.left(all.size() / 2));
    }
    auto &editor = open(cut);
    secondZoom();
    const QImage decoded = editor.decodedFrame(), sample = editor.sampleFrame();
    ASSERT_EQ(decoded.size(), QSize(320, 240));
    ASSERT_EQ(sample.size(), QSize(320, 240));
    // Two jumps past where the file stops: the picture from before stays on
    // the display, pixel for pixel, and the first jump says why, once.
    auto *line = control<TimeLineView>("TimeLine");
    clickTimeLine(line->width() - 12);
    EXPECT_EQ(m_tips.join('|').toStdString(), "The video can not be decoded at this time.");
    clickTimeLine(line->width() - 14);
    EXPECT_TRUE(editor.decodedFrame() == decoded) << "the last good picture was replaced";
    EXPECT_TRUE(editor.sampleFrame() == sample) << "the sample shown was replaced";
    EXPECT_EQ(m_tips.join('|').toStdString(), "The video can not be decoded at this time.");
    // Playing on from there neither hangs nor spins: it pauses or starts again.
    click("Play_Button");
    for (int i = 0; i < 80; ++i)
        editor.timeLine().playTick();
    EXPECT_EQ(editor.sampleFrame().size(), QSize(320, 240));
}

TEST_F(TextEditorTest, LayerListReordersDeletesAndHides)
{
    auto &editor = open();
    // The memo edits the selected layer: each new layer is renamed after OK.
    for (const char *t : {"A", "B", "C"}) {
        click("ADD_TEXT_BUTTON");
        setMemo(QString::fromLatin1(t));
    }
    ASSERT_EQ(m_layers.size(), 3);
    auto *list = control<LayerListView>("layer_list");
    auto rowText = [this](int i) { return text(i)->Lines.join(""); };
    ASSERT_EQ(rowText(0), "C");

    // Select the bottom row ("A") and move it up.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(100, 2 * 46 + 20));
    EXPECT_EQ(m_state.currentLayer, 2);
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "A");
    click("SpeedButton3");
    EXPECT_EQ(rowText(0) + rowText(1) + rowText(2), "CAB");
    EXPECT_EQ(m_state.currentLayer, 1);
    click("SpeedButton4");
    EXPECT_EQ(rowText(0) + rowText(1) + rowText(2), "CBA");
    EXPECT_EQ(m_state.currentLayer, 2);
    click("SpeedButton4"); // already at the bottom
    EXPECT_EQ(rowText(0) + rowText(1) + rowText(2), "CBA");

    // Deleting the bottom row selects the one above.
    click("SpeedButton2");
    ASSERT_EQ(m_layers.size(), 2);
    EXPECT_EQ(rowText(0) + rowText(1), "CB");
    EXPECT_EQ(m_state.currentLayer, 1);
    EXPECT_EQ(list->selectedRow(), 1);

    // The eye hides a layer: the sample is the clean picture again once both are hidden.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(20, 46 + 20));
    EXPECT_EQ(text(0)->Visible, 0);
    EXPECT_EQ(text(1)->Visible, 0);
    EXPECT_EQ(editor.sampleFrame(), editor.decodedFrame());
    // A right click there does nothing.
    QTest::mouseClick(list, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(text(0)->Visible, 0);

    click("SpeedButton2");
    click("SpeedButton2");
    EXPECT_TRUE(m_layers.empty());
    EXPECT_EQ(m_state.currentLayer, -1);
    click("SpeedButton2"); // nothing left: nothing happens
}

TEST_F(TextEditorTest, TextOptionsWriteThroughToTheSelectedLayer)
{
    open();
    click("ADD_TEXT_BUTTON");
    auto &s = text(0)->Settings;

    // Emptying the memo keeps the layer's text.
    control<QPlainTextEdit>("Memo1")->clear();
    EXPECT_EQ(text(0)->Lines, QStringList{"NEW TEXT WATERMARK"});

    control<QComboBox>("TITLE_box")->setCurrentIndex(1);
    EXPECT_EQ(s.Tile, 1);
    dragKnobTo(control<Knob>("TITLE_JD"), 711);
    EXPECT_EQ(s.TileSpacing, 100);
    EXPECT_EQ(control<QLabel>("Label9")->text(), "100 px");
    control<QComboBox>("TITLE_box")->setCurrentIndex(0);

    // Scrolling: the note once per installation.
    QTest::mouseClick(control<QCheckBox>("CheckBox14"), Qt::LeftButton);
    EXPECT_EQ(s.Scroll, 1);
    ASSERT_EQ(m_tips.size(), 1);
    EXPECT_EQ(m_tips[0], QStringLiteral("After activated the \"Scrolling\" function, you will can not \\ruse "
                                        "\"Tile\" and \"Distorted Text\" function."));
    EXPECT_EQ(workspace::Settings().readString("ScrollTip", "0"), "1");
    QTest::mouseClick(control<QCheckBox>("CheckBox14"), Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>("CheckBox14"), Qt::LeftButton);
    EXPECT_EQ(m_tips.size(), 1);
    typeInto(control<QSpinBox>("bsSkinSpinEdit1"), "300");
    control<QComboBox>("SCROLL_HVBox")->setCurrentIndex(1);
    QTest::mouseClick(control<QCheckBox>("checkbox1"), Qt::LeftButton);
    EXPECT_EQ(s.ScrollLength, 300.0);
    EXPECT_EQ(s.ScrollVertical, 1);
    EXPECT_EQ(s.ScrollFadeIn, 1);
    QTest::mouseClick(control<QCheckBox>("CheckBox14"), Qt::LeftButton);
    EXPECT_EQ(s.Scroll, 0);

    // Automatic size keeps the ratios to the editor's frame.
    QTest::mouseClick(control<QCheckBox>("AutoSizeCheck"), Qt::LeftButton);
    EXPECT_EQ(s.AutoSize, 1);
    EXPECT_DOUBLE_EQ(s.FontSizeRatio, 18.0 / 320.0);

    // Preset 5 centres the block in whole percent.
    s.AutoSize = 0;
    click("PlumeButton5");
    m_editor->renderPreview();
    const double W = 320, H = 240;
    EXPECT_EQ(s.PosX, std::nearbyint((W - s.TextWidth) / 2 / W * 100));
    EXPECT_EQ(s.PosY, std::nearbyint(((H - s.TextHeight) / 2 + s.LineHeight) / H * 100));
    click("PlumeButton1");
    EXPECT_EQ(s.PosX, std::nearbyint(18 / W * 100 / 2));
    EXPECT_EQ(s.PosY, std::nearbyint(18 / H * 100));
}

// Cancel and Escape alike put everything back.
TEST_F(TextEditorTest, StyleDialogEditsLiveAndCancelPutsEverythingBack)
{
    auto &editor = open();
    setMemo("Before");
    click("ADD_TEXT_BUTTON");
    const layers::TMyTEXT_LAYER before = text(0)->Settings;
    const QImage shownBefore = editor.sampleFrame();
    TextStyleDialog *dialog = editor.styleDialog();
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Cancel", [&] { QTest::mouseClick(control<QPushButton>("PlumeButton1", dialog), Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(dialog, Qt::Key_Escape); }},
    };
    for (const auto &[way, leave] : ways) {
        SCOPED_TRACE(way);
        dialog->show();
        EXPECT_FALSE(control<QLabel>("Label_next", dialog)->isVisible()); // a text layer is selected

        auto *sizeBox = control<QComboBox>("fontsizeBox", dialog);
        sizeBox->setFocus();
        sizeBox->lineEdit()->selectAll();
        QTest::keyClicks(sizeBox->lineEdit(), "3abc6");
        EXPECT_EQ(text(0)->Settings.FontSize, 36);
        QTest::mouseClick(control<QToolButton>("checkbox16", dialog), Qt::LeftButton);
        control<ColorSwatch>("Shape12", dialog)->choose(Qt::blue);
        QTest::mouseClick(control<QCheckBox>("TEXT3D", dialog), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>("TEXTStroke", dialog), Qt::LeftButton);
        typeInto(control<QSpinBox>("circle_box3", dialog), "90");
        QTest::mouseClick(control<QPushButton>("SpeedButton8", dialog), Qt::LeftButton);
        const auto &s = text(0)->Settings;
        EXPECT_EQ(s.Bold, 1);
        EXPECT_EQ(s.Color, layers::rgbToColor(qRgb(0, 0, 255)));
        EXPECT_EQ(s.Stroke, 1);
        EXPECT_EQ(s.Circle, 0); // outline switches the arc off
        EXPECT_EQ(s.CircleStart, 90);
        EXPECT_EQ(text(0)->Lines, QStringList{QStringLiteral("Before\u00A9")});
        EXPECT_NE(editor.sampleFrame(), shownBefore);

        leave();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(text(0)->Lines, QStringList{"Before"});
        EXPECT_EQ(s.FontSize, before.FontSize);
        EXPECT_EQ(s.Bold, before.Bold);
        EXPECT_EQ(s.Color, before.Color);
        EXPECT_EQ(s.Stroke, before.Stroke);
        EXPECT_EQ(s.Circle, before.Circle);
        EXPECT_EQ(s.CircleStart, before.CircleStart);
        EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "Before");
        EXPECT_EQ(editor.sampleFrame(), shownBefore);
    }
}

TEST_F(TextEditorTest, StyleDialogOpensBesideTheEditorClearOfThePreview)
{
    auto &editor = open();
    TextStyleDialog *dialog = editor.styleDialog();
    dialog->show();
    auto *preview = control<FrameView>("TEXT_DISPLAY");
    const QRect shown(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    EXPECT_FALSE(dialog->frameGeometry().intersects(shown))
        << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y();
    dialog->reject();
}

// Used before any text layer is selected, the dialog says so, and what OK
// keeps becomes the style of the next new text layer only; what Escape
// leaves is forgotten.
TEST_F(TextEditorTest, StyleSetWithNoTextLayerIsTheNextNewLayersStyle)
{
    auto &editor = open();
    TextStyleDialog *dialog = editor.styleDialog();
    const struct {
        const char *way;
        bool kept;
    } cases[] = {{"Escape", false}, {"OK", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.way);
        control<LayerListView>("layer_list")->selectRow(-1);
        m_state.currentLayer = -1;
        dialog->show();
        EXPECT_TRUE(control<QLabel>("Label_next", dialog)->isVisible());
        QTest::mouseClick(control<QToolButton>("checkbox16", dialog), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>("TEXTStroke", dialog), Qt::LeftButton);
        if (c.kept)
            QTest::mouseClick(control<QPushButton>("ADD_TEXT_BUTTON", dialog), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->stylePending(), c.kept);
        click("ADD_TEXT_BUTTON");
        EXPECT_EQ(text(0)->Settings.Bold, c.kept ? 1 : 0);
        EXPECT_EQ(text(0)->Settings.Stroke, c.kept ? 1 : 0);
        EXPECT_FALSE(dialog->stylePending());
    }
    // Only the next one: a further new layer takes the usual start.
    click("ADD_TEXT_BUTTON");
    EXPECT_EQ(text(0)->Settings.Bold, 0);
}

TEST_F(TextEditorTest, HardInputsNeitherCrashNorHang)
{
    // A face that is not installed is kept under its own name.
    auto stray = std::make_unique<layers::TTextLayer>(QStringList{"stray"});
    stray->Settings.FontName = QStringLiteral("No Such Face 4711");
    m_layers.insertTop(std::move(stray));
    auto &editor = open();
    EXPECT_EQ(editor.styleDialog()->face(), "No Such Face 4711");
    EXPECT_EQ(text(0)->Settings.FontName, "No Such Face 4711");

    // A 10,000-character line.
    setMemo(QString(10000, QLatin1Char('W')));
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 2);
    EXPECT_EQ(text(0)->Lines.first().size(), 10000);

    // Zoom at either end of the time line, and back, with the cursor at the end.
    secondZoom();
    auto *line = control<TimeLineView>("TimeLine");
    clickTimeLine(line->width() - 10);
    click("ADD_KEY");
    click("SEC_button");
    click("Min_BUTTON");
    click("SEC_button");
    EXPECT_GE(m_state.cursorX, 10);
    EXPECT_LE(m_state.cursorX, line->width() - 10);
    EXPECT_EQ(editor.sampleFrame().size(), QSize(320, 240));
    EXPECT_TRUE(m_tips.isEmpty());
}

// How many of this process's open files are `path`.
int openCopies(const QString &path)
{
    int n = 0;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += QFileInfo(fds.filePath(fd)).symLinkTarget() == target;
    return n;
}

TEST_F(TextEditorTest, JumpsKeepAFewDecodersThatClosingLetsGoAndShowingOpensAgain)
{
    auto &editor = open();
    secondZoom();
    // Forward, back, forward again: back needs a second decoder, and the
    // third jump goes on from where the first one stands.
    for (int x : {80, 30, 90})
        clickTimeLine(x);
    const QImage atNinety = editor.sampleFrame();
    EXPECT_EQ(openCopies(clip()), 2);
    click("PlumeButton10"); // Close
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(openCopies(clip()), 0);

    editor.show();
    EXPECT_EQ(openCopies(clip()), 1);
    EXPECT_EQ(control<FrameView>("TEXT_DISPLAY")->image(), editor.sampleFrame());
    clickTimeLine(90);
    EXPECT_EQ(editor.sampleFrame(), atNinety);
    EXPECT_TRUE(m_tips.isEmpty());
}

// Under the message nothing of the video shown before stays: no picture,
// no keys of its layer.
TEST_F(TextEditorTest, AVideoThatCannotBeOpenedShowsNothingOfTheVideoBefore)
{
    auto &editor = open();
    click("ADD_TEXT_BUTTON");
    secondZoom();
    clickTimeLine(40);
    click("ADD_KEY");
    ASSERT_FALSE(control<TimeLineView>("TimeLine")->keys().empty());
    ASSERT_FALSE(control<FrameView>("TEXT_DISPLAY")->image().isNull());
    click("PlumeButton10"); // Close
    ASSERT_FALSE(editor.isVisible());

    const QString bad = m_work.filePath("broken.mp4");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    bool pictureShown = true, keysShown = true;
    editors::setTipsHook([&](const QString &text) {
        m_tips << text;
        pictureShown = !control<FrameView>("TEXT_DISPLAY")->image().isNull();
        keysShown = !control<TimeLineView>("TimeLine")->keys().empty();
    });
    editor.setVideo(bad, kClipUs);
    editor.show();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isVisible(), 3000);
    EXPECT_EQ(m_tips, QStringList{"Open File Error!"});
    EXPECT_FALSE(pictureShown);
    EXPECT_FALSE(keysShown);
}

TEST_F(TextEditorTest, AVideoThatCannotBeOpenedClosesTheEditorWithAMessage)
{
    const QString bad = m_work.filePath("broken.mp4");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    auto &editor = open(bad);
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isVisible(), 3000);
    EXPECT_EQ(m_tips, QStringList{"Open File Error!"});
    EXPECT_TRUE(m_layers.empty());
}

// "Add Text" of the main window: hidden main window, the editor on the
// selected video, the layer kept in the live stack afterwards.
TEST(MainWindowAddText, OpensTheEditorModallyAndKeepsTheLayers)
{
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    ui::setMessageBoxHook(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    MainWindow form;
    ASSERT_TRUE(form.created());
    const QString copy = work.filePath("listed.mp4");
    ASSERT_TRUE(QFile::copy(clip(), copy));
    form.show();
    form.addFiles({copy});
    ASSERT_TRUE(form.m_addTextButton->isEnabled());

    bool sawEditor = false, mainHidden = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TextEditorWindow *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        sawEditor = editor->isVisible();
        mainHidden = !form.isVisible();
        QTest::mouseClick(editor->findChild<QPushButton *>("ADD_TEXT_BUTTON"), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>("PlumeButton10"), Qt::LeftButton);
    });
    QTest::mouseClick(form.m_addTextButton, Qt::LeftButton);
    EXPECT_TRUE(sawEditor);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.liveLayers().size(), 1);
    EXPECT_EQ(form.liveLayers().at(0)->Kind, layers::TLayer::KindText);
    ui::setMessageBoxHook({});
}

} // namespace

// The layer list names a shape as its tool does, gives each shape kind its
// own mark, elides what does not fit with "…" and shows it whole as the
// row's tooltip.
TEST(LayerListRows, NamesIconsEllipsisAndTooltips)
{
    layers::LayerList list;
    const QString longText = QStringLiteral("A watermark text far too long to be shown whole in one row");
    list.insertTop(std::make_unique<layers::TTextLayer>(QStringList{longText}));
    const struct {
        int kind;
        const char *toolName;
    } shapes[] = {{layers::TSignLayer::ShapePolyline, "Line"},
                  {layers::TSignLayer::ShapeBezier, "Curve"},
                  {layers::TSignLayer::ShapeRectangle, "Box"},
                  {layers::TSignLayer::ShapeEllipse, "Oval"}};
    for (const auto &s : shapes)
        list.insertTop(std::make_unique<layers::TSignLayer>(s.kind));
    LayerListView view(list, layers::TLayer::KindSign);
    view.resize(180, 5 * LayerListView::kRowHeight);
    view.refresh();

    // Rows top layer first: the shapes in reverse, then the text.
    for (int i = 0; i < 4; ++i) {
        const int row = 3 - i;
        SCOPED_TRACE(shapes[i].toolName);
        EXPECT_EQ(view.fullName(row), QString::fromLatin1(shapes[i].toolName));
        EXPECT_EQ(view.shownName(row), view.fullName(row));
        EXPECT_EQ(view.toolTipAt(QPoint(100, row * LayerListView::kRowHeight + 20)), view.fullName(row));
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(LayerListView::kindIcon(layers::TLayer::KindSign, shapes[i].kind),
                      LayerListView::kindIcon(layers::TLayer::KindSign, shapes[j].kind))
                << shapes[j].toolName;
    }
    const QString shown = view.shownName(4);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), longText.size());
    EXPECT_TRUE(longText.startsWith(shown.chopped(1)));
    EXPECT_EQ(view.toolTipAt(QPoint(100, 4 * LayerListView::kRowHeight + 20)), longText);
    EXPECT_TRUE(view.toolTipAt(QPoint(100, 5 * LayerListView::kRowHeight + 20)).isEmpty());
}

// Controls with no words beside them carry a tooltip and the same
// accessible name.
TEST_F(TextEditorTest, UnlabelledControlsAreNamed)
{
    open();
    const std::pair<const char *, const char *> named[] = {
        {"bsSkinSpinEdit1", "Scroll length (pixels)"},
        {"bsSkinSpinEdit2", "Scroll speed"},
        {"TITLE_box", "Tiling: one picture or tiles over the frame"},
        {"PlumeButton1", "Place top left"},
        {"PlumeButton6", "Place middle right"},
        {"PlumeButton8", "Place bottom centre"},
    };
    for (const auto &[name, text] : named) {
        auto *w = control<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->toolTip(), QString::fromLatin1(text)) << name;
        EXPECT_EQ(w->accessibleName(), w->toolTip()) << name;
    }
}

// A disabled swatch does not show its colour as a live one does.
TEST(ColorSwatchLook, DisabledPaintsTheColourGreyed)
{
    for (const QColor colour : {QColor(Qt::red), QColor(0, 140, 255), QColor(Qt::black)}) {
        ColorSwatch swatch(colour);
        const QColor live = swatch.grab().toImage().pixelColor(11, 11);
        EXPECT_EQ(live.rgb(), colour.rgb()) << colour.name().toStdString();
        swatch.setEnabled(false);
        const QColor shown = swatch.grab().toImage().pixelColor(11, 11);
        EXPECT_NE(shown.rgb(), colour.rgb()) << colour.name().toStdString();
        EXPECT_EQ(shown.red(), shown.green()) << colour.name().toStdString();
        EXPECT_EQ(shown.green(), shown.blue()) << colour.name().toStdString();
    }
}

// Every knob of the editor shows its track, is named, takes the focus and
// moves with the arrow keys; the values beside them carry their units, and
// the turns box is labelled.
TEST_F(TextEditorTest, KnobsShowTracksUnitsAndMoveWithTheArrowKeys)
{
    open();
    // No layer yet: opacity's knob stands at its right end, and says so.
    EXPECT_EQ(control<QLabel>("Label5")->text(), "100 %");
    EXPECT_EQ(control<QLabel>("Label6")->text(), QStringLiteral("0\u00B0"));
    bool turnsLabelled = false;
    for (QLabel *l : m_editor->findChildren<QLabel *>())
        turnsLabelled |= l->text() == QLatin1String("Turns:");
    EXPECT_TRUE(turnsLabelled);
    EXPECT_EQ(control<QSpinBox>("ROTATE_X")->accessibleName(), "Turns");

    click("ADD_TEXT_BUTTON");
    const struct {
        const char *knob, *label, *value;
        Qt::Key key;
        const char *after;
    } cases[] = {
        {"Opacity_JD", "Opacity", "Label5", Qt::Key_Left, "99 %"},
        {"Rotate_JD", "Rotate", "Label6", Qt::Key_Right, "2\u00B0"},
        {"TITLE_JD", "Tile spacing", "Label9", Qt::Key_Right, "1 px"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.knob);
        auto *knob = control<Knob>(c.knob);
        ASSERT_NE(knob->track(), nullptr);
        EXPECT_TRUE(knob->track()->isVisible());
        EXPECT_LE(knob->track()->x(), knob->x());
        EXPECT_GE(knob->track()->geometry().right(), knob->geometry().right());
        EXPECT_TRUE(knob->track()->geometry().intersects(knob->geometry()));
        EXPECT_EQ(knob->accessibleName(), QString::fromLatin1(c.label));
        EXPECT_EQ(knob->toolTip(), QString::fromLatin1(c.label));
        EXPECT_EQ(knob->focusPolicy(), Qt::StrongFocus);
        const int before = knob->left();
        QTest::keyClick(knob, c.key);
        EXPECT_EQ(knob->left(), before + (c.key == Qt::Key_Left ? -1 : 1));
        EXPECT_EQ(control<QLabel>(c.value)->text(), QString::fromUtf8(c.after));
        EXPECT_FALSE(m_state.Dragging);
    }
}
