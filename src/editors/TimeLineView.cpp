/*
 * Paints the time line from the editor state and the key offsets, and turns mouse events into
 * signals without acting on them. The state is held by reference, so it must outlive the widget,
 * and a change in it shows only after a repaint; setKeys requests one itself. Painting runs from
 * back to front: ruler, margins, cursor, keys.
 */
#include "editors/TimeLineView.h"
#include "editors/EditorState.h"

#include "look/Colours.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

using editors::kTimeLineMargin;

TimeLineView::TimeLineView(const editors::EditorState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    // Without tracking, moves would arrive only while a button is held down.
    setMouseTracking(true);
    setFixedHeight(kHeight);
    // Qt no longer clears the background, so paintEvent has to fill the whole exposed rectangle,
    // even when it draws nothing else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimeLineView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect exposed = event->rect();
    // The ruler on white in the program's greys; keys in the accent.
    p.fillRect(exposed, Qt::white);
    if (m_state.PlayDuration <= 0)
        return;
    const int w = width(), h = height();

    // Ruler: unit k stands at x = 10 + 50 k; only the exposed units are drawn.
    const int firstUnit = std::max(0, (exposed.left() - kTimeLineMargin) / 50 - 1);
    // The spare unit on each side covers labels that reach across their tick: exposed x 200 to 300
    // gives units 2 to 6.
    const int lastUnit = (exposed.right() - kTimeLineMargin) / 50 + 1;
    const QColor comb = look::kLine, dim = look::kMuted, bright = look::kInkSoft;
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int k = firstUnit; k <= lastUnit; ++k) {
        const int c = kTimeLineMargin + 50 * k;
        p.setPen(comb);
        for (int i = 0; i < 10; ++i)
            p.drawLine(c + 5 * i, 0, c + 5 * i, 13);
        p.drawLine(c, 13, c + 50, 13);
        p.setPen(dim);
        p.drawLine(c, 15, c + 50, 15);
        p.setPen(bright);
        p.drawLine(c, 14, c + 50, 14);
        p.setPen(dim);
        p.drawLine(c, kKeyTrackY, c + 50, kKeyTrackY);
        p.drawLine(c, 31, c, 61);
        for (int m : {5, 10, 15, 20, 30, 35, 40, 45})
            p.drawLine(c + m, 41, c + m, 51);
        p.drawLine(c + 25, 36, c + 25, 56);
        p.setPen(bright);
        const QString label = QString::number(k);
        const int tw = p.fontMetrics().horizontalAdvance(label);
        // Label 0 starts at its tick instead of being centred, or the margin fill below would
        // cover its left part.
        const int lx = k == 0 ? c : c - tw / 2;
        p.drawText(QRect(lx, 18, tw + 2, 12), Qt::AlignLeft | Qt::AlignTop, label);
    }

    // Margins.
    p.fillRect(QRect(0, 0, kTimeLineMargin, h), Qt::white);
    // The ruler runs past both axes, so the margins have to be painted after it.
    p.fillRect(QRect(w - kTimeLineMargin, 0, kTimeLineMargin, h), Qt::white);
    p.setPen(dim);
    p.drawLine(kTimeLineMargin, 0, kTimeLineMargin, h);
    p.drawLine(w - kTimeLineMargin - 1, 0, w - kTimeLineMargin - 1, h);

    // Cursor.
    const int cx = m_state.cursorX;
    const QColor cursor(0xdc, 0x4c, 0x4c);
    p.setPen(cursor);
    p.drawLine(cx, m_state.cursorTop, cx, h);
    p.setPen(cursor.darker(130));
    p.setBrush(cursor);
    p.drawPolygon(QPolygon({QPoint(cx, 3), QPoint(cx + 5, 0), QPoint(cx, 13)}));
    p.setBrush(cursor.darker(115));
    p.drawPolygon(QPolygon({QPoint(cx, 3), QPoint(cx - 5, 0), QPoint(cx, 13)}));

    // Keys.
    p.setPen(look::kAccentDark);
    for (int n : m_keys) {
        // Offsets leave out the margin: key 90 stands at x = 100 and turns white when cursorX is
        // 100.
        p.setBrush(n + kTimeLineMargin == cx ? QColor(Qt::white) : look::kAccent);
        // The diamond fills the box that inKeyBox tests, so the two must change together.
        p.drawPolygon(
            QPolygon({QPoint(n + 10, 38), QPoint(n + 18, 46), QPoint(n + 10, 54), QPoint(n + 2, 46)}));
    }
}

void TimeLineView::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(event->position().toPoint(), event->button(), event->modifiers());
}

void TimeLineView::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved(event->position().toPoint(), event->buttons(), event->modifiers());
}

void TimeLineView::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseReleased(event->position().toPoint(), event->button());
}
