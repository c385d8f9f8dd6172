/*
 * Ties one decoder, the position bar and the time line to a single cursor. A press, a drag or a
 * playback tick decodes a picture into m_decoded, moves the cursor and the bar, and then emits
 * sampleChanged so that the sample is drawn from the new state. The cursor is kept twice in the
 * shared state, as a pixel (cursorX) that depends on the zoom and as a time (cursorTicks) that
 * does not. After a change to the cursor, the zoom or the keys, refresh() must run, because it
 * sorts the keys and works out which one is current.
 */
#include "editors/TimeLineController.h"
#include "editors/EditorLabel.h"
#include "editors/EditorMessages.h"
#include "editors/Knob.h"
#include "editors/LayerAccess.h"
#include "editors/TimeLineView.h"

#include "layers/LayerList.h"
#include "look/Colours.h"
#include "layers/ShapeGeometry.h"
#include "media/SampleDecoder.h"
#include "workspace/TextHelpers.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <cmath>

using namespace editors;
using layers::TLayer;

namespace {

// Nearest integer, halves to the even neighbour.
int64_t rnd(double v) { return int64_t(std::nearbyint(v)); }

constexpr int kBarLeft = 27; // position bar: left 27 is time 0
// The knob's left runs from 27 to 460, which is also the right limit handed to the knob.
constexpr int kBarSpan = 433;
// The played part of the position bar, over the track the window paints.
constexpr int kFillTop = 400, kFillHeight = 4;
// Indexed by the row of the speed box, so the order must match its items: row 1 is 25 pictures a
// second, 1000 / 25 = 40 ms.
constexpr int kSpeedIntervalsMs[] = {33, 40, 42, 66, 125, 250};
// Clips shorter than this open at second zoom (50 px a second), longer ones
// at minute zoom, so a short clip gets a time line of a usable width.
constexpr int64_t kMinuteZoomFromUs = 10 * 60 * int64_t(1000000);
// A press on a key selects it; the key moves only once the mouse has gone
// farther than this from the press.
constexpr int kKeyDragThreshold = 3;

QPushButton *smallButton(QWidget *parent, const char *name, const QString &text, QRect place)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    // Tab reaches them; a click leaves the keyboard where it was.
    b->setFocusPolicy(Qt::TabFocus);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(10);
    b->setFont(f);
    return b;
}

} // namespace

// The profile, the layers and the state are kept as references and must outlive the controller.
TimeLineController::TimeLineController(const EditorProfile &profile, layers::LayerList &layers,
                                       EditorState &state, std::function<bool()> closing, QWidget *window)
    : m_profile(profile), m_layers(layers), m_state(state), m_closing(std::move(closing)), m_window(window),
      m_decoder(std::make_unique<media::SampleDecoder>())
{
    // A jump on the time line decodes forward from a key frame that may be
    // seconds back: every core helps.
    m_decoder->setDecoderThreads(std::clamp(QThread::idealThreadCount(), 1, 8));
    buildPlaybackControls(window);
    buildTimeLineControls(window);
}

// Defined here because the header only forward-declares SampleDecoder, and the unique_ptr needs
// the complete type to delete it.
TimeLineController::~TimeLineController() = default;

// Only stores the values; nothing is opened until openVideo().
void TimeLineController::setVideo(const QString &fileName, int64_t durationUs)
{
    m_fileName = fileName;
    m_durationUs = durationUs;
}

// ---------------------------------------------------------------- controls

void TimeLineController::buildPlaybackControls(QWidget *window)
{
    m_positionFill = new QWidget(window);
    m_positionFill->setObjectName(QStringLiteral("JD_WIDTH"));
    m_positionFill->setAutoFillBackground(true);
    QPalette barPal = m_positionFill->palette();
    barPal.setColor(QPalette::Window, look::kAccent);
    m_positionFill->setPalette(barPal);
    m_positionFill->setGeometry(28, kFillTop, 0, kFillHeight);
    m_positionKnob = new Knob(QSize(13, 14), 26, 460, window);
    m_positionKnob->setObjectName(QStringLiteral("JD_Button"));
    m_positionKnob->setLabel(QStringLiteral("Position"));
    m_positionKnob->move(26, 395);
    // Dragging keeps playTick() from moving the knob under the mouse. Playback itself is paused
    // only at the first move.
    connect(m_positionKnob, &Knob::pressed, this, [this] { m_state.Dragging = true; });
    connect(m_positionKnob, &Knob::moved, this, &TimeLineController::onPositionBarMoved);
    connect(m_positionKnob, &Knob::released, this, &TimeLineController::onPositionBarReleased);

    m_playButton = smallButton(window, "Play_Button", QStringLiteral("\u25B6"), {221, 415, 25, 25});
    // Play and Pause share one rectangle, so exactly one of them may be visible; showPlayButton()
    // swaps them.
    m_pauseButton = smallButton(window, "Pause_Button", QStringLiteral("\u2016"), {221, 415, 25, 25});
    m_stopButton = smallButton(window, "Stop_Button", QStringLiteral("\u25A0"), {253, 416, 25, 25});
    m_pauseButton->hide();
    describeControl(m_playButton, QStringLiteral("Play"));
    describeControl(m_pauseButton, QStringLiteral("Pause"));
    describeControl(m_stopButton, QStringLiteral("Stop"));
    connect(m_playButton, &QPushButton::clicked, this, &TimeLineController::play);
    connect(m_pauseButton, &QPushButton::clicked, this, &TimeLineController::pause);
    connect(m_stopButton, &QPushButton::clicked, this, &TimeLineController::stop);

    m_speedBox = new QComboBox(window);
    m_speedBox->setObjectName(QStringLiteral("speed_box"));
    describeControl(m_speedBox, QStringLiteral("Playback speed"));
    m_speedBox->addItems({QStringLiteral("30 fps/s"), QStringLiteral("25 fps/s"), QStringLiteral("24 fps/s"),
                          QStringLiteral("15 fps/s"), QStringLiteral("8 fps/s"), QStringLiteral("4 fps/s")});
    m_speedBox->move(408, 417);
    m_speedBox->resize(80, 22);
    // The signal comes only from a choice by the user, so the timer keeps its starting interval of
    // 30 ms until a speed is picked. A new interval also applies to a running playback.
    connect(m_speedBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(std::size(kSpeedIntervalsMs)))
            m_playTimer.setInterval(kSpeedIntervalsMs[index]);
    });

    m_positionLabel = makeLabel(window, QStringLiteral("00:00:00"), {15, 450}, look::kInk);
    m_positionLabel->setObjectName(QStringLiteral("Label10"));
    makeLabel(window, QStringLiteral("/"), {64, 450}, look::kMuted)
        ->setObjectName(QStringLiteral("Label13"));
    m_durationLabel = makeLabel(window, QStringLiteral("00:00:00"), {75, 450}, look::kInkSoft);
    m_durationLabel->setObjectName(QStringLiteral("Label12"));
}

void TimeLineController::buildTimeLineControls(QWidget *window)
{
    // The toggle says the zoom it shows; a click gives the other one.
    m_minuteZoomButton = smallButton(window, "Min_BUTTON", QStringLiteral("Minutes"), {167, 449, 44, 15});
    m_minuteZoomButton->setToolTip(QStringLiteral("The time line in minutes: click for seconds"));
    m_secondZoomButton = smallButton(window, "SEC_button", QStringLiteral("Seconds"), {167, 449, 44, 15});
    m_secondZoomButton->setToolTip(QStringLiteral("The time line in seconds: click for minutes"));
    connect(m_minuteZoomButton, &QPushButton::clicked, this, &TimeLineController::toggleZoom);
    connect(m_secondZoomButton, &QPushButton::clicked, this, &TimeLineController::toggleZoom);

    m_addKeyButton = smallButton(window, "ADD_KEY", QStringLiteral("Add key"), {263, 448, 63, 17});
    m_deleteKeyButton = smallButton(window, "DEL_KEY", QStringLiteral("Delete key"), {335, 448, 63, 17});
    m_previousKeyButton = smallButton(window, "PRV_KEY", QStringLiteral("<"), {415, 447, 19, 19});
    m_nextKeyButton = smallButton(window, "NEXT_KEY", QStringLiteral(">"), {439, 447, 19, 19});
    // Disabled until refresh() finds a layer of the editor's kind and a duration above 0.
    for (QPushButton *b : {m_addKeyButton, m_deleteKeyButton, m_previousKeyButton, m_nextKeyButton})
        b->setEnabled(false);
    describeControl(m_previousKeyButton, QStringLiteral("Previous key"));
    describeControl(m_nextKeyButton, QStringLiteral("Next key"));
    connect(m_addKeyButton, &QPushButton::clicked, this, &TimeLineController::addKey);
    connect(m_deleteKeyButton, &QPushButton::clicked, this, &TimeLineController::deleteKey);
    connect(m_previousKeyButton, &QPushButton::clicked, this, &TimeLineController::previousKey);
    connect(m_nextKeyButton, &QPushButton::clicked, this, &TimeLineController::nextKey);

    m_scrollArea = new QScrollArea(window);
    m_scrollArea->setObjectName(QStringLiteral("ScrollBox1"));
    m_scrollArea->setGeometry(0, 470, 896, 80);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: none; }"));
    m_scrollArea->setAccessibleName(QStringLiteral("Time line"));
    m_view = new TimeLineView(m_state);
    m_view->setObjectName(QStringLiteral("TimeLine"));
    m_view->setFixedWidth(20);
    // The scroll area takes ownership of the view here.
    m_scrollArea->setWidget(m_view);
    // The view keeps the width that refresh() gives it, and the scroll bar appears once that is
    // wider than the area.
    m_scrollArea->setWidgetResizable(false);
    connect(m_view, &TimeLineView::mousePressed, this, &TimeLineController::onTimeLinePress);
    connect(m_view, &TimeLineView::mouseMoved, this, &TimeLineController::onTimeLineMove);
    connect(m_view, &TimeLineView::mouseReleased, this,
            [this](QPoint, Qt::MouseButton) { onTimeLineRelease(); });
    // The ruler only draws the visible stretch; a scroll exposes the rest.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, m_view,
            qOverload<>(&QWidget::update));

    m_playTimer.setObjectName(QStringLiteral("PLAY_Timer"));
    m_playTimer.setInterval(30);
    connect(&m_playTimer, &QTimer::timeout, this, &TimeLineController::playTick);
    m_playButtonTimer.setObjectName(QStringLiteral("Timer1"));
    m_playButtonTimer.setInterval(600);
    // The timer repeats by default, so the handler stops it first and runs once for each start.
    connect(&m_playButtonTimer, &QTimer::timeout, this, [this] {
        m_playButtonTimer.stop();
        showPlayButton(true);
        m_playButton->raise();
    });
    m_openFailedTimer.setObjectName(QStringLiteral("Timer2"));
    m_openFailedTimer.setInterval(500);
    // Sent from a timer so that openVideo() has already returned false when the receiver reacts,
    // instead of being called back in the middle of opening.
    connect(&m_openFailedTimer, &QTimer::timeout, this, [this] {
        m_openFailedTimer.stop();
        emit videoUnusable();
    });

    {
        // Wrapped to stay clear of the "Add layer" button at 647: our font
        // runs wider than the one the window was laid out for.
        QLabel *hint = makeLabel(window, QStringLiteral("Click 'Add layer' to start ->"), {497, 410},
                                 look::kInkSoft);
        hint->setWordWrap(true);
        hint->setFixedWidth(140);
        hint->adjustSize();
    }
    makeLabel(window, QStringLiteral("You can press 'Shift' and drag key point to copy the key."), {503, 450},
              look::kInkSoft);
}

void TimeLineController::showPlayButton(bool play)
{
    m_playButton->setVisible(play);
    m_pauseButton->setVisible(!play);
}

// -------------------------------------------------------------- activation

void TimeLineController::resetControls()
{
    m_positionKnob->setLeft(26);
    m_positionFill->setGeometry(28, kFillTop, 0, kFillHeight);
    // This is the one place that lets the decode message appear again.
    m_decodeErrorShown = false;
}

bool TimeLineController::openVideo()
{
    showPlayButton(true);
    // A duration of -1 becomes 0, which makes the code below ask the file for it. If the file
    // gives none either, it stays 0 and the time line ignores presses.
    m_state.PlayDuration = std::max<int64_t>(0, m_durationUs);
    bool opened = m_decoder->LoadFile(m_fileName);
    if (opened && m_state.PlayDuration <= 0) {
        media::TFileStreamInfo info;
        if (m_decoder->GetFileInfo(info) && info.Duration > 0)
            m_state.PlayDuration = info.Duration;
    }
    // The order matters: each step needs the one before it, and the first failure ends the chain.
    // A file that opens but yields no picture at time 0 counts as not opened.
    if (!opened || !m_decoder->Seek(0) || !m_decoder->Decode() || !takePicture()) {
        m_decoder->CloseFile();
        m_openFailedTimer.start();
        return false;
    }
    // The zoom must be set before refresh(), which derives the width of the view from it.
    m_state.minuteZoom = m_state.PlayDuration >= kMinuteZoomFromUs;
    m_state.cursorX = kTimeLineMargin;
    m_state.cursorTicks = 0;
    m_state.cursorTop = 3;
    m_scrollArea->horizontalScrollBar()->setValue(0);
    refresh();
    showPosition(m_decoder->Position());
    m_durationLabel->setText(workspace::FormatTimeText(m_state.PlayDuration));
    m_durationLabel->adjustSize();
    return true;
}

void TimeLineController::closeVideo()
{
    // Stopped before the decoder closes, so no further tick is due on a closed file.
    m_playTimer.stop();
    m_decoder->CloseFile();
}

// -------------------------------------------------------------- decoding

bool TimeLineController::takePicture()
{
    QImage picture;
    // Returning before the assignment keeps the last good picture in m_decoded.
    if (!m_decoder->CopyToBitmap(picture) || picture.isNull())
        return false;
    // Readers of decodedFrame() rely on RGB32, so other formats are converted once here.
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    m_decoded = picture;
    return true;
}

bool TimeLineController::decodeAt(int64_t timeUs)
{
    // Recorded before the attempt, so it holds the time asked for even when another picture, or
    // none, is found.
    m_state.seekTargetUs = timeUs;
    if (m_decoder->isOpen() && m_decoder->Seek(timeUs) && m_decoder->Decode() && takePicture())
        return true;
    if (!m_decoder->isOpen())
        return false;
    // At or past the last picture: walk back from the end, but not for ever.
    QElapsedTimer spent;
    // The clock is read between the steps, so one slow seek can still run past the second.
    spent.start();
    int64_t t = m_state.PlayDuration;
    for (int step = 0; step < kMaxWalkBackSteps && t > 0 && spent.elapsed() < 1000; ++step) {
        t -= 10000;
        // The last step may pass zero: t = 5000 becomes -5000 and is raised to 0, after which the
        // loop ends.
        if (m_decoder->Seek(std::max<int64_t>(0, t)) && m_decoder->Decode() && m_decoder->Position() >= 0)
            return takePicture();
    }
    return false;
}

void TimeLineController::decodeFailedOnce(bool ok)
{
    if (!ok && !m_decodeErrorShown) {
        // The last good sample stays on the display.
        m_decodeErrorShown = true;
        showTips(m_window, QStringLiteral("The video can not be decoded at this time."));
    }
}

void TimeLineController::showVideoAt(int64_t timeUs)
{
    const bool ok = decodeAt(timeUs);
    decodeFailedOnce(ok);
    // Emitted after a failure too, because the cursor or the current key may have changed although
    // the picture did not.
    emit sampleChanged();
    // A picture found by the walk back has its own time, and the bar and the label show that one.
    // Without a picture they show the time asked for.
    const int64_t p = ok ? m_decoder->Position() : timeUs;
    positionBarFrom(p);
    showPosition(p);
}

void TimeLineController::showPosition(int64_t positionUs)
{
    m_positionLabel->setText(workspace::FormatTimeText(std::max<int64_t>(0, positionUs)));
    m_positionLabel->adjustSize();
}

void TimeLineController::setPositionBar(int left)
{
    m_positionKnob->setLeft(left);
    // The fill starts at 28, so a knob at or left of that gives width 0 and not a negative one.
    m_positionFill->setGeometry(28, kFillTop, std::max(0, left - 28), kFillHeight);
}

void TimeLineController::positionBarFrom(int64_t positionUs)
{
    if (m_state.PlayDuration <= 0)
        return;
    const int64_t p = std::clamp<int64_t>(positionUs, 0, m_state.PlayDuration);
    // Multiplying first keeps the fraction: 15 s of a 60 s clip is 15 * 433 / 60 = 108, so left
    // 135.
    setPositionBar(int(p * kBarSpan / m_state.PlayDuration + kBarLeft));
}

// --------------------------------------------------------------- time line

int TimeLineController::timeLineWidth() const
{
    // Both zooms use 50 pixels for their unit. A clip of 120 s is 6000 pixels plus the two margins
    // at second zoom, and 100 plus the margins at minute zoom.
    const double seconds = double(m_state.PlayDuration) / 1000000.0;
    return int(rnd(m_state.minuteZoom ? seconds / 60.0 * 50.0 : seconds * 50.0)) + 2 * kTimeLineMargin;
}

int TimeLineController::keyOffset(int64_t keyTimeUs) const
{
    if (m_state.PlayDuration <= 0)
        return 0;
    // In a 120 s clip a key at 30 s has offset 1500 at second zoom and 25 at minute zoom. There a
    // pixel covers 1.2 s, so several keys can share one offset.
    return int(rnd(double(timeLineWidth() - 2 * kTimeLineMargin) * double(keyTimeUs)
                   / double(m_state.PlayDuration)));
}

TLayer *TimeLineController::currentLayer() const
{
    // Null also when the layer is of another kind, so callers must test the result before visiting
    // its keys.
    TLayer *layer = m_layers.at(m_state.currentLayer);
    return layer && layer->Kind == m_profile.kind ? layer : nullptr;
}

void TimeLineController::refresh()
{
    // The two zoom buttons lie on the same place, so they are switched even while closing, before
    // the return below.
    m_minuteZoomButton->setVisible(m_state.minuteZoom);
    m_secondZoomButton->setVisible(!m_state.minuteZoom);
    if (closing())
        return;
    const int width = std::max(2 * kTimeLineMargin, timeLineWidth());
    if (m_view->width() != width)
        m_view->setFixedWidth(width);

    TLayer *layer = currentLayer();
    if (!layer || m_state.PlayDuration <= 0) {
        // Without a layer or a duration there is nothing to edit, and the marks of the layer shown
        // before are cleared.
        for (QPushButton *b : {m_addKeyButton, m_deleteKeyButton, m_previousKeyButton, m_nextKeyButton})
            b->setEnabled(false);
        m_view->setKeys({});
        return;
    }
    m_addKeyButton->setEnabled(true);
    m_deleteKeyButton->setEnabled(false);
    m_nextKeyButton->setEnabled(false);
    m_previousKeyButton->setEnabled(false);
    std::vector<int> offsets;
    visitKeyed(*layer, [&](auto &keyed) {
        // The index is worked out anew each time, since sorting after an add or a drag can change
        // the place of a key. Previous and Next rely on the order being by time.
        keyed.Settings.KeyIndex = -1;
        keyed.sortKeys();
        const int count = int(keyed.Keys.size());
        const int64_t cursorUs = m_state.cursorTimeUs();
        int dragged = -1, atCursorTime = -1;
        for (int n = 0; n < count; ++n) {
            const int N = keyOffset(keyed.Keys[size_t(n)]->KeyTime);
            offsets.push_back(N);
            // Compared by address, because a key dragged past its neighbour changes its index but
            // stays the same object.
            if (keyed.Keys[size_t(n)].get() == m_draggedKey)
                dragged = n;
            // With several keys on the cursor's pixel the last one wins, unless one matches the
            // exact time below.
            if (N + kTimeLineMargin == m_state.cursorX)
                keyed.Settings.KeyIndex = n;
            if (keyed.Keys[size_t(n)]->KeyTime == cursorUs)
                atCursorTime = n;
        }
        // A key at the cursor's very time is the current key, before one that
        // only shares the cursor's pixel: edits then write the key the sample
        // shows.
        if (atCursorTime >= 0)
            keyed.Settings.KeyIndex = atCursorTime;
        // A key being dragged stays the current key even where rounding puts
        // it a pixel beside the cursor.
        if (keyed.Settings.KeyIndex < 0 && dragged >= 0 && m_state.Dragging)
            keyed.Settings.KeyIndex = dragged;
        const int n = keyed.Settings.KeyIndex;
        if (n >= 0) {
            // On a key the Add button is off, so a click can't put a second key on the same spot.
            m_addKeyButton->setEnabled(false);
            m_deleteKeyButton->setEnabled(true);
            m_nextKeyButton->setEnabled(count > 1 && n < count - 1);
            m_previousKeyButton->setEnabled(count > 1 && n > 0);
        }
    });
    m_view->setKeys(std::move(offsets));
}

void TimeLineController::setCursorX(int x)
{
    m_state.cursorX = x;
    // Ticks are pixels at second zoom, 50 to the second. A cursor 25 pixels past the margin is 25
    // ticks (0.5 s) at second zoom and 1500 ticks (30 s) at minute zoom.
    m_state.cursorTicks =
        m_state.minuteZoom ? double(x - kTimeLineMargin) * 60.0 : double(x - kTimeLineMargin);
}

void TimeLineController::keepCursorVisible()
{
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    // The two checks work together. With the area 896 wide, the bar at 0 and the cursor at 900,
    // the bar is first sent to 930, which is past the cursor, and the second check brings it back
    // to 870. The cursor ends 30 pixels inside the left edge, unless the bar reaches its maximum
    // earlier.
    if (bar->value() + m_scrollArea->width() < m_state.cursorX)
        bar->setValue(m_state.cursorX + 30);
    if (m_state.cursorX < bar->value())
        bar->setValue(m_state.cursorX - 30);
}

void TimeLineController::pauseForDrag()
{
    // The flag is set only when playback was running, so a release restarts what the drag stopped
    // and never starts a paused clip. Later calls in the same drag change nothing.
    if (m_playTimer.isActive()) {
        m_playTimer.stop();
        m_state.PausedByDrag = true;
    }
}

void TimeLineController::onTimeLinePress(QPoint p, Qt::MouseButton, Qt::KeyboardModifiers modifiers)
{
    if (m_state.PlayDuration <= 0)
        return;
    const int width = m_view->width();
    // Shift counts at the moment of the press; dragKey() uses it up with the first real movement.
    m_state.copyKeyOnDrag = modifiers & Qt::ShiftModifier;
    m_state.Dragging = true;
    m_state.DragLastX = p.x();
    m_state.DragLastY = p.y();
    m_draggedKey = nullptr;
    // Kept apart from DragLastX, which follows the mouse, so that the threshold is measured from
    // the press.
    m_pressX = p.x();
    m_keyDragStarted = false;
    // The shape was chosen by the last hover, or set by jumpToKey(). A press on a key is taken in
    // the margins as well, since a key at time 0 sits right on the edge of the axis.
    const bool hand = m_timeLineShape == TimeLineShape::Hand;
    if (!(hand || (p.x() >= kTimeLineMargin && p.x() <= width - kTimeLineMargin)))
        return;
    int x = p.x();
    int64_t keyTimeUs = -1; // the pressed key's time, which the press leaves alone
    if (hand) {
        TLayer *layer = currentLayer();
        if (!layer)
            return;
        visitKeyed(*layer, [&](auto &keyed) {
            // Searched from the end, so the later key wins where boxes overlap, as in
            // hoverTimeLine().
            for (int n = int(keyed.Keys.size()) - 1; n >= 0; --n) {
                auto &key = *keyed.Keys[size_t(n)];
                const int N = keyOffset(key.KeyTime);
                if (!TimeLineView::inKeyBox(N, p.x(), p.y()))
                    continue;
                emit keyLoaded(n);
                x = N + kTimeLineMargin;
                keyTimeUs = key.KeyTime;
                m_draggedKey = &key;
                break;
            }
        });
    } else {
        emit cursorPlaced();
    }
    setCursorX(x);
    // Must follow setCursorX(), which derives the ticks from the pixel. At minute zoom that could
    // be more than half a second off the key, and the cursor would miss the key's exact time.
    if (keyTimeUs >= 0) // the cursor goes to the key's own time, on its pixel
        m_state.cursorTicks = double(keyTimeUs) / double(kTickUs);
    // Runs before the picture is shown, so the current key is already known when sampleChanged is
    // emitted.
    refresh();
    pauseForDrag();
    // At least 1, because it is a divisor below.
    const int axis = std::max(1, width - 2 * kTimeLineMargin);
    showVideoAt(keyTimeUs >= 0 ? keyTimeUs
                               : rnd(double(x - kTimeLineMargin) * double(m_state.PlayDuration) / axis));
}

void TimeLineController::hoverTimeLine(QPoint p)
{
    // The shape decides what a press does.
    m_timeLineShape = TimeLineShape::Default;
    // The cursor's handle is tested before the keys, so where it covers a key a press drags the
    // cursor and not the key.
    const QRect handle = m_state.cursorHandle();
    if (layers::PointInBox(handle.left(), handle.top(), handle.right(), handle.bottom(), p.x(), p.y())) {
        m_timeLineShape = TimeLineShape::Split;
    } else if (TLayer *layer = currentLayer()) {
        visitKeyed(*layer, [&](auto &keyed) {
            for (int n = int(keyed.Keys.size()) - 1; n >= 0; --n)
                if (TimeLineView::inKeyBox(keyOffset(keyed.Keys[size_t(n)]->KeyTime), p.x(), p.y())) {
                    m_timeLineShape = TimeLineShape::Hand;
                    break;
                }
        });
    }
    m_view->setCursor(m_timeLineShape == TimeLineShape::Split  ? Qt::SplitHCursor
                      : m_timeLineShape == TimeLineShape::Hand ? Qt::PointingHandCursor
                                                               : Qt::ArrowCursor);
}

// Moves the current key (or, the first time with Shift, a copy of it) by
// `dx` along with the cursor; false when there is no key or it would leave
// the axis.
bool TimeLineController::dragKey(int dx, int axis)
{
    TLayer *layer = currentLayer();
    if (!layer)
        return false;
    bool moved = false;
    visitKeyed(*layer, [&](auto &keyed) {
        auto *key = currentKey(keyed);
        if (!key)
            return;
        // Checked before anything moves: a step that would leave the axis changes neither the key
        // nor the cursor.
        const int v = keyOffset(key->KeyTime) + dx;
        if (v < 0 || v > axis)
            return;
        setCursorX(m_state.cursorX + dx);
        keepCursorVisible();
        if (m_state.copyKeyOnDrag) {
            // The copy stays behind at the new place and the drag moves it on.
            m_state.copyKeyOnDrag = false;
            // The time is set before AddKey(), as in addKey(). The original key keeps its time,
            // and later moves of this drag act on the copy.
            keyed.Settings.KeyTime = m_state.cursorTimeUs();
            keyed.AddKey();
            m_draggedKey = keyed.LastKey;
        } else {
            // The key takes the cursor's time, so it moves in whole pixels: 0.02 s each at second
            // zoom and 1.2 s at minute zoom. The order of the keys may be wrong until the caller's
            // refresh().
            key->KeyTime = m_state.cursorTimeUs();
            m_draggedKey = key;
        }
        moved = true;
    });
    return moved;
}

void TimeLineController::onTimeLineMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    const int width = m_view->width();
    const int axis = std::max(1, width - 2 * kTimeLineMargin);
    // A move with no button down is a hover even if Dragging is still set.
    if (!m_state.Dragging || buttons == Qt::NoButton) {
        hoverTimeLine(p);
        return;
    }
    const int dx = p.x() - m_state.DragLastX;
    if (m_timeLineShape == TimeLineShape::Split) {
        const int newX = m_state.cursorX + dx;
        // DragLastX stays as it was, so the distance keeps adding up and the cursor moves again
        // only when the mouse is back in range.
        if (newX < kTimeLineMargin || newX >= width - kTimeLineMargin)
            return;
        setCursorX(newX);
        keepCursorVisible();
        m_state.DragLastX = p.x();
        m_state.DragLastY = p.y();
        refresh();
    } else if (m_timeLineShape == TimeLineShape::Hand) {
        if (!m_keyDragStarted) {
            // A press that shakes by up to 3 pixels moves nothing. At 4 the key moves by the whole
            // 4, since DragLastX still holds the press, and so it keeps its place under the mouse.
            if (std::abs(p.x() - m_pressX) <= kKeyDragThreshold)
                return;
            m_keyDragStarted = true;
        }
        // A refused step also leaves DragLastX alone, so the key waits at the end of the axis for
        // the mouse to return.
        if (!dragKey(dx, axis))
            return;
        refresh();
        m_state.DragLastX = p.x();
        m_state.DragLastY = p.y();
    } else {
        return;
    }
    if (p.x() >= kTimeLineMargin && p.x() <= width - kTimeLineMargin) {
        pauseForDrag();
        // The picture follows the mouse, and only while the mouse is over the axis.
        showVideoAt(rnd(double(m_state.PlayDuration) / axis * (p.x() - kTimeLineMargin)));
    }
}

void TimeLineController::onTimeLineRelease()
{
    // Cleared before refresh(), so the current key is again decided by the cursor alone.
    m_state.Dragging = false;
    m_draggedKey = nullptr;
    if (m_state.PausedByDrag) {
        m_playTimer.start();
        m_state.PausedByDrag = false;
    }
    refresh();
}

// ---------------------------------------------------------------- keys

void TimeLineController::addKey()
{
    TLayer *layer = currentLayer();
    if (!layer)
        return;
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.KeyTime = m_state.cursorTimeUs();
        keyed.AddKey();
    });
    // The new key has its final index only after this sort, so keyLoaded must not be sent earlier.
    refresh();
    visitKeyed(*layer, [&](auto &keyed) {
        if (currentKey(keyed))
            emit keyLoaded(keyed.Settings.KeyIndex);
    });
    emit sampleChanged();
}

void TimeLineController::deleteKey()
{
    TLayer *layer = currentLayer();
    if (!layer)
        return;
    visitKeyed(*layer, [&](auto &keyed) {
        // The range is checked again here, so a call without a current key deletes nothing and
        // just redraws.
        const int n = keyed.Settings.KeyIndex;
        if (n >= 0 && n < int(keyed.Keys.size()))
            keyed.deleteKey(n);
        keyed.Settings.KeyIndex = -1;
    });
    // Another key on the cursor's pixel can become the current one at this point.
    refresh();
    emit sampleChanged();
}

// Picks the key at time-line `x` as a press of the hand on it would, then lets go.
void TimeLineController::jumpToKey(int x)
{
    // The press acts on the shape and not on the mouse, so without this it would place a free
    // cursor instead of selecting the key.
    m_timeLineShape = TimeLineShape::Hand;
    onTimeLinePress(QPoint(x, TimeLineView::kKeyTrackY), Qt::LeftButton, {});
    // Lets go at once, which also restarts playback if the press had paused it.
    onTimeLineRelease();
    m_timeLineShape = TimeLineShape::Default;
    keepCursorVisible();
    refresh();
}

void TimeLineController::nextKey()
{
    TLayer *layer = currentLayer();
    if (!layer)
        return;
    int target = -1;
    visitKeyed(*layer, [&](auto &keyed) {
        // Without a current key the index is -1 and n would be 0, so the index itself is tested
        // too; otherwise Next would jump to the first key.
        const int n = keyed.Settings.KeyIndex + 1;
        if (keyed.Settings.KeyIndex >= 0 && n < int(keyed.Keys.size()))
            target = keyOffset(keyed.Keys[size_t(n)]->KeyTime) + kTimeLineMargin;
    });
    if (target < 0)
        return;
    // Jumped to after the visit has ended, because the press visits and sorts the same keys again.
    jumpToKey(target);
}

void TimeLineController::previousKey()
{
    TLayer *layer = currentLayer();
    if (!layer)
        return;
    int target = -1;
    visitKeyed(*layer, [&](auto &keyed) {
        // Both no current key (-2) and the first key (-1) fail the test below.
        const int n = keyed.Settings.KeyIndex - 1;
        if (n >= 0 && n < int(keyed.Keys.size()))
            target = keyOffset(keyed.Keys[size_t(n)]->KeyTime) + kTimeLineMargin;
    });
    if (target < 0)
        return;
    jumpToKey(target);
}

void TimeLineController::toggleZoom()
{
    if (m_state.minuteZoom) {
        m_state.minuteZoom = false;
        // Only the pixel is converted. cursorTicks stays, so the time is not rounded: 100 pixels
        // past the margin become 2 at minute zoom (100 / 60 = 1.67) while the time is still 2 s.
        m_state.cursorX = int(rnd(double(m_state.cursorX - kTimeLineMargin) * 60.0)) + kTimeLineMargin;
    } else {
        m_state.minuteZoom = true;
        m_state.cursorX = int(rnd(double(m_state.cursorX - kTimeLineMargin) / 60.0)) + kTimeLineMargin;
    }
    refresh();
}

// ---------------------------------------------------------------- playback

void TimeLineController::play()
{
    // No check for an open file is needed here, since the first tick pauses again when there is
    // none.
    m_playTimer.start();
    showPlayButton(false);
}

void TimeLineController::pause()
{
    m_playTimer.stop();
    showPlayButton(true);
}

void TimeLineController::cursorFromPosition(int64_t positionUs)
{
    positionBarFrom(positionUs);
    if (m_state.PlayDuration > 0) {
        // Uses the width from the last refresh(), so the view must already fit the current zoom.
        m_state.cursorX = int(positionUs * (m_view->width() - 2 * kTimeLineMargin) / m_state.PlayDuration)
                          + kTimeLineMargin;
        // Taken from the position and not from the pixel, so the time stays exact at minute zoom.
        m_state.cursorTicks = double(positionUs) / 1000000.0 * 50.0;
    }
    keepCursorVisible();
    refresh();
    showPosition(positionUs);
}

void TimeLineController::playTick()
{
    if (!m_decoder->isOpen()) {
        pause();
        return;
    }
    bool ok = m_decoder->Decode();
    // At the end the sample starts again from time 0; a few tries only, so a
    // broken file stops the playback instead of spinning.
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
        if (m_decoder->EndOfFile())
            m_decoder->Seek(0);
        m_decoder->Decode();
        ok = m_decoder->Decode();
    }
    if (!ok || !takePicture()) {
        pause();
        return;
    }
    // During a drag the new picture is kept, but the cursor and the bar are left to the mouse.
    if (m_state.Dragging)
        return;
    cursorFromPosition(m_decoder->Position());
    emit sampleChanged();
}

void TimeLineController::stop()
{
    setPositionBar(26);
    m_playTimer.stop();
    showPlayButton(true);
    // If the first picture can't be decoded, playback is still stopped, but the cursor and the
    // sample stay where they were.
    if (!m_decoder->isOpen() || !m_decoder->Seek(0) || !m_decoder->Decode() || !takePicture())
        return;
    m_playButtonTimer.start();
    m_state.cursorX = kTimeLineMargin;
    m_state.cursorTicks = 0;
    m_scrollArea->horizontalScrollBar()->setValue(0);
    refresh();
    showPosition(m_decoder->Position());
    emit sampleChanged();
}

void TimeLineController::onPositionBarMoved(int left)
{
    // The fill follows the knob even when there is no duration to seek in.
    m_positionFill->setGeometry(28, kFillTop, std::max(0, left - 28), kFillHeight);
    if (m_state.PlayDuration <= 0)
        return;
    // The time of one pixel is rounded first and then multiplied: in a clip of 433 s it is 1 s, so
    // left 243 seeks to 216 s.
    const int64_t target = rnd(double(m_state.PlayDuration) / kBarSpan) * (left - kBarLeft);
    pauseForDrag();
    decodeFailedOnce(decodeAt(target));
    // A negative position means the decoder has no picture, so the time asked for is used.
    const int64_t p = m_decoder->Position() >= 0 ? m_decoder->Position() : target;
    cursorFromPosition(p);
    // cursorFromPosition() has just set the bar to the decoded picture's time, which may be a few
    // pixels away. This puts the knob back under the mouse.
    setPositionBar(left);
    emit sampleChanged();
}

void TimeLineController::onPositionBarReleased()
{
    m_state.Dragging = false;
    if (m_state.PausedByDrag) {
        m_playTimer.start();
        m_state.PausedByDrag = false;
    } else {
        // When playback resumes, its next tick draws the sample; otherwise it has to be asked for
        // here.
        emit sampleChanged();
    }
}
