/*
 * Turns the left edge of a knob into a spacing in pixels and back. A move by the user goes from
 * the knob through the rounding here to the value label and then out as spacingChanged, while
 * show() takes the opposite way. Both directions count from kKnobRest, so their two scales must
 * stay inverse to each other.
 */
#include "editors/TileSpacingKnob.h"
#include "editors/EditorState.h"
#include "editors/Knob.h"

#include "layers/Rounding.h"

#include <QLabel>

TileSpacingKnob::TileSpacingKnob(QWidget *window, int knobTop, int captionLeft, int captionTop,
                                 editors::EditorState &state, std::function<bool()> allowed)
    : QObject(window)
{
    m_knob = new Knob(QSize(13, 13), kKnobRest - 1, 712, window);
    m_knob->setObjectName(QStringLiteral("TITLE_JD"));
    m_knob->move(kKnobRest, knobTop);
    m_knob->setTrackVisible(true);
    m_knob->setLabel(QStringLiteral("Tile spacing"));
    m_knob->setMoveAllowed(std::move(allowed));
    // The state is captured by reference and must outlive the knob.
    connect(m_knob, &Knob::pressed, this, [&state] { state.Dragging = true; });
    connect(m_knob, &Knob::released, this, [&state] { state.Dragging = false; });
    connect(m_knob, &Knob::moved, this, [this](int left) {
        // Left 675 is 36 pixels from rest and gives 50. Left 648 gives exactly 12.5, which rounds
        // to the even 12.
        const int spacing = int(layers::roundHalfEven((left - kKnobRest) * 100.0 / 72.0));
        m_value->setText(valueText(spacing));
        emit spacingChanged(spacing);
    });

    auto *caption = new QLabel(QStringLiteral("Tile spacing"), window);
    caption->move(captionLeft, captionTop);
    caption->adjustSize();
    // The value with its unit under the track's right end, clear of the
    // caption: "100 px" needs more than the room left of the knob.
    m_value = new QLabel(valueText(0), window);
    m_value->setObjectName(QStringLiteral("Label9"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setGeometry(700, captionTop, 42, caption->height());
}

QString TileSpacingKnob::valueText(int spacing) { return QStringLiteral("%1 px").arg(spacing); }

void TileSpacingKnob::show(int spacing)
{
    // Spacing 12 gives 8.64, rounded to 9, so the knob returns to left 648.
    m_knob->setLeft(int(layers::roundHalfEven(spacing * 0.72)) + kKnobRest);
    m_value->setText(valueText(spacing));
}

void TileSpacingKnob::reset() { m_knob->setLeft(kKnobRest); }
