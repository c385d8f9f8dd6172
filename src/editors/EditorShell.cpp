/*
 * Runs the shared part of an editor window: it builds the controls, loads the picked layer into
 * them and writes their changes back into the live layer. An edit goes from a control to its
 * handler, which adds a key at the cursor if the layer is keyed, writes the settings and the
 * current key, and renders again. The other way, a row, key or cursor change fills the controls
 * while updatingControls is set, so that the fill is not taken for an edit. currentLayer, Dragging
 * and that flag live in the EditorState passed in.
 */
#include "editors/EditorShell.h"
#include "look/Colours.h"
#include "look/Look.h"
#include "editors/EditorLabel.h"
#include "editors/EditorMessages.h"
#include "editors/FrameView.h"
#include "editors/Knob.h"
#include "editors/LayerAccess.h"
#include "editors/LayerListView.h"
#include "editors/TimeLineController.h"
#include "editors/TimeLineView.h"

#include "layers/LayerList.h"
#include "layers/Rounding.h"
#include "layers/ShapeGeometry.h"

#include <QDoubleSpinBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

using namespace editors;
using layers::TLayer;

namespace {

// Nearest integer, halves to the even neighbour.
int64_t rnd(double v) { return layers::roundHalfEven(v); }

// The scale of both knobs runs from 551 to 711, 160 pixels, with one spare pixel at either end.
// The factors 1.59375 (255 / 160) and 2.25 (360 / 160) further down depend on this length.
constexpr int kKnobLow = 550, kKnobHigh = 712, kKnobRest = 551;

// A padlock drawn for the freeze toggle, open or shut, sharp at 100 % and
// 200 % (no font on the machine need have a padlock sign).
QIcon padlockIcon(bool shut)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        // With the ratio set, the painter works in 16 x 16 logical units at both scales, so one
        // set of coordinates serves both pixmaps.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0x37, 0x41, 0x51);
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        // The shackle: shut into the body, or open and lifted to the right.
        QPainterPath shackle;
        // Shut, the shackle spans x 5 to 11, centred over the body; open, it spans 8 to 14 and
        // sits 1.5 higher.
        const double left = shut ? 5.0 : 8.0, lift = shut ? 0.0 : 1.5;
        shackle.moveTo(left, 8 - lift);
        shackle.lineTo(left, 5.5 - lift);
        // Starts at the left end and sweeps clockwise over the top to the right end. The box's
        // middle, 5.5 - lift, is where the left leg stopped, so the line has no kink.
        shackle.arcTo(QRectF(left, 2 - lift, 6, 7), 180, -180);
        shackle.lineTo(left + 6, shut ? 8 : 6 - lift);
        p.drawPath(shackle);
        // The body comes last and covers the ends of the shut shackle, which reach y = 8 while the
        // body begins at 7.5.
        p.setPen(Qt::NoPen);
        p.setBrush(shut ? QColor(0x25, 0x63, 0xeb) : ink);
        p.drawRoundedRect(QRectF(3.5, 7.5, 9, 7), 1.5, 1.5);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QString EditorShell::opacityText(int opacity)
{
    // An opacity of 128 gives 50.2 and reads "50 %".
    return QStringLiteral("%1 %").arg(rnd(opacity * 100.0 / 255.0));
}

QString EditorShell::angleText(int angle) { return QStringLiteral("%1\u00B0").arg(angle); }

EditorShell::EditorShell(const EditorProfile &profile, layers::LayerList &layers, EditorState &state,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_profile(profile),
      m_layers(layers), m_state(state)
{
    setWindowTitle(QString::fromLatin1(profile.caption));
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);
    look::apply(this);
    buildControls();
}

// Defined here because the header only forward-declares TimeLineController, and deleting it
// through the unique_ptr needs the full type.
EditorShell::~EditorShell() = default;

void EditorShell::setVideo(const QString &fileName, int64_t durationUs)
{
    m_timeLine->setVideo(fileName, durationUs);
}

const QImage &EditorShell::decodedFrame() const { return m_timeLine->decodedFrame(); }

// ---------------------------------------------------------------- controls

void EditorShell::buildControls()
{
    m_display = new FrameView(this);
    m_display->setObjectName(QString::fromLatin1(m_profile.displayName));
    m_display->setGeometry(m_profile.displayPlace);
    connect(m_display, &FrameView::mousePressed, this,
            [this](QPointF p, Qt::MouseButton, Qt::KeyboardModifiers) { onDisplayPress(p); });
    connect(m_display, &FrameView::mouseMoved, this, &EditorShell::onDisplayMove);
    connect(m_display, &FrameView::mouseReleased, this,
            [this](QPointF, Qt::MouseButton) { onDisplayRelease(); });

    // The playback and time-line controls come next, in the window's order.
    m_timeLine = std::make_unique<TimeLineController>(
        m_profile, m_layers, m_state, [this] { return closing(); }, this);
    connect(m_timeLine.get(), &TimeLineController::sampleChanged, this, &EditorShell::onSampleChanged);
    connect(m_timeLine.get(), &TimeLineController::keyLoaded, this, &EditorShell::loadKey);
    connect(m_timeLine.get(), &TimeLineController::cursorPlaced, this, &EditorShell::onCursorPlaced);
    connect(m_timeLine.get(), &TimeLineController::videoUnusable, this, [this] {
        showTips(this, QStringLiteral("Open File Error!"));
        close();
    });

    buildLayerControls();
}

void EditorShell::buildLayerControls()
{
    // Layer list, sliders, edits.
    m_layerList = new LayerListView(m_layers, m_profile.kind, this);
    m_layerList->setObjectName(QStringLiteral("layer_list"));
    m_layerList->setAccessibleName(QStringLiteral("Layers"));
    m_layerList->setGeometry(m_profile.layerListPlace);
    m_layerList->hide();
    connect(m_layerList, &LayerListView::rowSelected, this, &EditorShell::onRowSelected);
    connect(m_layerList, &LayerListView::rowPressed, this, &EditorShell::onRowPressed);

    // Handed to both knobs: without a row there is no layer to take a value. The count is read
    // when the function is called, not now, when the list may still be empty.
    auto knobAllowed = [this] { return m_layerList->rowCount() > 0; };
    m_opacityKnob = new Knob(QSize(13, 13), kKnobLow, kKnobHigh, this);
    m_opacityKnob->setObjectName(QStringLiteral("Opacity_JD"));
    m_opacityKnob->move(kKnobRest, m_profile.opacityKnobY);
    m_opacityKnob->setMoveAllowed(knobAllowed);
    m_rotateKnob = new Knob(QSize(13, 13), kKnobLow, kKnobHigh, this);
    m_rotateKnob->setObjectName(QStringLiteral("Rotate_JD"));
    m_rotateKnob->move(kKnobRest, m_profile.rotateKnobY);
    m_rotateKnob->setMoveAllowed(knobAllowed);
    // Both knobs share the Dragging flag with a drag on the display, so it tells that something is
    // held, not what.
    for (Knob *k : {m_opacityKnob, m_rotateKnob}) {
        connect(k, &Knob::pressed, this, [this] { m_state.Dragging = true; });
        connect(k, &Knob::released, this, [this] { m_state.Dragging = false; });
    }
    connect(m_opacityKnob, &Knob::moved, this, &EditorShell::onOpacityMoved);
    connect(m_rotateKnob, &Knob::moved, this, &EditorShell::onRotateMoved);
    m_opacityKnob->setTrackVisible(true);
    m_opacityKnob->setLabel(QStringLiteral("Opacity"));
    m_rotateKnob->setTrackVisible(true);
    m_rotateKnob->setLabel(QStringLiteral("Rotate"));
    makeLabel(this, QStringLiteral("Opacity:"), {497, m_profile.opacityKnobY - 1}, look::kInk);
    makeLabel(this, QStringLiteral("Rotate:"), {497, m_profile.rotateKnobY - 1}, look::kInk);
    // The values beside the knobs carry their units.
    m_opacityLabel = makeLabel(this, opacityText(255), {725, m_profile.opacityKnobY - 1}, look::kInk);
    m_opacityLabel->setObjectName(QStringLiteral("Label5"));
    m_opacityLabel->setFixedWidth(40);
    m_angleLabel = makeLabel(this, angleText(0), {725, m_profile.rotateKnobY - 1}, look::kInk);
    m_angleLabel->setObjectName(QStringLiteral("Label6"));
    // makeLabel sized the label to "0°" and a later setText does not resize it; the fixed width
    // leaves room for "360°".
    m_angleLabel->setFixedWidth(40);

    m_turnsBox = new QSpinBox(this);
    m_turnsBox->setObjectName(QStringLiteral("ROTATE_X"));
    m_turnsBox->setRange(1, 10000);
    m_turnsBox->setValue(1);
    m_turnsBox->move(m_profile.turnsPlace);
    m_turnsBox->resize(60, 20);
    // Subtracting (40, -2) moves the label 40 pixels left and 2 down: a box at (679, 169) gets its
    // label at (639, 171).
    makeLabel(this, QStringLiteral("Turns:"), m_profile.turnsPlace - QPoint(40, -2), look::kInk);
    m_turnsBox->setAccessibleName(QStringLiteral("Turns"));
    // Filling the box from a layer or key fires this signal too. Without the test, the load would
    // write a rotation worked out from the knob back into the layer.
    connect(m_turnsBox, &QSpinBox::valueChanged, this, [this] {
        if (!m_state.updatingControls)
            applyRotation();
    });

    m_posXEdit = new QDoubleSpinBox(this);
    m_posXEdit->setObjectName(QString::fromLatin1(m_profile.posXName));
    m_posYEdit = new QDoubleSpinBox(this);
    m_posYEdit->setObjectName(QString::fromLatin1(m_profile.posYName));
    for (QDoubleSpinBox *e : {m_posXEdit, m_posYEdit}) {
        e->setRange(-10000, 10000);
        e->setDecimals(2);
        e->resize(70, 20);
        e->setVisible(m_profile.positionEditsVisible);
        connect(e, &QDoubleSpinBox::valueChanged, this, &EditorShell::onPositionEdited);
    }
    m_posXEdit->setValue(10);
    m_posYEdit->setValue(50);
    m_posXEdit->move(m_profile.posXPlace);
    m_posYEdit->move(m_profile.posYPlace);
    if (m_profile.positionEditsVisible) {
        makeLabel(this, QStringLiteral("X:="), m_profile.posXPlace - QPoint(24, -2), look::kInk);
        makeLabel(this, QStringLiteral("Y:="), m_profile.posYPlace - QPoint(24, -2), look::kInk);
        makeLabel(this, QStringLiteral("%"), m_profile.posXPlace + QPoint(74, 2), look::kInk);
        makeLabel(this, QStringLiteral("%"), m_profile.posYPlace + QPoint(74, 2), look::kInk);
    }

    // These buttons show a glyph or an icon instead of words, so the hint serves both as tooltip
    // and as accessible name.
    auto tool = [this](const char *name, const QString &text, QPoint at, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setGeometry(at.x(), at.y(), 22, 22);
        // Tab reaches them; a click leaves the keyboard where it was.
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    // The two toggle buttons lie on the same spot and one of them is visible at a time. The icon
    // shows the present state, not the effect of a click: the shut padlock stands while the others
    // are frozen.
    m_freezeButton = tool("lock_1", QString(), {755, 413}, QStringLiteral("Freeze others"));
    m_thawButton = tool("lock_2", QString(), {755, 413}, QStringLiteral("Thaw others"));
    m_freezeButton->setIcon(padlockIcon(false));
    m_thawButton->setIcon(padlockIcon(true));
    // The state object comes from outside and may already say frozen, so the first visibility is
    // taken from it. The two click handlers then keep the buttons and the flag in step.
    m_thawButton->setVisible(m_state.othersFrozen);
    m_freezeButton->setVisible(!m_state.othersFrozen);
    connect(m_freezeButton, &QToolButton::clicked, this, [this] {
        m_freezeButton->hide();
        m_thawButton->show();
        m_state.othersFrozen = true;
    });
    connect(m_thawButton, &QToolButton::clicked, this, [this] {
        m_thawButton->hide();
        m_freezeButton->show();
        m_state.othersFrozen = false;
    });
    m_deleteLayerButton =
        tool("SpeedButton2", QStringLiteral("\u2716"), {788, 413}, QStringLiteral("Delete"));
    m_layerUpButton = tool("SpeedButton3", QStringLiteral("\u25B2"), {821, 413}, QStringLiteral("Move up"));
    m_layerDownButton =
        tool("SpeedButton4", QStringLiteral("\u25BC"), {854, 413}, QStringLiteral("Move down"));
    connect(m_deleteLayerButton, &QToolButton::clicked, this, &EditorShell::deleteLayer);
    connect(m_layerUpButton, &QToolButton::clicked, this, &EditorShell::moveLayerUp);
    connect(m_layerDownButton, &QToolButton::clicked, this, &EditorShell::moveLayerDown);

    // The same Close in every editor, under the name its profile gives.
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QString::fromLatin1(m_profile.closeButtonName));
    m_closeButton->setGeometry(799, 556, 67, 22);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void EditorShell::paintEvent(QPaintEvent *)
{
    // The main window's layout language: a white header band over the
    // panel, the picture on the dark screen, the player row on the panel
    // with a slim grey track, a white footer band under the time line.
    QPainter p(this);
    // Later fills lie over earlier ones, so the panel colour must come first. The plain numbers
    // hold because the window's size is fixed.
    p.fillRect(rect(), look::kPanel);
    p.fillRect(QRect(0, 0, kClientWidth, 24), look::kHeader);
    p.fillRect(QRect(0, 23, kClientWidth, 1), look::kLine);
    p.fillRect(QRect(0, 550, kClientWidth, 35), look::kBottomBar);
    p.fillRect(QRect(0, 550, kClientWidth, 1), look::kLine);
    p.fillRect(QRect(0, 469, kClientWidth, 1), look::kLine);
    QFont caption(QString::fromLatin1(look::kFontFamily));
    caption.setPixelSize(12);
    caption.setBold(true);
    p.setFont(caption);
    p.setPen(look::kInk);
    p.drawText(QRect(10, 0, 300, 23), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Preview"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look::kTrack);
    p.drawRoundedRect(QRectF(26, 400, 446, 4), 2, 2);
}

// -------------------------------------------------------------- activation

void EditorShell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Enter in an edit must not press a button of the window.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // A spontaneous show comes from the window system, such as restoring a minimised window. It
    // must not activate, which would reset the controls and open the video again; hideEvent draws
    // the same line before closing the video.
    if (!event->spontaneous())
        activate();
}

void EditorShell::closeEvent(QCloseEvent *event)
{
    // Playback is held before the base class handles the close.
    m_timeLine->holdPlayback();
    QDialog::closeEvent(event);
}

void EditorShell::hideEvent(QHideEvent *event)
{
    // The decoders hold pictures of the video's size, a few of them for
    // jumps on the time line; the next showing opens the video again.
    if (!event->spontaneous())
        m_timeLine->closeVideo();
    QDialog::hideEvent(event);
}

// Puts the window in its starting state, in an order that matters: controls to rest, then the
// video, then the list and its selection, then the first full render. While the program closes it
// does nothing.
void EditorShell::activate()
{
    if (closing())
        return;
    // The resets below change spin boxes whose signals lead to edit handlers; the flag keeps the
    // resting values out of the layer.
    m_state.updatingControls = true;
    m_timeLine->resetControls();
    // The right end of the scale: (711 - 551) * 1.59375 = 255, full opacity.
    m_opacityKnob->setLeft(711);
    m_rotateKnob->setLeft(kKnobRest);
    m_opacityLabel->setText(opacityText(255)); // the knob stands at the right end
    m_angleLabel->setText(angleText(0));
    m_turnsBox->setValue(1);
    resetOwnKnobs();
    m_state.updatingControls = false;
    if (!m_timeLine->openVideo()) {
        // Nothing of an earlier video stays on show under "Open File Error!":
        // neither its picture nor the keys of its layer.
        m_display->setImage({});
        // An empty sample also stops onDisplayMove, which needs the picture's width and height to
        // divide by.
        m_sample = QImage();
        if (auto *keys = findChild<TimeLineView *>(QStringLiteral("TimeLine")))
            keys->setKeys({});
        return;
    }

    m_layerList->refresh();
    if (!m_layers.empty()) {
        m_layerList->show();
        m_state.currentLayer = m_layers.size() - 1;
        m_layerList->setFocus();
        m_layerList->selectRow(0);
    } else {
        m_layerList->hide();
        // Set by hand, since onRowSelected ignores negative rows and would leave the old index
        // standing.
        m_state.currentLayer = -1;
        m_layerList->selectRow(-1);
    }
    renderPreview();
}

// ------------------------------------------------------------- the sample

void EditorShell::renderPreview()
{
    if (m_profile.closingGuard && closing())
        return;
    if (decodedFrame().isNull())
        return;
    m_sample = decodedFrame();
    // The assignment shares its pixels with the decoded frame. Detaching gives the sample its own
    // copy before the layers are drawn, so the decoded frame stays clean for the next render.
    m_sample.detach();
    m_layers.render(m_sample, false, m_state.cursorTimeUs());
    m_display->setImage(m_sample);
}

TLayer *EditorShell::currentEditableLayer() const
{
    // currentLayer is -1 when no layer is picked; the null test relies on at() giving null for
    // that.
    TLayer *layer = m_layers.at(m_state.currentLayer);
    return layer && layer->Kind == m_profile.kind ? layer : nullptr;
}

TLayer *EditorShell::selectedEditableLayer() const
{
    // The knobs and the turns box go by the list's selected row, while the position edits and the
    // display go by currentLayer. After a delete the two can differ: the row may hold a layer of
    // another kind while currentLayer is -1, and both lookups then give null.
    TLayer *layer = m_layers.at(m_layerList->selectedRow());
    return layer && layer->Kind == m_profile.kind ? layer : nullptr;
}

// ------------------------------------------------- what the time line says

void EditorShell::onSampleChanged()
{
    // The render must come first: it evaluates the layer's settings at the cursor, and the lines
    // below read those settings.
    renderPreview();
    // A keyed layer takes new values as the cursor moves: the controls show
    // what the sample shows, so the next edit starts from there. Layers
    // without keys keep their values, and nothing is done for them.
    TLayer *layer = currentEditableLayer();
    if (!layer || layer->keyCount() == 0 || m_state.updatingControls)
        return;
    m_state.updatingControls = true;
    const SharedValues v = sharedValuesOf(*layer);
    fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
    loadOwnAnimatedControls(*layer);
    m_state.updatingControls = false;
}

void EditorShell::keyAtCursorForEdit(TLayer &layer)
{
    if (layer.keyCount() == 0)
        return;
    // visitKeyed hands over the layer in its concrete type, so this one body serves the different
    // key records. The result tells whether a key was added.
    const bool added = visitKeyed(layer, [&](auto &keyed) {
        if (currentKey(keyed))
            return false;
        // Settings hold the values evaluated at the cursor by the last render.
        keyed.Settings.KeyTime = m_state.cursorTimeUs();
        layer.AddKey(); // through the layer: a shape keeps its points unturned
        // Sorting may change the new key's index but not its address, since Keys holds pointers.
        // The key is therefore remembered by address and looked up again afterwards to set
        // KeyIndex; a stale index would send the coming edit to another key.
        const auto *newKey = keyed.LastKey;
        keyed.sortKeys();
        for (size_t n = 0; n < keyed.Keys.size(); ++n)
            if (keyed.Keys[n].get() == newKey)
                keyed.Settings.KeyIndex = int(n);
        return true;
    });
    if (added)
        m_timeLine->refresh(); // the new key shows, current under the cursor
}

// Shows the values stored in the key itself, where onSampleChanged shows those evaluated at the
// cursor. An index outside the layer's keys changes nothing.
void EditorShell::loadKey(int keyIndex)
{
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    visitKeyed(*layer, [&](auto &keyed) {
        if (keyIndex < 0 || keyIndex >= int(keyed.Keys.size()))
            return;
        m_state.updatingControls = true;
        const SharedValues v = sharedValues(*keyed.Keys[size_t(keyIndex)]);
        fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
        loadOwnKeyControls(*layer, keyIndex);
        m_state.updatingControls = false;
    });
}

void EditorShell::onCursorPlaced()
{
    if (!m_profile.repaintListOnTimeLinePress)
        return;
    m_layerList->update();
    // The press may have left a key, so the controls are filled again from the layer's settings.
    if (TLayer *layer = currentEditableLayer())
        selectionLoad(*layer);
}

// -------------------------------------------------------------- layer list

void EditorShell::fillSharedControls(double posX, double posY, int opacity, int64_t rotation, int angle)
{
    m_posXEdit->setValue(posX);
    m_posYEdit->setValue(posY);
    // The inverse of onOpacityMoved: 255 lands on 711, and 128 gives 80.3, so 631. With 160 steps
    // for 255 values the knob is coarser than the layer, which is why the label is set from the
    // value and not from the knob.
    m_opacityKnob->setLeft(int(rnd(opacity * 160.0 / 255.0)) + kKnobRest);
    m_opacityLabel->setText(opacityText(opacity));
    // 90 degrees gives 40 and puts the knob at 591; applyRotation turns that back into 40 * 2.25 =
    // 90.
    m_rotateKnob->setLeft(int(rnd(angle * 160.0 / 360.0)) + kKnobRest);
    m_angleLabel->setText(angleText(angle));
    // The turns are the whole quotient: rotation 720 at angle 90 shows 8. Angle 0 is caught before
    // the division and shows 1, and the clamp keeps the result in the range of the box.
    m_turnsBox->setValue(angle == 0
                             ? 1
                             : int(std::clamp<int64_t>(rotation / angle, 1, 10000)));
}

void EditorShell::selectionLoad(TLayer &layer)
{
    // The earlier value is put back instead of false, so a call made during another load does not
    // end that load's protection.
    const bool was = m_state.updatingControls;
    m_state.updatingControls = true;
    const SharedValues v = sharedValuesOf(layer);
    fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
    loadOwnControls(layer);
    m_state.updatingControls = was;
}

void EditorShell::onRowSelected(int row)
{
    if (row < 0)
        return;
    // Must be set before the lookup below, which reads it. A layer of another kind still becomes
    // current, but its values are not loaded.
    m_state.currentLayer = row;
    if (TLayer *layer = currentEditableLayer())
        selectionLoad(*layer);
    m_timeLine->refresh();
}

void EditorShell::onRowPressed(int row, int x, int yInRow)
{
    TLayer *layer = m_layers.at(row);
    if (!layer)
        return;
    // The eye works on a layer of whatever kind, including those this editor cannot edit, because
    // the sample draws them too.
    if (LayerListView::onEye(x, yInRow))
        layer->Visible = layer->Visible ? 0 : 1;
    m_layerList->update();
    renderPreview();
}

// Takes over the layer. The list must be refreshed before row 0 is selected, as the row has to
// exist by then; row 0 is the top of the stack.
void EditorShell::insertNewLayer(std::unique_ptr<TLayer> layer)
{
    m_layers.insertTop(std::move(layer));
    m_state.currentLayer = 0;
    m_layerList->refresh();
    m_layerList->show();
    m_layerList->setFocus();
    m_layerList->selectRow(0);
    layersChanged();
    m_timeLine->refresh();
    renderPreview();
}

void EditorShell::deleteLayer()
{
    const int row = m_state.currentLayer;
    if (row < 0 || row >= m_layers.size())
        return;
    m_layers.remove(row);
    // The layer that moves into the gap becomes current. Of three layers, deleting row 0 keeps 0,
    // deleting row 2 gives 1; deleting the sole layer gives -1.
    int current = row;
    if (current >= m_layers.size())
        current -= 1;
    m_layerList->refresh();
    m_layerList->selectRow(current);
    // Set after selectRow, because onRowSelected writes currentLayer as well and the values chosen
    // here must win: -1 when the row now holds no layer of this editor's kind, which also makes a
    // second click on delete do nothing.
    m_state.currentLayer = current;
    if (TLayer *layer = m_layers.at(current); !layer || layer->Kind != m_profile.kind)
        m_state.currentLayer = -1;
    if (m_layers.empty())
        m_layerList->hide();
    layersChanged();
    m_timeLine->refresh();
    renderPreview();
}

void EditorShell::moveLayerUp()
{
    const int row = m_state.currentLayer;
    // Row 0 is already on top, and -1 means nothing is picked; the same test turns both away.
    if (row <= 0 || row >= m_layers.size())
        return;
    m_layers.move(row, row - 1);
    // The selection follows the moved layer; onRowSelected is where currentLayer takes the new
    // row.
    m_layerList->selectRow(row - 1);
    layersChanged();
    renderPreview();
}

void EditorShell::moveLayerDown()
{
    const int row = m_state.currentLayer;
    // The last row cannot go lower, and an empty list is caught here as well.
    if (row < 0 || row >= m_layers.size() - 1)
        return;
    m_layers.move(row, row + 1);
    m_layerList->selectRow(row + 1);
    layersChanged();
    renderPreview();
}

// ---------------------------------------------------------------- sliders

void EditorShell::onOpacityMoved(int left)
{
    TLayer *layer = selectedEditableLayer();
    if (!layer)
        return;
    // Knob position 631 gives 80 * 1.59375 = 127.5, rounded to the even 128. The clamp absorbs the
    // spare pixels: 550 would give -2 and 712 would give 257.
    const int opacity = int(std::clamp<int64_t>(rnd((left - kKnobRest) * 1.59375), 0, 255));
    m_opacityLabel->setText(opacityText(opacity));
    // Any missing key is added before the write, so it starts from the values on show and
    // currentKey below finds it.
    keyAtCursorForEdit(*layer);
    visitKeyed(*layer, [&](auto &keyed) {
        // Settings and key are both written: a keyed layer's settings are evaluated anew for the
        // cursor, so a change made in them alone would be lost. The cast follows the field's own
        // type, which may differ between records.
        keyed.Settings.Opacity = decltype(keyed.Settings.Opacity)(opacity);
        if (auto *key = currentKey(keyed))
            key->Opacity = decltype(key->Opacity)(opacity);
    });
    renderPreview();
}

// The position is ignored because applyRotation also serves the turns box and reads the knob
// itself.
void EditorShell::onRotateMoved(int) { applyRotation(); }

void EditorShell::applyRotation()
{
    TLayer *layer = selectedEditableLayer();
    if (!layer)
        return;
    const int left = m_rotateKnob->left();
    // Angle is what the knob shows and Rotation is that angle times the turns: at 631 with 3
    // turns, 180 and 540. The product is rounded once at the end, so a fraction of a degree is
    // multiplied too and not dropped beforehand.
    const int64_t rotation = rnd((left - kKnobRest) * 2.25 * m_turnsBox->value());
    const int angle = int(rnd((left - kKnobRest) * 2.25));
    m_angleLabel->setText(angleText(angle));
    keyAtCursorForEdit(*layer);
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.Rotation = rotation;
        keyed.Settings.Angle = angle;
        if (auto *key = currentKey(keyed)) {
            key->Rotation = rotation;
            key->Angle = angle;
        }
    });
    renderPreview();
}

void EditorShell::onPositionEdited()
{
    if (m_state.updatingControls)
        return;
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    const double x = m_posXEdit->value(), y = m_posYEdit->value();
    // A profile without positionEditsWriteKey changes the settings alone and leaves the keys as
    // they are.
    if (m_profile.positionEditsWriteKey)
        keyAtCursorForEdit(*layer);
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.PosX = x;
        keyed.Settings.PosY = y;
        if (m_profile.positionEditsWriteKey)
            if (auto *key = currentKey(keyed)) {
                key->PosX = x;
                key->PosY = y;
            }
    });
    renderPreview();
}

// ------------------------------------------------------------ the display

int EditorShell::pickLayerAt(QPointF p) const
{
    // New layers go in at index 0, the top, so the search runs from the top down and the first hit
    // is the layer seen in front.
    for (int i = 0; i < m_layers.size(); ++i) {
        TLayer *layer = m_layers.at(i);
        if (layer->Kind != m_profile.kind || !layer->Visible)
            continue;
        // While the others are frozen the current layer alone can be hit, even if another one
        // covers it.
        if (m_state.othersFrozen && i != m_state.currentLayer)
            continue;
        const bool hit = visitKeyed(*layer, [&](auto &keyed) {
            using Rec = typename std::decay_t<decltype(keyed)>::Record;
            // Decided at compile time: records without a Tile or Bounds member cannot be picked,
            // and the code using those members is not built for them. A tiled layer is passed over
            // as well.
            if constexpr (hasTile<Rec> && hasBounds<Rec>) {
                if (keyed.Settings.Tile)
                    return false;
                const auto &b = keyed.Settings.Bounds;
                return layers::PointInBox(b.Left, b.Top, b.Right, b.Bottom, std::nearbyint(p.x()),
                                          std::nearbyint(p.y()));
            } else {
                return false;
            }
        });
        if (hit)
            return i;
    }
    return -1;
}

void EditorShell::onDisplayPress(QPointF p)
{
    if (!m_profile.displayMovesLayers)
        return;
    // Set even when the press hits nothing; onDisplayMove tests m_moveArrow too, so a drag from an
    // empty spot moves no layer.
    m_state.Dragging = true;
    const int picked = pickLayerAt(p);
    if (picked >= 0) {
        m_state.currentLayer = picked;
        m_layerList->selectRow(picked);
    }
    m_state.DragLastX = int(rnd(p.x()));
    m_state.DragLastY = int(rnd(p.y()));
}

void EditorShell::onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!m_profile.displayMovesLayers)
        return;
    // The arrow is settled while no button is down and then kept during the drag, so a layer goes
    // on following a pointer that has left its box.
    if (buttons == Qt::NoButton) {
        m_moveArrow = pickLayerAt(p) >= 0;
        m_display->setCursor(m_moveArrow ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    if (!m_state.Dragging || !m_moveArrow || !(buttons & Qt::LeftButton))
        return;
    TLayer *layer = currentEditableLayer();
    if (!layer || m_sample.isNull())
        return;
    const double W = m_sample.width(), H = m_sample.height();
    const int x = int(rnd(p.x())), y = int(rnd(p.y()));
    bool moveX = true, moveY = true;
    // Shift locks the drag to one axis, measured from the first move made with Shift held, not
    // from the press. With the anchor at (100, 100) and the pointer at (130, 110), 10 < 30 moves X
    // alone; a tie goes to Y.
    if (modifiers & Qt::ShiftModifier) {
        if (!m_state.axisAnchorSet) {
            m_state.axisAnchor = p;
            m_state.axisAnchorSet = true;
        }
        const bool alongX =
            std::abs(p.y() - m_state.axisAnchor.y()) < std::abs(p.x() - m_state.axisAnchor.x());
        moveX = alongX;
        moveY = !alongX;
    }
    keyAtCursorForEdit(*layer);
    visitKeyed(*layer, [&](auto &keyed) {
        auto &s = keyed.Settings;
        // Positions are percentages of the picture, so the step is taken in pixels and converted
        // back. At width 640, PosX 50 is pixel 320; moving the pointer from 100 to 110 gives 330,
        // or 51.5625.
        const int64_t px = rnd(s.PosX / 100.0 * W), py = rnd(s.PosY / 100.0 * H);
        if (moveX)
            s.PosX = double(x + px - m_state.DragLastX) / W * 100.0;
        if (moveY)
            s.PosY = double(y + py - m_state.DragLastY) / H * 100.0;
        // The edits round to two decimals; the flag stops that rounded value from replacing the
        // exact one in the layer.
        m_state.updatingControls = true;
        m_posXEdit->setValue(s.PosX);
        m_posYEdit->setValue(s.PosY);
        m_state.updatingControls = false;
        if (auto *key = currentKey(keyed)) {
            key->PosX = s.PosX;
            key->PosY = s.PosY;
        }
    });
    // Both coordinates advance, the locked one too, so movement across a Shift lock is dropped and
    // does not come back as a jump when Shift is let go.
    m_state.DragLastX = x;
    m_state.DragLastY = y;
    renderPreview();
}

void EditorShell::onDisplayRelease()
{
    m_state.Dragging = false;
    // The next Shift drag sets its own anchor; an old one would choose the axis from a point of
    // the previous drag.
    m_state.axisAnchorSet = false;
}
