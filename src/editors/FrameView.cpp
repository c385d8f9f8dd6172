#include "editors/FrameView.h"

#include <QMouseEvent>
#include <QPainter>

FrameView::FrameView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

QRectF FrameView::pictureRect() const
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return QRectF(rect());
    const double scale = std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
    const double w = m_image.width() * scale, h = m_image.height() * scale;
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QPointF FrameView::toPicture(QPointF viewPoint) const
{
    const QRectF r = pictureRect();
    if (m_image.isNull() || r.width() <= 0 || r.height() <= 0)
        return viewPoint;
    return QPointF((viewPoint.x() - r.x()) * m_image.width() / r.width(),
                   (viewPoint.y() - r.y()) * m_image.height() / r.height());
}

QPointF FrameView::toView(QPointF picturePoint) const
{
    const QRectF r = pictureRect();
    if (m_image.isNull())
        return picturePoint;
    return QPointF(r.x() + picturePoint.x() * r.width() / m_image.width(),
                   r.y() + picturePoint.y() * r.height() / m_image.height());
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        p.drawImage(pictureRect(), m_image); // no smoothing: nearest neighbour
}

void FrameView::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(toPicture(event->position()), event->button(), event->modifiers());
}

void FrameView::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved(toPicture(event->position()), event->buttons(), event->modifiers());
}

void FrameView::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseReleased(toPicture(event->position()), event->button());
}
