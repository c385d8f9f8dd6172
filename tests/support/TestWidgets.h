#pragma once
// Driving the windows' knobs as a hand does, for the window tests.
#include <QPointF>

class QWidget;

namespace testsupport {

// A knob held by the mouse: a press on it, then moves in screen x, then the
// release, with screen positions as the knob handlers read them.
class KnobDrag {
public:
    explicit KnobDrag(QWidget *knob);
    // Moves by `dx` in steps of 5 pixels.
    void moveBy(int dx);
    void release();

private:
    QWidget *m_knob;
    QPointF m_local;
    QPointF m_global;
};

// Press, moves by `dx` in steps of 5 pixels, release.
void dragKnob(QWidget *knob, int dx);

// Press on the grip, one move of the whole distance that brings the knob's
// left edge to `left`, release (the editors' knobs, which know their left).
void dragKnobBy(QWidget *knob, int dx);
template <class K>
void dragKnobTo(K *knob, int left)
{
    dragKnobBy(knob, left - knob->left());
}

} // namespace testsupport
