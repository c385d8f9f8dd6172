#pragma once
// The shell every watermark editor is built on: a fixed 896 x 585 modal
// dialog with the sample display, sample playback, the position bar, the
// time line with the keys of the selected layer, the layer list, the opacity
// and rotation sliders with the turns multiplier, the position edits, the
// freeze toggle, the delete and reorder buttons, and dragging a layer on the
// display. An editor window derives from it and adds only its own controls
// (EditorProfile says where the editors differ in the shared parts).
//
// The shell edits the live layer list: every change is written into the layer
// at once, there is no cancel. The sample is one decoded picture of the
// current video at the time-line cursor with every visible layer drawn on it
// (not Final, so boxes and handles show); a render starts again from the
// clean decoded picture each time.
//
// Main thread only. Decoding runs here too, bounded: a seek that cannot give
// a picture walks back from the end at most kMaxWalkBackSteps steps, then the
// last good sample stays and a message is shown once per showing.
#include "editors/EditorProfile.h"
#include "editors/EditorState.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <functional>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class FrameView;
class Knob;
class LayerListView;
class TimeLineView;

namespace layers {
class LayerList;
class TLayer;
} // namespace layers
namespace media {
class SampleDecoder;
}

class EditorShell : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 896;
    static constexpr int kClientHeight = 585;
    static constexpr int kMaxWalkBackSteps = 100; // 10 ms each: one second before the end

    EditorShell(const editors::EditorProfile &profile, layers::LayerList &layers, editors::EditorState &state,
                QWidget *parent = nullptr);
    ~EditorShell() override;

    // The video the editor shows (the selected entry of the video list) and
    // its duration in microseconds (-1 or 0: taken from the file).
    void setVideo(const QString &fileName, int64_t durationUs);
    // Read on activation and render: while it answers true nothing happens.
    void setClosingFlag(std::function<bool()> closing) { m_closing = std::move(closing); }

    const editors::EditorProfile &profile() const { return m_profile; }
    editors::EditorState &state() { return m_state; }
    layers::LayerList &layerList() { return m_layers; }
    // The sample as last rendered (decoded picture with the layers), RGB32.
    const QImage &sampleFrame() const { return m_sample; }
    // The clean decoded picture at the cursor.
    const QImage &decodedFrame() const { return m_decoded; }
    // The layer at currentLayer when it is of the editor's kind, else null.
    layers::TLayer *currentEditableLayer() const;
    // The layer of the list's selected row when it is of the editor's kind.
    layers::TLayer *selectedEditableLayer() const;

    // ---- shared operations ----
    void activate();
    void renderPreview();
    void showVideoAt(int64_t timeUs);
    void refreshTimeLine();
    void addKey();
    void deleteKey();
    void nextKey();
    void previousKey();
    void toggleZoom();
    void play();
    void pause();
    void stop();
    void playTick();
    void deleteLayer();
    void moveLayerUp();
    void moveLayerDown();
    // Inserts `layer` at the top and selects it (the editors' OK buttons).
    void insertNewLayer(std::unique_ptr<layers::TLayer> layer);

    // Width of the time line for the duration and zoom, pixels.
    int timeLineWidth() const;
    // Offset N of a key time on the axis (x = N + 10).
    int keyOffset(int64_t keyTimeUs) const;

    // ---- controls, by their design names ----
    FrameView *display = nullptr; // TEXT_DISPLAY / IMAGE_DISPLAY / SIGN_DISPLAY
    Knob *JD_Button = nullptr;
    QWidget *JD_WIDTH = nullptr;
    QPushButton *Play_Button = nullptr, *Pause_Button = nullptr, *Stop_Button = nullptr;
    QComboBox *speed_box = nullptr;
    QLabel *Label10 = nullptr, *Label13 = nullptr, *Label12 = nullptr;
    QPushButton *Min_BUTTON = nullptr, *SEC_button = nullptr;
    QPushButton *ADD_KEY = nullptr, *DEL_KEY = nullptr, *PRV_KEY = nullptr, *NEXT_KEY = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    TimeLineView *TimeLine = nullptr;
    QTimer PLAY_Timer, Timer1, Timer2;
    LayerListView *layer_list = nullptr;
    Knob *Opacity_JD = nullptr, *Rotate_JD = nullptr;
    QLabel *Label5 = nullptr, *Label6 = nullptr;
    QSpinBox *ROTATE_X = nullptr;
    QDoubleSpinBox *posXEdit = nullptr, *posYEdit = nullptr; // text_x / text_y ...
    QToolButton *lock_1 = nullptr, *lock_2 = nullptr;
    QToolButton *SpeedButton2 = nullptr, *SpeedButton3 = nullptr, *SpeedButton4 = nullptr;
    QPushButton *closeButton = nullptr; // PlumeButton10 / PlumeButton11

protected:
    // The editor's own part of the selection load (updatingControls is set).
    virtual void loadOwnControls(layers::TLayer &) {}
    // The editor's own part of loading a key selected on the time line
    // (updatingControls is set); `keyIndex` indexes the layer's keys.
    virtual void loadOwnKeyControls(layers::TLayer &, int /*keyIndex*/) {}
    // The editor's own knobs back to rest on activation.
    virtual void resetOwnKnobs() {}
    // Called after the layer list changed rows (insert, delete, move).
    virtual void layersChanged() {}

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    bool closing() const { return m_closing && m_closing(); }
    // Fills the shared controls from a layer's settings or a key.
    void fillSharedControls(double posX, double posY, int opacity, int64_t rotation, int angle);
    void selectionLoad(layers::TLayer &layer);
    void keepCursorVisible();

private:
    enum class TimeLineShape { Default, Split, Hand };

    void buildControls();
    bool decodeAt(int64_t timeUs); // seek + decode with the walk back; keeps the picture
    bool takePicture();
    void positionBarFrom(int64_t positionUs);
    void cursorFromPosition(int64_t positionUs);
    void setCursorX(int x);
    void pauseForDrag();

    void onRowSelected(int row);
    void onRowPressed(int row, int x, int yInRow);
    void onOpacityMoved(int left);
    void onRotateMoved(int left);
    void applyRotation();
    void onPositionEdited();
    void onTimeLinePress(QPoint p, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void onTimeLineMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void onTimeLineRelease();
    void onDisplayPress(QPointF p);
    void onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void onDisplayRelease();
    void onPositionBarMoved(int left);
    void onPositionBarReleased();
    int pickLayerAt(QPointF p) const;

    const editors::EditorProfile &m_profile;
    layers::LayerList &m_layers;
    editors::EditorState &m_state;
    std::unique_ptr<media::SampleDecoder> m_decoder;
    std::function<bool()> m_closing;
    QString m_fileName;
    int64_t m_durationUs = 0;
    QImage m_decoded; // last good decoded picture
    QImage m_sample;  // m_decoded with the layers drawn on it
    bool m_decodeErrorShown = false;
    TimeLineShape m_timeLineShape = TimeLineShape::Default;
    const void *m_draggedKey = nullptr; // record of the key a time-line drag moves
    bool m_moveArrow = false;           // the display shows the move arrow
};
