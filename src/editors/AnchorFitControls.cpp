/*
 * Builds the anchor and fit rows from a combo box and a spin box each, and a button that shows
 * both rows in a popup. The boxes themselves hold the state: load() puts a layer's values into
 * them, and the getters read them back by casting the combo index. A user's change enables or
 * disables the number field and then emits changed(), which carries no values, so a listener calls
 * the getters. Loading stays silent, so an editor can fill the controls without being told of a
 * change.
 */
#include "editors/AnchorFitControls.h"

#include "editors/EditorLabel.h"
#include "layers/FramePlacement.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace editors {

namespace {

QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

AnchorControls::AnchorControls(QWidget *parent) : QWidget(parent)
{
    m_anchorBox = new QComboBox(this);
    m_anchorBox->setObjectName(QStringLiteral("AnchorBox"));
    m_anchorBox->addItem(QStringLiteral("None"));
    // The order is part of the data: anchor() returns the index itself, with "None" as 0, so "Top
    // left" is 1, "Center" 5 and "Bottom right" 9. Moving or inserting a word would change which
    // anchor gets stored.
    const QStringList words{"Top left", "Top",         "Top right", "Left",        "Center",
                            "Right",    "Bottom left", "Bottom",    "Bottom right"};
    for (const QString &w : words)
        m_anchorBox->addItem(w);
    describeControl(m_anchorBox, QStringLiteral("Anchor: the place of the frame the layer keeps on every "
                                                "video; the position then moves it from there"));
    m_marginBox = new QDoubleSpinBox(this);
    m_marginBox->setObjectName(QStringLiteral("MarginBox"));
    m_marginBox->setRange(0, 50);
    m_marginBox->setDecimals(1);
    m_marginBox->setSingleStep(0.5);
    m_marginBox->setSuffix(QStringLiteral(" %"));
    describeControl(m_marginBox, QStringLiteral("Margin from the frame's edges, in percent of its shorter side"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(buddyLabel(QStringLiteral("Anchor:"), m_anchorBox, this));
    row->addWidget(m_anchorBox, 1);
    row->addWidget(buddyLabel(QStringLiteral("Margin:"), m_marginBox, this));
    row->addWidget(m_marginBox);
    m_marginBox->setEnabled(false);
    // activated fires only when the user picks an item, not on setCurrentIndex, so load() needs no
    // blocker for this box and must set the margin's enabled state itself.
    connect(m_anchorBox, &QComboBox::activated, this, [this] {
        m_marginBox->setEnabled(anchor() != 0);
        emit changed();
    });
    // Unlike activated, valueChanged also fires when code calls setValue, which is why load()
    // blocks signals.
    connect(m_marginBox, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!signalsBlocked())
            emit changed();
    });
}

void AnchorControls::load(uint8_t anchor, double margin)
{
    const QSignalBlocker blockThis(this);
    const QSignalBlocker blockBox(m_marginBox);
    m_anchorBox->setCurrentIndex(anchor <= layers::AnchorBottomRight ? anchor : 0);
    // The spin box clamps to 0..50 and keeps one decimal, so a loaded 80 reads back from margin()
    // as 50, and 12.34 as 12.3.
    m_marginBox->setValue(margin);
    m_marginBox->setEnabled(anchor != 0);
}

uint8_t AnchorControls::anchor() const { return uint8_t(m_anchorBox->currentIndex()); }

double AnchorControls::margin() const { return m_marginBox->value(); }

FitControls::FitControls(QWidget *parent) : QWidget(parent)
{
    m_fitBox = new QComboBox(this);
    m_fitBox->setObjectName(QStringLiteral("FitBox"));
    // Items stand in the order of the Fit enum (Off 0, Width 1, ShortSide 2), because load() and
    // fit() cast between the two.
    m_fitBox->addItems({QStringLiteral("Off"), QStringLiteral("Width"), QStringLiteral("Short side")});
    describeControl(m_fitBox, QStringLiteral("Fit: the size follows nothing (Off), the frame's width, or its "
                                             "shorter side, so portrait and square videos get the same share"));
    m_percentBox = new QDoubleSpinBox(this);
    m_percentBox->setObjectName(QStringLiteral("FitPercentBox"));
    m_percentBox->setRange(0.5, 100);
    m_percentBox->setDecimals(1);
    m_percentBox->setSingleStep(0.5);
    m_percentBox->setSuffix(QStringLiteral(" %"));
    describeControl(m_percentBox, QStringLiteral("Height in percent of the frame's shorter side"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(buddyLabel(QStringLiteral("Fit:"), m_fitBox, this));
    row->addWidget(m_fitBox, 1);
    row->addWidget(m_percentBox);
    m_percentBox->setEnabled(false);
    connect(m_fitBox, &QComboBox::activated, this, [this] {
        // The percentage can be edited for "Short side" only; percent() still returns the number
        // in the box under the other modes.
        m_percentBox->setEnabled(fit() == ShortSide);
        emit changed();
    });
    connect(m_percentBox, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!signalsBlocked())
            emit changed();
    });
}

void FitControls::load(Fit fit, double percent)
{
    const QSignalBlocker blockThis(this);
    const QSignalBlocker blockBox(m_percentBox);
    m_fitBox->setCurrentIndex(int(fit));
    // Clamped to 0.5..100, so a stored 0 shows, and reads back, as 0.5.
    m_percentBox->setValue(percent);
    m_percentBox->setEnabled(fit == ShortSide);
}

FitControls::Fit FitControls::fit() const { return Fit(m_fitBox->currentIndex()); }

double FitControls::percent() const { return m_percentBox->value(); }

PlacementButton::PlacementButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("PlacementButton"));
    setText(QStringLiteral("Placement..."));
    setToolTip(QStringLiteral("Anchor, margin and fit: a place and a size that follow each video's shape"));
    setAccessibleName(QStringLiteral("Placement"));
    // Qt::Popup makes the panel a window of its own, though the button remains its parent and
    // deletes it, with the controls inside.
    m_panel = new QFrame(this, Qt::Popup);
    m_panel->setObjectName(QStringLiteral("PlacementPanel"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAccessibleName(QStringLiteral("Placement"));
    m_anchor = new AnchorControls(m_panel);
    m_fit = new FitControls(m_panel);
    auto *note = new QLabel(QStringLiteral("With an anchor, X and Y move the layer from its place."), m_panel);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_anchor);
    column->addWidget(m_fit);
    column->addWidget(note);
    // At least 300 pixels wide; the height comes from the size hint.
    m_panel->resize(m_panel->sizeHint().expandedTo(QSize(300, 0)));
    connect(this, &QToolButton::clicked, this, &PlacementButton::openPanel);
}

PlacementButton::~PlacementButton() = default;

void PlacementButton::openPanel()
{
    // A popup is placed in screen coordinates, so the button's lower left corner is mapped to
    // global first.
    m_panel->move(mapToGlobal(QPoint(0, height())));
    m_panel->show();
    // Focus goes to the anchor list so that the keyboard works in the panel at once.
    m_anchor->anchorBox()->setFocus();
}

} // namespace editors
