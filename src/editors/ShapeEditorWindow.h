#pragma once
// The shape editor ("Shape"): the editor shell plus the four drawing tools
// (polyline with an arrow head or a closed, filled outline; Bezier curve with
// an arrow head; rectangle; ellipse), their style controls, and the mouse on
// the sample display: "Add layer" makes an empty shape layer and turns the
// display into a drawing board; afterwards shapes are picked by their
// outline, moved whole, and reshaped by dragging their points. A keyed shape
// is dragged in the key at the cursor (added there between keys), whose own
// copy of the points the drag moves.
//
// Shape points are whole frame pixels (16.16 fixed point): the display turns
// a mouse point into frame pixels, so a point lands in the output where it
// shows on the display. Main thread.
#include "editors/EditorShell.h"

#include "layers/Layer.h"

class QCheckBox;
class QRadioButton;
class ColorSwatch;

namespace editors {
class AnchorControls;
class FitControls;
class PlacementButton;
}

namespace layers {
class TSignLayer;
}

class ShapeEditorWindow : public EditorShell {
    Q_OBJECT
public:
    // Pointer shapes of the display; each decides what a press does.
    enum class Pointer { Default, Cross, Move, Hand };

    static constexpr int kMaxPoints = 10000; // a longer polyline or curve stops growing
    static constexpr int kHoverHandle = 7;   // pixels, x and y, for showing the hand

    ShapeEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent = nullptr);
    ~ShapeEditorWindow() override;

    // The "Add layer" button: an empty shape layer of the chosen tool on top, and the
    // display in drawing mode.
    void addShapeLayer();
    // Right button or Escape while drawing: ends the shape, or discards it
    // when it has too few points.
    void finishDrawing();

    bool drawingActive() const { return m_drawingActive; }
    Pointer pointer() const { return m_pointer; }
    // The shape layer of the selected row, or null.
    layers::TSignLayer *selectedShapeLayer() const;
    // Handle tolerance on a frame `frameWidth` pixels wide.
    static int handleTolerance(int frameWidth);
    // Whether the drawing hint has been shown in this run of the program.
    static bool drawHintShown();

protected:
    void loadOwnControls(layers::TLayer &layer) override;
    void layersChanged() override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildOwnControls();
    void enableTool();
    void loadStyle(int32_t shapeKind, const layers::TMySign_LAYER &style);
    void markSelection();
    void clearSelection();
    void writeStyle(const std::function<void(layers::TSignLayer &)> &write, bool evenWhileUpdating = false);
    void colourChosen(ColorSwatch *swatch, const QColor &colour);
    void afterTimeLinePress();

    void onDisplayPress(QPointF p, Qt::MouseButton button);
    void onDisplayDoubleClick();
    void onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void onDisplayRelease();
    void placePoint(QPointF p);
    void selectAt(QPointF p);
    void grabHandle(QPointF p);
    void dragTo(QPointF p, Qt::KeyboardModifiers modifiers);
    void showDrawHint();
    void setPointer(Pointer pointer);
    void endConfinement();
    // Anchor and fit (ShapeEditorPlacement.cpp).
    void buildPlacementControls();
    void loadPlacementControls();
    void onAnchorChosen();
    void onFitChosen();
    bool pickable(int index) const;
    // A display point as whole frame pixels, kept on the frame's area.
    QPoint framePixel(QPointF p) const;

    editors::EditorState &m_stateRef;
    layers::TSignLayer *m_drawing = nullptr; // the new shape while it is drawn
    bool m_drawingActive = false;
    Pointer m_pointer = Pointer::Default;

    // Controls; the comments give their objectName.
    QRadioButton *m_lineRadio = nullptr, *m_curveRadio = nullptr;        // "line_radio", "BZ_RADIO"
    QRadioButton *m_rectangleRadio = nullptr, *m_ellipseRadio = nullptr; // "R_RADIO", "CIR_RADIO"
    QCheckBox *m_lineArrowCheck = nullptr;                               // "line_arrow"
    QCheckBox *m_lineCloseCheck = nullptr;                               // "line_close"
    QCheckBox *m_lineFillCheck = nullptr;                                // "line_fill"
    QSpinBox *m_lineArrowSizeBox = nullptr;                              // "line_arrow_size"
    ColorSwatch *m_lineFillSwatch = nullptr;      // "line_color": fill of a closed outline
    QCheckBox *m_curveArrowCheck = nullptr;       // "curve_arrow"
    QSpinBox *m_curveArrowSizeBox = nullptr;      // "curve_arrow_size"
    QCheckBox *m_rectangleFillCheck = nullptr;    // "R_FILL"
    QCheckBox *m_ellipseFillCheck = nullptr;      // "CIR_FILL"
    ColorSwatch *m_rectangleFillSwatch = nullptr; // "R_FILLCOLOR"
    ColorSwatch *m_ellipseFillSwatch = nullptr;   // "CIR_FILLCOLOR"
    ColorSwatch *m_penSwatch = nullptr;           // "DRAW_COLOR"
    QSpinBox *m_penWidthBox = nullptr;            // "LINE_WIDTH"
    QPushButton *m_okButton = nullptr;            // the profile's okButtonName: a new layer
    editors::PlacementButton *m_placementButton = nullptr; // "PlacementButton": opens the two below
    editors::AnchorControls *m_anchorControls = nullptr;   // "AnchorBox", "MarginBox"
    editors::FitControls *m_fitControls = nullptr;         // "FitBox", "FitPercentBox"
};
