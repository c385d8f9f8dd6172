/*
 * Fills the shape editor with its tool and style controls, draws new shapes on the frame display
 * and edits the picked one by mouse. The style controls serve twice: addShapeLayer reads them for
 * a new shape, and their change signals write to the selected layer, as a rule held back while the
 * shared updatingControls flag is set. A drawing runs from addShapeLayer through placePoint and
 * onDisplayMove to the second corner or finishDrawing, with m_drawing pointing at the unfinished
 * layer in the list. Outside a drawing, hovering sets m_pointer, and the next press and drag act
 * by it.
 */
#include "editors/ShapeEditorWindow.h"
#include "look/Look.h"
#include "editors/ColorSwatch.h"
#include "editors/FrameView.h"
#include "editors/LayerAccess.h"
#include "editors/LayerListView.h"
#include "editors/TimeLineController.h"
#include "editors/TimeLineView.h"

#include "layers/LayerList.h"
#include "layers/Rounding.h"
#include "layers/ShapeGeometry.h"
#include "layers/SignLayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <limits>

using layers::TFixedPoint;
using layers::TSignLayer;

namespace {

int64_t rnd(double v) { return layers::roundHalfEven(v); }

// One whole pixel in the points' fixed-point coordinates, which keep 16 bits for the fraction:
// pixel 3 is stored as 196608.
constexpr int32_t kFixedOne = 65536;
// Percent of the frame, like PosX and PosY in dragTo, so 50 is the middle.
constexpr double kPosStart = 50.0;

// Fixed-point coordinate moved by whole pixels, saturating instead of
// wrapping when a shape is pushed far off the frame again and again.
int32_t shifted(int32_t value, int pixels)
{
    // Summed in 64 bits, because a move of 32768 pixels times 65536 is already too large for
    // int32_t. The clamp below then brings the sum back into range.
    const int64_t v = int64_t(value) + int64_t(pixels) * kFixedOne;
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whole pixels only, so the fraction bits are zero. The product is a plain int, which holds
// coordinates from -32768 to 32767.
TFixedPoint fixedAt(QPoint p) { return {p.x() * kFixedOne, p.y() * kFixedOne}; }

// QColor::fromRgb ignores the alpha of the value it gets, so the colour comes out opaque.
QColor colourOf(layers::TColor c) { return QColor::fromRgb(layers::colorToRgba(c, 255)); }

bool drawHintOnce = false; // the drawing hint shows once per run of the program

} // namespace

// The controls must exist before enableTool, which reads the radio buttons and switches the
// widgets of all four tools.
ShapeEditorWindow::ShapeEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent)
    : EditorShell(editors::shapeEditorProfile(), layers, state, parent), m_stateRef(state)
{
    buildOwnControls();
    enableTool();
}

ShapeEditorWindow::~ShapeEditorWindow() = default;

bool ShapeEditorWindow::drawHintShown() { return drawHintOnce; }

// Half the side of the square around a handle in which grabHandle accepts a press, in frame
// pixels. It grows with the frame: 640 wide gives 2 + 7 = 9, 1920 wide gives 6 + 7 = 13.
int ShapeEditorWindow::handleTolerance(int frameWidth) { return int(rnd(frameWidth / 320.0)) + 7; }

void ShapeEditorWindow::buildOwnControls()
{
    // The window is the parent and so owns the label, as with the widgets of the helpers below.
    // The font goes in before adjustSize, which measures the text with it.
    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        l->setFont(f);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    // The button carries no text of its own; a separate label stands beside it. That is why the
    // callers below also set an accessible name.
    auto radio = [this](const char *name, int x, int y) {
        auto *r = new QRadioButton(this);
        r->setObjectName(QString::fromLatin1(name));
        r->move(x, y);
        r->resize(16, 16);
        return r;
    };
    auto check = [this](const char *name, int x, int y) {
        auto *c = new QCheckBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->move(x, y);
        c->resize(16, 16);
        return c;
    };
    // The range is set before the value, since a QSpinBox starts with 0 to 99 and would cut a
    // larger value. Nothing is connected yet, so the start value writes to no layer.
    auto spin = [this](const char *name, int x, int y, int value) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(1, 1000);
        s->setValue(value);
        s->setGeometry(x, y, 56, 20);
        return s;
    };
    auto swatch = [this](const char *name, QColor colour, int x, int y) {
        auto *s = new ColorSwatch(colour, this);
        s->setObjectName(QString::fromLatin1(name));
        s->setFixedSize(64, 17);
        s->move(x, y);
        return s;
    };

    label(QStringLiteral("Tools and style of a new shape:"), 497, 32);
    m_lineRadio = radio("line_radio", 496, 61);
    m_lineRadio->setAccessibleName(QStringLiteral("Line"));
    label(QStringLiteral("Line"), 514, 62);
    m_lineArrowCheck = check("line_arrow", 544, 64);
    m_lineArrowCheck->setAccessibleName(QStringLiteral("Arrow on the line"));
    label(QStringLiteral("Arrow"), 561, 65);
    m_lineArrowSizeBox = spin("line_arrow_size", 597, 62, 8);
    m_lineArrowSizeBox->setAccessibleName(QStringLiteral("Arrow size of the line"));
    m_lineCloseCheck = check("line_close", 544, 89);
    m_lineCloseCheck->setAccessibleName(QStringLiteral("Closed line"));
    label(QStringLiteral("Closed"), 561, 90);
    m_lineFillCheck = check("line_fill", 600, 109);
    m_lineFillCheck->setAccessibleName(QStringLiteral("Fill the closed line"));
    label(QStringLiteral("Fill"), 578, 110);
    m_lineFillSwatch = swatch("line_color", Qt::yellow, 644, 109);
    m_lineFillSwatch->setAccessibleName(QStringLiteral("Fill colour of the closed line"));

    m_curveRadio = radio("BZ_RADIO", 496, 136);
    m_curveRadio->setAccessibleName(QStringLiteral("Curve"));
    label(QStringLiteral("Curve"), 514, 137);
    m_curveArrowCheck = check("curve_arrow", 544, 144);
    m_curveArrowCheck->setAccessibleName(QStringLiteral("Arrow on the curve"));
    label(QStringLiteral("Arrow"), 561, 145);
    m_curveArrowSizeBox = spin("curve_arrow_size", 597, 142, 8);
    m_curveArrowSizeBox->setAccessibleName(QStringLiteral("Arrow size of the curve"));

    m_rectangleRadio = radio("R_RADIO", 496, 175);
    m_rectangleRadio->setAccessibleName(QStringLiteral("Box"));
    label(QStringLiteral("Box"), 514, 176);
    m_rectangleFillCheck = check("R_FILL", 544, 182);
    m_rectangleFillCheck->setAccessibleName(QStringLiteral("Fill the box"));
    label(QStringLiteral("Fill"), 561, 183);
    m_rectangleFillSwatch = swatch("R_FILLCOLOR", Qt::yellow, 603, 181);
    m_rectangleFillSwatch->setAccessibleName(QStringLiteral("Fill colour of the box"));

    m_ellipseRadio = radio("CIR_RADIO", 496, 213);
    m_ellipseRadio->setAccessibleName(QStringLiteral("Oval"));
    label(QStringLiteral("Oval"), 514, 214);
    m_ellipseFillCheck = check("CIR_FILL", 544, 220);
    m_ellipseFillCheck->setAccessibleName(QStringLiteral("Fill the oval"));
    label(QStringLiteral("Fill"), 561, 221);
    m_ellipseFillSwatch = swatch("CIR_FILLCOLOR", Qt::yellow, 603, 219);
    m_ellipseFillSwatch->setAccessibleName(QStringLiteral("Fill colour of the oval"));

    label(QStringLiteral("Line colour:"), 497, 275);
    m_penSwatch = swatch("DRAW_COLOR", Qt::red, 563, 274);
    label(QStringLiteral("Width:"), 632, 275);
    m_penWidthBox = new QSpinBox(this);
    m_penWidthBox->setObjectName(QStringLiteral("LINE_WIDTH"));
    m_penWidthBox->setRange(1, 1000);
    m_penWidthBox->setValue(2);
    m_penWidthBox->setGeometry(664, 272, 56, 20);

    auto *tools = new QButtonGroup(this);
    for (QRadioButton *r : {m_lineRadio, m_curveRadio, m_rectangleRadio, m_ellipseRadio}) {
        tools->addButton(r);
        // toggled also fires for the button that goes off; reacting to the one going on is enough,
        // as enableTool looks at all four.
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                enableTool();
        });
    }
    // Fires the handler just connected, so this has to come after the widgets of every tool have
    // been made.
    m_lineRadio->setChecked(true);

    // Arrow and Closed exclude each other. Ticking Arrow on a closed line unticks Closed first,
    // whose own handler writes Closed = false to the layer, and then Arrow = true is written here.
    // Unticking leaves the other controls as they are.
    connect(m_lineArrowCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            m_lineCloseCheck->setChecked(false);
            m_lineArrowSizeBox->setEnabled(true);
            m_lineFillCheck->setEnabled(false);
            m_lineFillSwatch->setEnabled(false);
        }
        writeStyle([on](TSignLayer &l) { l.Settings.Arrow = on; });
    });
    // The mirror of the Arrow handler: a closed line has no arrow size to set, but it can be
    // filled, so the fill box and its colour become usable.
    connect(m_lineCloseCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            m_lineArrowCheck->setChecked(false);
            m_lineArrowSizeBox->setEnabled(false);
            m_lineFillCheck->setEnabled(true);
            m_lineFillSwatch->setEnabled(true);
        }
        writeStyle([on](TSignLayer &l) { l.Settings.Closed = on; });
    });
    connect(m_curveArrowCheck, &QCheckBox::toggled, this,
            [this](bool on) { writeStyle([on](TSignLayer &l) { l.Settings.Arrow = on; }); });
    // Both boxes write the same ArrowSize field of the selected layer; enableTool disables the box
    // of the tool that is not chosen.
    for (QSpinBox *size : {m_lineArrowSizeBox, m_curveArrowSizeBox})
        connect(size, &QSpinBox::valueChanged, this,
                [this](int v) { writeStyle([v](TSignLayer &l) { l.Settings.ArrowSize = v; }); });
    // The polyline's fill box writes even while controls are being filled.
    connect(m_lineFillCheck, &QCheckBox::toggled, this,
            [this](bool on) { writeStyle([on](TSignLayer &l) { l.Settings.Filled = on; }, true); });
    for (QCheckBox *fill : {m_rectangleFillCheck, m_ellipseFillCheck})
        connect(fill, &QCheckBox::toggled, this,
                [this](bool on) { writeStyle([on](TSignLayer &l) { l.Settings.Filled = on; }); });
    connect(m_penWidthBox, &QSpinBox::valueChanged, this,
            [this](int v) { writeStyle([v](TSignLayer &l) { l.Settings.LineWidth = v; }); });
    for (ColorSwatch *s : {m_penSwatch, m_lineFillSwatch, m_rectangleFillSwatch, m_ellipseFillSwatch})
        connect(s, &ColorSwatch::colourChosen, this, [this, s](const QColor &c) { colourChosen(s, c); });

    m_okButton = new QPushButton(QStringLiteral("Add layer"), this);
    look::setPrimary(m_okButton);
    m_okButton->setObjectName(QString::fromLatin1(profile().okButtonName));
    m_okButton->setGeometry(647, 409, 64, 29);
    // Reached with the Tab key but not focused by a click, so clicking it leaves the keyboard
    // focus where it was.
    m_okButton->setFocusPolicy(Qt::TabFocus);
    connect(m_okButton, &QPushButton::clicked, this, &ShapeEditorWindow::addShapeLayer);
    buildPlacementControls();

    // The display: drawing, picking and handles instead of the shell's dragging.
    m_display->installEventFilter(this);
    connect(m_display, &FrameView::mousePressed, this,
            [this](QPointF p, Qt::MouseButton button, Qt::KeyboardModifiers) { onDisplayPress(p, button); });
    connect(m_display, &FrameView::mouseMoved, this, &ShapeEditorWindow::onDisplayMove);
    connect(m_display, &FrameView::mouseReleased, this,
            [this](QPointF, Qt::MouseButton) { onDisplayRelease(); });
    // selectAt relies on this connection: choosing a row there also moves the Selected mark.
    connect(m_layerList, &LayerListView::rowSelected, this, [this](int) { markSelection(); });
    // A key picked on the time line (or just added) shows its own style.
    connect(timeLine().view(), &TimeLineView::mousePressed, this, [this] { afterTimeLinePress(); });
    connect(timeLine().addKeyButton(), &QPushButton::clicked, this, [this] { afterTimeLinePress(); });
}

bool ShapeEditorWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A double click ends a polyline or curve; the first click of it has
    // already placed the last point.
    if (watched == m_display && event->type() == QEvent::MouseButtonDblClick && m_drawingActive) {
        // Ends the drawing and swallows the event, so the display does not handle the double click
        // as well. Before the first point m_drawingActive is false and the event passes on as
        // usual.
        onDisplayDoubleClick();
        return true;
    }
    return EditorShell::eventFilter(watched, event);
}

TSignLayer *ShapeEditorWindow::selectedShapeLayer() const
{
    // The cast holds as long as the shell offers this editor nothing but sign layers. A null layer
    // stays null through it, so callers have to test the result.
    return static_cast<TSignLayer *>(selectedEditableLayer());
}

// ------------------------------------------------------------- style

void ShapeEditorWindow::enableTool()
{
    // Works from the radio buttons alone and enables the chosen tool's whole set. For a line that
    // includes both the arrow size and the fill; the Arrow and Closed handlers narrow it when one
    // of them is ticked.
    const bool line = m_lineRadio->isChecked(), curve = m_curveRadio->isChecked();
    const bool box = m_rectangleRadio->isChecked(), oval = m_ellipseRadio->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_lineArrowCheck, m_lineArrowSizeBox, m_lineCloseCheck,
                                                       m_lineFillCheck, m_lineFillSwatch})
        w->setEnabled(line);
    m_curveArrowCheck->setEnabled(curve);
    m_curveArrowSizeBox->setEnabled(curve);
    m_rectangleFillCheck->setEnabled(box);
    m_rectangleFillSwatch->setEnabled(box);
    m_ellipseFillCheck->setEnabled(oval);
    m_ellipseFillSwatch->setEnabled(oval);
}

void ShapeEditorWindow::writeStyle(const std::function<void(TSignLayer &)> &write, bool evenWhileUpdating)
{
    // While controls are being filled from a layer, their change signals end here instead of
    // writing back and rendering once per control. With no layer selected the control simply keeps
    // its value for the next new shape.
    if (m_stateRef.updatingControls && !evenWhileUpdating)
        return;
    TSignLayer *layer = selectedShapeLayer();
    if (!layer)
        return;
    write(*layer);
    renderPreview();
}

void ShapeEditorWindow::colourChosen(ColorSwatch *swatch, const QColor &colour)
{
    if (m_stateRef.updatingControls)
        return;
    TSignLayer *layer = selectedShapeLayer();
    if (!layer)
        return;
    const layers::TColor c = layers::rgbToColor(colour.rgb());
    // The three fill swatches share one field, as a shape has a single fill colour whatever its
    // kind.
    if (swatch == m_penSwatch)
        layer->Settings.DrawColor = c;
    else
        layer->Settings.FillColor = c;
    renderPreview();
}

// Call this with updatingControls set, as afterTimeLinePress does, or each changed control writes
// to the selected layer and renders. The kind comes separately because a key holds settings only;
// it belongs to the layer. An unknown kind loads just the line colour and width.
void ShapeEditorWindow::loadStyle(int32_t shapeKind, const layers::TMySign_LAYER &s)
{
    m_penSwatch->setColour(colourOf(s.DrawColor));
    m_penWidthBox->setValue(s.LineWidth);
    switch (shapeKind) {
    case TSignLayer::ShapePolyline:
        // The radio button goes first: its handler enables the whole line set, which the Arrow and
        // Closed handlers then narrow. Were both flags set in the settings, Closed would win in
        // the controls, being loaded last.
        m_lineRadio->setChecked(true);
        m_lineArrowCheck->setChecked(s.Arrow);
        m_lineArrowSizeBox->setValue(s.ArrowSize);
        m_lineCloseCheck->setChecked(s.Closed);
        m_lineFillCheck->setChecked(s.Filled);
        m_lineFillSwatch->setColour(colourOf(s.FillColor));
        break;
    case TSignLayer::ShapeBezier:
        m_curveRadio->setChecked(true);
        m_curveArrowCheck->setChecked(s.Arrow);
        m_curveArrowSizeBox->setValue(s.ArrowSize);
        break;
    case TSignLayer::ShapeRectangle:
        m_rectangleRadio->setChecked(true);
        m_rectangleFillCheck->setChecked(s.Filled);
        m_rectangleFillSwatch->setColour(colourOf(s.FillColor));
        break;
    case TSignLayer::ShapeEllipse:
        m_ellipseRadio->setChecked(true);
        m_ellipseFillCheck->setChecked(s.Filled);
        m_ellipseFillSwatch->setColour(colourOf(s.FillColor));
        break;
    default:
        break;
    }
}

void ShapeEditorWindow::loadOwnControls(layers::TLayer &layer)
{
    auto &shape = static_cast<TSignLayer &>(layer);
    loadStyle(shape.ShapeKind, shape.Settings);
    loadPlacementControls();
}

void ShapeEditorWindow::afterTimeLinePress()
{
    TSignLayer *layer = static_cast<TSignLayer *>(currentEditableLayer());
    if (!layer)
        return;
    // On a key the controls show the key's settings instead of the layer's own; with no current
    // key they stay as they are. The flag keeps this from being written back.
    if (auto *key = editors::currentKey(*layer)) {
        m_stateRef.updatingControls = true;
        loadStyle(layer->ShapeKind, *key);
        m_stateRef.updatingControls = false;
    }
}

// --------------------------------------------------------- selection

void ShapeEditorWindow::clearSelection()
{
    // Goes through all sign layers rather than just the current one, since currentLayer may have
    // moved on from the marked shape. HandleIndex -1 means no handle is held; dragTo tests for it.
    for (int i = 0; i < layerList().size(); ++i)
        if (layers::TLayer *l = layerList().at(i); l->Kind == layers::TLayer::KindSign) {
            auto *shape = static_cast<TSignLayer *>(l);
            shape->Selected = 0;
            shape->HandleIndex = -1;
        }
}

void ShapeEditorWindow::markSelection()
{
    // Clearing first leaves at most one shape marked. A shape still being drawn gets no mark,
    // which keeps grabHandle and dragTo off it, as both require Selected.
    clearSelection();
    if (TSignLayer *layer = selectedShapeLayer(); layer && !layer->Drawing)
        layer->Selected = 1;
}

void ShapeEditorWindow::layersChanged() { markSelection(); }

bool ShapeEditorWindow::pickable(int index) const
{
    // The const_cast is there to call layerList() from a const method; the layer is only read. The
    // kind test below is what makes the casts to TSignLayer in selectAt and onDisplayMove valid.
    const layers::TLayer *layer = const_cast<ShapeEditorWindow *>(this)->layerList().at(index);
    if (!layer || layer->Kind != layers::TLayer::KindSign || !layer->Visible)
        return false;
    // With the other layers frozen, just the current one can be picked.
    return !m_stateRef.othersFrozen || index == m_stateRef.currentLayer;
}

void ShapeEditorWindow::selectAt(QPointF p)
{
    clearSelection();
    const QPoint f = framePixel(p);
    // Where shapes overlap, the lowest index wins, because the loop stops at the first hit. A
    // click that hits nothing clears the mark but leaves the current row as it was.
    for (int i = 0; i < layerList().size(); ++i) {
        if (!pickable(i))
            continue;
        auto *shape = static_cast<TSignLayer *>(layerList().at(i));
        if (!layers::HitShape(*shape, f.x(), f.y(), decodedFrame().size()))
            continue;
        m_stateRef.currentLayer = i;
        m_layerList->selectRow(i); // marks the row's shape Selected
        shape->Selected = 1;
        break;
    }
    renderPreview();
}

// ------------------------------------------------------------ drawing

QPoint ShapeEditorWindow::framePixel(QPointF p) const
{
    const QPoint f = m_display->framePixelAt(m_display->toView(p));
    const QImage &frame = decodedFrame();
    // Without a frame there is no range to clamp to: the upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (frame.isNull())
        return f;
    // Points outside the picture land on its edge, so on a frame 1920 wide x runs from 0 to 1919.
    return QPoint(std::clamp(f.x(), 0, frame.width() - 1), std::clamp(f.y(), 0, frame.height() - 1));
}

void ShapeEditorWindow::setPointer(Pointer pointer)
{
    // More than a cursor shape: onDisplayPress and dragTo decide by this value what a press or a
    // drag does.
    m_pointer = pointer;
    switch (pointer) {
    case Pointer::Cross:
        m_display->setCursor(Qt::CrossCursor);
        break;
    case Pointer::Move:
        m_display->setCursor(Qt::SizeAllCursor);
        break;
    case Pointer::Hand:
        m_display->setCursor(Qt::PointingHandCursor);
        break;
    default:
        m_display->setCursor(Qt::ArrowCursor);
        break;
    }
}

void ShapeEditorWindow::addShapeLayer()
{
    // m_drawing can hold one unfinished shape, so an earlier one is completed, or dropped if it
    // has too few points, before it is replaced.
    if (m_drawing)
        finishDrawing(); // one shape at a time
    const int32_t kind = m_ellipseRadio->isChecked()     ? TSignLayer::ShapeEllipse
                         : m_rectangleRadio->isChecked() ? TSignLayer::ShapeRectangle
                         : m_curveRadio->isChecked()     ? TSignLayer::ShapeBezier
                                                         : TSignLayer::ShapePolyline;
    auto layer = std::make_unique<TSignLayer>(kind);
    auto &s = layer->Settings;
    s.PosX = s.PosY = kPosStart;
    s.DrawColor = layers::rgbToColor(m_penSwatch->colour().rgb());
    s.LineWidth = m_penWidthBox->value();
    s.Opacity = 255;
    s.Rotation = s.AppliedRotation = 0;
    s.Angle = 0;
    switch (kind) {
    case TSignLayer::ShapePolyline:
        s.Arrow = m_lineArrowCheck->isChecked();
        s.Closed = m_lineCloseCheck->isChecked();
        s.ArrowSize = m_lineArrowSizeBox->value();
        s.Filled = m_lineFillCheck->isChecked();
        s.FillColor = layers::rgbToColor(m_lineFillSwatch->colour().rgb());
        break;
    case TSignLayer::ShapeBezier:
        s.Arrow = m_curveArrowCheck->isChecked();
        s.ArrowSize = m_curveArrowSizeBox->value();
        break;
    case TSignLayer::ShapeRectangle:
        s.Filled = m_rectangleFillCheck->isChecked();
        s.FillColor = layers::rgbToColor(m_rectangleFillSwatch->colour().rgb());
        break;
    default:
        s.Filled = m_ellipseFillCheck->isChecked();
        s.FillColor = layers::rgbToColor(m_ellipseFillSwatch->colour().rgb());
        break;
    }
    clearSelection();
    // Set before the layer goes into the list, so that a markSelection run by the insertion does
    // not mark the unfinished shape.
    layer->Drawing = 1;
    // The plain pointer is taken before the move below hands ownership to the list. It must be
    // cleared when the drawing ends, as placePoint and finishDrawing do.
    m_drawing = layer.get();
    // Stays false until the first point is placed; Escape, double clicks and mouse moves depend on
    // the difference.
    m_drawingActive = false;
    insertNewLayer(std::move(layer));
    // Every mouse event goes to the display until the shape is done.
    m_display->grabMouse();
    setPointer(Pointer::Cross);
    renderPreview();
}

void ShapeEditorWindow::endConfinement()
{
    // Undoes the grabMouse of addShapeLayer. Each way of ending a drawing has to come through
    // here, or the display keeps taking all mouse input.
    m_display->releaseMouse();
    setPointer(Pointer::Default);
}

void ShapeEditorWindow::placePoint(QPointF p)
{
    if (!m_drawing)
        return;
    auto &points = m_drawing->Settings.Points;
    const QPoint f = framePixel(p);
    m_drawingActive = true;
    // The last point is the floating one, so the list must not be empty here. A click fixes that
    // point and adds a new floating one: for a line, a click at A gives A, A and a click at B then
    // gives A, B, B.
    const int h = int(points.size()) - 1;
    points[size_t(h)] = fixedAt(f);
    const bool twoCorners = m_drawing->ShapeKind == TSignLayer::ShapeRectangle
                            || m_drawing->ShapeKind == TSignLayer::ShapeEllipse;
    // A box or oval takes this branch for its first corner (h is 0); on the second click h is 1
    // and the code below ends the shape.
    if (!twoCorners || h < 1) {
        // With the list full no floating point is added, and further clicks and moves change the
        // last point instead.
        if (int(points.size()) < kMaxPoints)
            points.push_back(fixedAt(f)); // the floating point that follows the mouse
        return;
    }
    // The second corner ends a rectangle or an ellipse.
    m_drawingActive = false;
    TSignLayer *done = m_drawing;
    m_drawing = nullptr;
    // Must be cleared before markSelection, which passes over a shape that is still being drawn.
    done->Drawing = 0;
    endConfinement();
    // Both corners are whole frame pixels, so two clicks on the same pixel compare exactly equal.
    // A box with no width but some height is kept.
    if (points[0] == points[1]) {
        // No size at all: nothing to draw, so nothing is kept.
        layerList().remove(layerList().indexOf(done));
        m_layerList->refresh();
        m_stateRef.currentLayer = layerList().empty() ? -1 : 0;
        m_layerList->selectRow(layerList().empty() ? -1 : 0);
        if (layerList().empty())
            m_layerList->hide();
        layersChanged();
        timeLine().refresh();
    } else {
        markSelection();
    }
    renderPreview();
}

void ShapeEditorWindow::finishDrawing()
{
    if (!m_drawing)
        return;
    TSignLayer *done = m_drawing;
    // Cleared up front, so that a nested call during the steps below finds nothing to finish.
    m_drawing = nullptr;
    m_drawingActive = false;
    m_display->setFocus();
    auto &points = done->Settings.Points;
    if (!points.empty())
        points.pop_back(); // the floating point
    done->Drawing = 0;
    endConfinement();
    const int n = int(points.size());
    // Counted without the floating point: a line needs two points, a curve three. A box or oval
    // ended early has just its first corner left, one point, and is dropped.
    const bool kept =
        (done->ShapeKind == TSignLayer::ShapePolyline && n >= 2)
        || (done->ShapeKind == TSignLayer::ShapeBezier && n >= 3)
        || ((done->ShapeKind == TSignLayer::ShapeRectangle || done->ShapeKind == TSignLayer::ShapeEllipse)
            && n >= 2);
    if (!kept) {
        layerList().remove(layerList().indexOf(done));
        m_layerList->refresh();
        if (!layerList().empty()) {
            m_layerList->setFocus();
            m_stateRef.currentLayer = 0;
            m_layerList->selectRow(0);
        } else {
            m_stateRef.currentLayer = -1;
            m_layerList->selectRow(-1);
            m_layerList->hide();
        }
        layersChanged();
        timeLine().refresh();
    } else if (done->ShapeKind == TSignLayer::ShapePolyline || done->ShapeKind == TSignLayer::ShapeBezier) {
        const QImage &frame = decodedFrame();
        if (frame.width() > 0 && frame.height() > 0) {
            // The position is kept in percent of the frame: a smallest x of 480 on a frame 1920
            // wide gives 25. The size test above keeps the division from zero.
            const double x = layers::MinPointX(points, n - 1) / frame.width() * 100.0;
            const double y = layers::MinPointY(points, n - 1) / frame.height() * 100.0;
            m_stateRef.updatingControls = true;
            m_posXEdit->setValue(x);
            m_posYEdit->setValue(y);
            m_stateRef.updatingControls = false;
            // Read back from the boxes rather than taken from x and y, so the layer holds the very
            // value shown, after the box has fitted it to its range and decimals.
            done->Settings.PosX = m_posXEdit->value();
            done->Settings.PosY = m_posYEdit->value();
        }
        markSelection();
    } else {
        markSelection();
    }
    renderPreview();
}

void ShapeEditorWindow::onDisplayDoubleClick() { finishDrawing(); }

void ShapeEditorWindow::showDrawHint()
{
    drawHintOnce = true;
    // Written over the sample as shown; the next render wipes it.
    QImage shown = sampleFrame().copy();
    if (shown.isNull())
        return;
    const QRectF r = m_display->pictureRect();
    // Image pixels per pixel on screen. An image 1280 wide shown 640 wide gives 2, so the 16 pixel
    // font is drawn at 32 and still looks 16 high. An empty picture area falls back to 1.
    const double scale = r.width() > 0 ? shown.width() / r.width() : 1.0;
    QPainter p(&shown);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(std::max(1, int(rnd(16 * scale))));
    p.setFont(f);
    const QString lines[] = {QStringLiteral("1: Left click to start creating a shape."),
                             QStringLiteral("2: Right click to finish.")};
    const QPointF at[] = {QPointF(100, 160), QPointF(100, 180)};
    for (int i = 0; i < 2; ++i) {
        // The places are given in view coordinates and mapped into the image. drawText puts the
        // baseline at its point, hence the extra 12 * scale down; the black copy, one screen pixel
        // right and down, goes first as a shadow under the white.
        const QPointF base = m_display->toPicture(at[i]);
        p.setPen(Qt::black);
        p.drawText(base + QPointF(scale, scale + 12 * scale), lines[i]);
        p.setPen(Qt::white);
        p.drawText(base + QPointF(0, 12 * scale), lines[i]);
    }
    // The painter has to let go of the image before the display gets it.
    p.end();
    m_display->setImage(shown);
}

// -------------------------------------------------------------- mouse

void ShapeEditorWindow::onDisplayPress(QPointF p, Qt::MouseButton button)
{
    // The cross is shown for the whole drawing, and the buttons then have their own meanings. None
    // of them starts a drag.
    if (m_pointer == Pointer::Cross) {
        if (button == Qt::LeftButton)
            placePoint(p);
        else if (button == Qt::RightButton)
            finishDrawing();
        else if (button == Qt::MiddleButton)
            selectAt(p);
        return;
    }
    m_stateRef.Dragging = true;
    const QPoint f = framePixel(p);
    // Kept in frame pixels, as dragTo measures each movement from here.
    m_stateRef.DragLastX = f.x();
    m_stateRef.DragLastY = f.y();
    // The hand was set by the last hover move, so a press trusts what the mouse was over then.
    if (m_pointer == Pointer::Hand)
        grabHandle(p);
    else
        selectAt(p);
}

void ShapeEditorWindow::grabHandle(QPointF p)
{
    auto *layer = static_cast<TSignLayer *>(currentEditableLayer());
    // Handles can be held only on the marked shape and only while it is not rotated; dragTo tests
    // the rotation again.
    if (!layer || !layer->Selected || layer->Settings.Rotation != 0)
        return;
    const int t = handleTolerance(decodedFrame().width());
    // An anchored shape's handles are drawn where the shape is placed.
    const QPointF f = layer->toShapePoint(QPointF(framePixel(p)), decodedFrame().size());
    const std::vector<QPointF> points = layers::toPixels(layer->Settings.Points);
    // The first point within reach wins, so of two handles close together the earlier one is
    // taken, even if the other is nearer.
    for (size_t i = 0; i < points.size(); ++i)
        if (std::abs(f.x() - points[i].x()) <= t && std::abs(f.y() - points[i].y()) <= t) {
            layer->HandleIndex = int(i);
            renderPreview();
            return;
        }
}

void ShapeEditorWindow::onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Between clicks the floating point follows the mouse, with or without a button held.
    if (m_drawingActive && m_drawing) {
        m_drawing->Settings.Points.back() = fixedAt(framePixel(p));
        renderPreview();
        return;
    }
    if (buttons == Qt::NoButton) {
        // The hint is for a drawing that still waits for its first point, and only if that shape
        // is the first in the list and a row is selected.
        if (m_drawing && !drawHintOnce && m_drawing->Settings.Points.size() == 1
            && layerList().at(0) == m_drawing && m_layerList->selectedRow() >= 0)
            showDrawHint();
        if (m_pointer == Pointer::Cross)
            return;
        const QPoint f = framePixel(p);
        Pointer shape = Pointer::Default;
        for (int i = 0; i < layerList().size(); ++i)
            if (pickable(i)
                && layers::HitShape(*static_cast<TSignLayer *>(layerList().at(i)), f.x(), f.y(),
                                    decodedFrame().size())) {
                shape = Pointer::Move;
                break;
            }
        // Tested after the shapes so that a handle overrides the move pointer. The reach here is
        // the constant kHoverHandle, while grabHandle's grows with the frame width.
        if (auto *layer = static_cast<TSignLayer *>(currentEditableLayer()); layer && layer->Selected) {
            const QPointF at = layer->toShapePoint(QPointF(f), decodedFrame().size());
            for (const QPointF &q : layers::toPixels(layer->Settings.Points))
                if (std::abs(at.x() - q.x()) <= kHoverHandle && std::abs(at.y() - q.y()) <= kHoverHandle) {
                    shape = Pointer::Hand;
                    break;
                }
        }
        setPointer(shape);
        return;
    }
    if (m_stateRef.Dragging && (buttons & Qt::LeftButton))
        dragTo(p, modifiers);
}

void ShapeEditorWindow::dragTo(QPointF p, Qt::KeyboardModifiers modifiers)
{
    auto *layer = static_cast<TSignLayer *>(currentEditableLayer());
    const QImage &frame = decodedFrame();
    if (!layer || !layer->Selected || frame.isNull())
        return;
    const QPoint f = framePixel(p);
    int dx = f.x() - m_stateRef.DragLastX, dy = f.y() - m_stateRef.DragLastY;
    const int fullDx = dx, fullDy = dy;
    if (modifiers & Qt::ShiftModifier) {
        // The lock is measured from where Shift first took effect in this drag, not from the last
        // event. With that place at 100, 100 and the mouse at 130, 110, the 10 down is less than
        // the 30 across, so dy becomes 0. Equal distances lock to vertical.
        if (!m_stateRef.axisAnchorSet) {
            m_stateRef.axisAnchor = QPointF(f);
            m_stateRef.axisAnchorSet = true;
        }
        if (std::abs(f.y() - m_stateRef.axisAnchor.y()) < std::abs(f.x() - m_stateRef.axisAnchor.x()))
            dy = 0;
        else
            dx = 0;
    }
    // A keyed shape takes the move in the key at the cursor (added there
    // between keys), since its own points give way to the keys' on the next render.
    const int h = layer->HandleIndex;
    // Worked out before keyAtCursorForEdit, so a drag that holds no valid handle does not add a
    // key.
    const bool handleMoves = m_pointer == Pointer::Hand && layer->Settings.Rotation == 0 && h >= 0
                             && h < int(layer->Settings.Points.size());
    if (m_pointer == Pointer::Move || handleMoves)
        keyAtCursorForEdit(*layer);
    auto &s = layer->Settings;
    // Fetched after the call above, which may just have added the key.
    auto *key = editors::currentKey(*layer);
    if (m_pointer == Pointer::Move) {
        const double W = frame.width(), H = frame.height();
        // The position is taken to whole pixels before the move is added: 25 percent of 1920 is
        // 480, and 10 pixels to the right make 490, stored as about 25.52 percent.
        const int64_t px = rnd(s.PosX / 100.0 * W), py = rnd(s.PosY / 100.0 * H);
        s.PosX = double(px + fullDx) / W * 100.0;
        s.PosY = double(py + fullDy) / H * 100.0;
        // The boxes only follow the layer here; the flag marks their change as not coming from the
        // user.
        m_stateRef.updatingControls = true;
        m_posXEdit->setValue(s.PosX);
        m_posYEdit->setValue(s.PosY);
        m_stateRef.updatingControls = false;
        for (TFixedPoint &q : key ? key->Points : s.Points) {
            q.X = shifted(q.X, dx);
            q.Y = shifted(q.Y, dy);
        }
    } else if (m_pointer == Pointer::Hand) {
        if (!handleMoves)
            return;
        TFixedPoint &q = s.Points[size_t(h)];
        if (layer->Placement.Anchor) {
            // The handle follows the mouse where the anchored shape is drawn;
            // a locked axis keeps its coordinate.
            const QPointF to = layer->toShapePoint(QPointF(f), frame.size());
            const TFixedPoint at = fixedAt(QPoint(int(std::lround(to.x())), int(std::lround(to.y()))));
            if (dx != 0)
                q.X = at.X;
            if (dy != 0)
                q.Y = at.Y;
        } else {
            q.X = shifted(q.X, dx);
            q.Y = shifted(q.Y, dy);
        }
        // The layer's own point has been moved already and is copied into the key, so both agree.
        // The key's list is checked on its own, as it may be shorter.
        if (key && h < int(key->Points.size()))
            key->Points[size_t(h)] = q;
    } else {
        return;
    }
    renderPreview();
    // The next event then brings just the further movement. The early returns above skip this.
    m_stateRef.DragLastX = f.x();
    m_stateRef.DragLastY = f.y();
}

void ShapeEditorWindow::onDisplayRelease()
{
    m_stateRef.Dragging = false;
    // The next drag with Shift picks its own starting place for the lock.
    m_stateRef.axisAnchorSet = false;
}

// ------------------------------------------------------------ window

void ShapeEditorWindow::keyPressEvent(QKeyEvent *event)
{
    // During a drawing Escape is used up here in either case, so the shell's own key handling does
    // not see it.
    if (event->key() == Qt::Key_Escape && m_drawing) {
        // Before the first point Escape does nothing; after it, it finishes.
        if (m_drawingActive)
            finishDrawing();
        event->accept();
        return;
    }
    EditorShell::keyPressEvent(event);
}

void ShapeEditorWindow::hideEvent(QHideEvent *event)
{
    // However the window goes (close button, Escape, the window manager), no
    // half-drawn shape and no selection state stay behind.
    if (m_drawing)
        finishDrawing();
    // Has to follow finishDrawing, which marks the finished shape as selected again.
    clearSelection();
    EditorShell::hideEvent(event);
}
