/*
 * Plays mouse gestures on a widget by sending press, move and release events straight to it,
 * without the window system. One kind of drag changes only the screen position, in small steps;
 * the other makes a single move in both coordinates.
 */
#include "TestWidgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

namespace testsupport {

namespace {

void send(QWidget *w, QEvent::Type type, QPointF local, QPointF global, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, global, button, buttons, {});
    QApplication::sendEvent(w, &event);
}

} // namespace

KnobDrag::KnobDrag(QWidget *knob) : m_knob(knob), m_local(3, 3), m_global(knob->mapToGlobal(m_local))
{
    send(m_knob, QEvent::MouseButtonPress, m_local, m_global, Qt::LeftButton, Qt::LeftButton);
}

void KnobDrag::moveBy(int dx)
{
    for (int moved = 0; moved != dx;) {
        // The last step takes the remainder: 12 becomes 5, 5, 2 and -7 becomes -5, -2. A distance
        // of 0 sends no move.
        const int next = std::abs(dx - moved) < 5 ? dx - moved : (dx > 0 ? 5 : -5);
        moved += next;
        m_global += QPointF(next, 0);
        send(m_knob, QEvent::MouseMove, m_local, m_global, Qt::NoButton, Qt::LeftButton);
    }
}

void KnobDrag::release()
{
    send(m_knob, QEvent::MouseButtonRelease, m_local, m_global, Qt::LeftButton, Qt::NoButton);
}

void dragKnob(QWidget *knob, int dx)
{
    KnobDrag drag(knob);
    drag.moveBy(dx);
    drag.release();
}

void dragKnobBy(QWidget *knob, int dx)
{
    const QPointF grip(6, 6);
    send(knob, QEvent::MouseButtonPress, grip, knob->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton);
    const QPointF to = grip + QPointF(dx, 0);
    send(knob, QEvent::MouseMove, to, knob->mapToGlobal(to), Qt::NoButton, Qt::LeftButton);
    // The grip is mapped to the screen afresh, so the release lands on the knob wherever the move
    // has left it.
    send(knob, QEvent::MouseButtonRelease, grip, knob->mapToGlobal(grip), Qt::LeftButton, Qt::NoButton);
}

} // namespace testsupport
