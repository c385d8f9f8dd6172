#include "editors/Knob.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The groove of a knob, a sibling drawn under it.
class KnobTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(150, 150, 150));
        p.setBrush(isEnabled() ? QColor(205, 205, 205) : QColor(225, 225, 225));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
};

} // namespace

Knob::Knob(QSize size, int lowExclusive, int highExclusive, QWidget *parent)
    : QWidget(parent), m_low(lowExclusive), m_high(highExclusive)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void Knob::setTrackVisible(bool visible)
{
    if (visible && !m_track && parentWidget()) {
        m_track = new KnobTrack(parentWidget());
        m_track->setObjectName(objectName() + QStringLiteral("_track"));
        m_track->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeTrack();
        m_track->stackUnder(this);
    }
    if (m_track)
        m_track->setVisible(visible);
}

void Knob::placeTrack()
{
    if (!m_track)
        return;
    // From the lowest to the highest place the knob's body can take.
    const int from = m_low + 1, to = m_high - 1 + width();
    m_track->setGeometry(from, y() + height() / 2 - 2, to - from, 5);
    m_track->setEnabled(isEnabled());
}

void Knob::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeTrack();
}

void Knob::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && m_track)
        m_track->setEnabled(isEnabled());
}

void Knob::setLabel(const QString &label)
{
    setToolTip(label);
    setAccessibleName(label);
}

void Knob::step(int pixels)
{
    emit pressed();
    const int newLeft = x() + pixels;
    if (newLeft > m_low && newLeft < m_high && (!m_allowed || m_allowed())) {
        move(newLeft, y());
        emit moved(newLeft);
    }
    emit released();
}

void Knob::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        step(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        step(1);
        break;
    case Qt::Key_PageDown:
        step(-10);
        break;
    case Qt::Key_PageUp:
        step(10);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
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
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 90, 200), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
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
