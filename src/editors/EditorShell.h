#pragma once
// The shell every watermark editor is built on: a fixed 896 x 585 modal
// dialog with the sample display, the layer list, the opacity and rotation
// sliders with the turns multiplier, the position edits, the freeze toggle,
// the delete and reorder buttons, and dragging a layer on the display. The
// sample's time (decoding, playback, the position bar, the time line and the
// keys) is its TimeLineController. An editor window derives from it and adds
// only its own controls (EditorProfile says where the editors differ in the
// shared parts).
//
// The shell edits the live layer list: every change is written into the layer
// at once, there is no cancel. A layer with keys is edited at the cursor: a
// change on a key writes that key, a change between keys (or before the
// first) adds a key there first, so what the controls say is what the
// sample shows and what the next render keeps. The sample is the decoded
// picture of the current video at the time-line cursor with every visible
// layer drawn on it (not Final, so boxes and handles show); a render starts
// again from the clean decoded picture each time. Main thread only.
#include "editors/EditorProfile.h"
#include "editors/EditorState.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class FrameView;
class Knob;
class LayerListView;
class TimeLineController;

namespace layers {
class LayerList;
class TLayer;
} // namespace layers

class EditorShell : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 896;
    static constexpr int kClientHeight = 585;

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
    // The sample's time: playback, position bar, time line and keys.
    TimeLineController &timeLine() { return *m_timeLine; }
    // The sample as last rendered (decoded picture with the layers), RGB32.
    const QImage &sampleFrame() const { return m_sample; }
    // The clean decoded picture at the cursor.
    const QImage &decodedFrame() const;
    // The layer at currentLayer when it is of the editor's kind, else null.
    layers::TLayer *currentEditableLayer() const;
    // The layer of the list's selected row when it is of the editor's kind.
    layers::TLayer *selectedEditableLayer() const;

    // ---- shared operations ----
    void activate();
    // The texts beside the opacity and rotation knobs: "50 %", "90°".
    static QString opacityText(int opacity);
    static QString angleText(int angle);
    void renderPreview();
    void deleteLayer();
    void moveLayerUp();
    void moveLayerDown();
    // Inserts `layer` at the top and selects it (the editors' "Add layer" buttons).
    void insertNewLayer(std::unique_ptr<layers::TLayer> layer);
    // Before an edit of keyed values (position, opacity, rotation, size,
    // shape points): when `layer` has keys and none is the current key at
    // the cursor, adds one there from the values the sample shows and makes
    // it current, so the edit that follows writes it. Nothing without keys.
    void keyAtCursorForEdit(layers::TLayer &layer);

protected:
    // The editor's own part of the selection load (updatingControls is set).
    virtual void loadOwnControls(layers::TLayer &) {}
    // The editor's own part of loading a key selected on the time line
    // (updatingControls is set); `keyIndex` indexes the layer's keys.
    virtual void loadOwnKeyControls(layers::TLayer &, int /*keyIndex*/) {}
    // The editor's own controls for keyed values from the layer's settings as
    // evaluated at the cursor (updatingControls is set).
    virtual void loadOwnAnimatedControls(layers::TLayer &) {}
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

    // Shared controls the editors work with.
    FrameView *m_display = nullptr;       // the profile's displayName
    LayerListView *m_layerList = nullptr; // "layer_list"
    QDoubleSpinBox *m_posXEdit = nullptr; // the profile's posXName
    QDoubleSpinBox *m_posYEdit = nullptr; // the profile's posYName

private:
    void buildControls();
    void buildLayerControls();
    void loadKey(int keyIndex);
    void onCursorPlaced();
    void onSampleChanged();

    void onRowSelected(int row);
    void onRowPressed(int row, int x, int yInRow);
    void onOpacityMoved(int left);
    void onRotateMoved(int left);
    void applyRotation();
    void onPositionEdited();
    void onDisplayPress(QPointF p);
    void onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void onDisplayRelease();
    int pickLayerAt(QPointF p) const;

    const editors::EditorProfile &m_profile;
    layers::LayerList &m_layers;
    editors::EditorState &m_state;
    std::function<bool()> m_closing;
    std::unique_ptr<TimeLineController> m_timeLine;
    QImage m_sample;          // the decoded picture with the layers drawn on it
    bool m_moveArrow = false; // the display shows the move arrow

    Knob *m_opacityKnob = nullptr;              // "Opacity_JD"
    Knob *m_rotateKnob = nullptr;               // "Rotate_JD"
    QLabel *m_opacityLabel = nullptr;           // "Label5": opacity in per cent
    QLabel *m_angleLabel = nullptr;             // "Label6": angle in degrees
    QSpinBox *m_turnsBox = nullptr;             // "ROTATE_X"
    QToolButton *m_freezeButton = nullptr;      // "lock_1": freeze the others
    QToolButton *m_thawButton = nullptr;        // "lock_2": the others frozen; a click thaws them
    QToolButton *m_deleteLayerButton = nullptr; // "SpeedButton2"
    QToolButton *m_layerUpButton = nullptr;     // "SpeedButton3"
    QToolButton *m_layerDownButton = nullptr;   // "SpeedButton4"
    QPushButton *m_closeButton = nullptr;       // the profile's closeButtonName
};
