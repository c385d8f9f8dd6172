#include "editors/Knob.h"

#include <QMouseEvent>
#include <QPainter>

Knob::Knob(QSize size, int lowExclusive, int highExclusive, QWidget *parent)
    : QWidget(parent), m_low(lowExclusive), m_high(highExclusive)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
}

void Knob::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void Knob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawPixmap(0, 0, m_picture);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(isEnabled() ? QColor(230, 230, 230) : QColor(160, 160, 160));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QColor(0, 140, 0));
    p.drawLine(QPointF(width() / 2.0, 3), QPointF(width() / 2.0, height() - 3));
}

void Knob::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_held = true;
    m_lastScreenX = qRound(event->globalPosition().x());
    emit pressed();
}

void Knob::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_held || !(event->buttons() & Qt::LeftButton))
        return;
    const int screenX = qRound(event->globalPosition().x());
    const int newLeft = x() + screenX - m_lastScreenX;
    m_lastScreenX = screenX;
    if (newLeft <= m_low || newLeft >= m_high || (m_allowed && !m_allowed()))
        return;
    move(newLeft, y());
    emit moved(newLeft);
}

void Knob::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_held)
        return;
    m_held = false;
    emit released();
}
