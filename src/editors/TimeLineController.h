#pragma once
// The time of an editor: the sample decoder and its playback, the position
// bar under the display, the time labels, and the time line with the cursor,
// the zoom and the keys of the current layer (add, delete, previous, next,
// dragging a key, Shift-dragging a copy of it). The time line opens at second
// zoom for clips under ten minutes, else at minute zoom. A press on a key
// selects it and puts the cursor at its time without moving it; the key
// moves once the mouse has gone more than 3 pixels.
//
// Owned by the EditorShell, which hands it the window to put its controls on
// (they keep their design names as objectName, so the window finds them as
// before). It reads and writes the shared EditorState (cursor, zoom, drag
// flags) and the keys of the current layer; everything else about a layer
// belongs to the shell, which it tells through its signals.
//
// Main thread only. Decoding runs here too, bounded: a seek that cannot give
// a picture walks back from the end at most kMaxWalkBackSteps steps, then the
// last good picture stays and a message is shown once per showing.
#include "editors/EditorProfile.h"
#include "editors/EditorState.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
class Knob;
class TimeLineView;

namespace layers {
class LayerList;
class TLayer;
} // namespace layers
namespace media {
class SampleDecoder;
}

class TimeLineController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWalkBackSteps = 100; // 10 ms each: one second before the end

    // Builds the playback, position and time-line controls on `window`.
    // `closing` is asked where the profile's closing guard applies.
    TimeLineController(const editors::EditorProfile &profile, layers::LayerList &layers,
                       editors::EditorState &state, std::function<bool()> closing, QWidget *window);
    ~TimeLineController() override;

    // The video to show (the selected entry of the video list) and its
    // duration in microseconds (-1 or 0: taken from the file).
    void setVideo(const QString &fileName, int64_t durationUs);
    // Back to rest on activation: the position bar at 0, Play shown, the
    // decode message may show again.
    void resetControls();
    // Opens the video and decodes time 0, the cursor at the start. False when
    // that fails: the decoder is closed and videoUnusable() follows.
    bool openVideo();
    // Closes the decoder (the window hides); the next showing opens again.
    void closeVideo();
    // The clean decoded picture at the cursor, RGB32 (last good one).
    const QImage &decodedFrame() const { return m_decoded; }

    // ---- time line and keys ----
    void refresh(); // buttons, width and keys from the current layer and the cursor
    void showVideoAt(int64_t timeUs);
    void keepCursorVisible();
    void addKey();
    void deleteKey();
    void nextKey();
    void previousKey();
    void toggleZoom();
    // Width of the time line for the duration and zoom, pixels.
    int timeLineWidth() const;
    // Offset N of a key time on the axis (x = N + 10).
    int keyOffset(int64_t keyTimeUs) const;

    // ---- sample playback ----
    void play();
    void pause();
    void stop();
    void playTick();
    bool playing() const { return m_playTimer.isActive(); }
    // Stops or restarts the playback timer and leaves the buttons alone
    // (closing the window, a modal window over it).
    void holdPlayback() { m_playTimer.stop(); }
    void resumePlayback() { m_playTimer.start(); }

    // The time line and its Add button, for editors that follow their presses.
    TimeLineView *view() const { return m_view; }
    QPushButton *addKeyButton() const { return m_addKeyButton; }

signals:
    // The decoded picture, the cursor time or the keys changed: draw the sample.
    void sampleChanged();
    // Key `keyIndex` of the current layer became the current key through
    // the time line or Add: show its values in the controls.
    void keyLoaded(int keyIndex);
    // A press on the time line away from the keys placed the cursor.
    void cursorPlaced();
    // The video could not be opened or decoded at time 0 (half a second
    // after the failed activation).
    void videoUnusable();

private:
    enum class TimeLineShape { Default, Split, Hand };

    void buildPlaybackControls(QWidget *window);
    void buildTimeLineControls(QWidget *window);
    layers::TLayer *currentLayer() const; // at currentLayer when of the editor's kind
    bool closing() const { return m_profile.closingGuard && m_closing && m_closing(); }
    bool decodeAt(int64_t timeUs); // seek + decode with the walk back; keeps the picture
    bool takePicture();
    void decodeFailedOnce(bool ok);
    void showPosition(int64_t positionUs);
    void positionBarFrom(int64_t positionUs);
    void setPositionBar(int left);
    void cursorFromPosition(int64_t positionUs);
    void setCursorX(int x);
    void pauseForDrag();
    void showPlayButton(bool play);
    void jumpToKey(int x);

    void onTimeLinePress(QPoint p, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void onTimeLineMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void hoverTimeLine(QPoint p);
    bool dragKey(int dx, int axis);
    void onTimeLineRelease();
    void onPositionBarMoved(int left);
    void onPositionBarReleased();

    const editors::EditorProfile &m_profile;
    layers::LayerList &m_layers;
    editors::EditorState &m_state;
    std::function<bool()> m_closing;
    QWidget *m_window; // parent of the controls and of the messages
    std::unique_ptr<media::SampleDecoder> m_decoder;
    QString m_fileName;
    int64_t m_durationUs = 0;
    QImage m_decoded; // last good decoded picture
    bool m_decodeErrorShown = false;
    TimeLineShape m_timeLineShape = TimeLineShape::Default;
    const void *m_draggedKey = nullptr; // record of the key a time-line drag moves
    int m_pressX = 0;                   // where the button went down on the time line
    bool m_keyDragStarted = false;      // the mouse went past the drag threshold since the press

    QTimer m_playTimer;       // "PLAY_Timer": one sample picture per tick
    QTimer m_playButtonTimer; // "Timer1": Play back in place after Stop
    QTimer m_openFailedTimer; // "Timer2": the message and the close after a failed activation

    // Controls (on the window).
    Knob *m_positionKnob = nullptr;    // "JD_Button"
    QWidget *m_positionFill = nullptr; // "JD_WIDTH"
    QPushButton *m_playButton = nullptr, *m_pauseButton = nullptr, *m_stopButton = nullptr;
    QComboBox *m_speedBox = nullptr;
    QLabel *m_positionLabel = nullptr, *m_durationLabel = nullptr; // "Label10", "Label12"
    QPushButton *m_minuteZoomButton = nullptr, *m_secondZoomButton = nullptr;
    QPushButton *m_addKeyButton = nullptr, *m_deleteKeyButton = nullptr;
    QPushButton *m_previousKeyButton = nullptr, *m_nextKeyButton = nullptr;
    QScrollArea *m_scrollArea = nullptr; // "ScrollBox1"
    TimeLineView *m_view = nullptr;      // "TimeLine"
};
