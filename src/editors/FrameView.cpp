/*
 * Draws a picture fitted and centred in a widget and turns mouse positions back into picture
 * coordinates. pictureRect works out where the picture lies, and the painting and both directions
 * of point conversion start from it, so what is drawn and what the mouse reports stay in step. No
 * layout is stored between calls: it follows from the current widget size and m_image, so a resize
 * needs no bookkeeping. The mouse handlers convert the point and pass it on as a signal.
 */
#include "editors/FrameView.h"

#include "look/Colours.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

FrameView::FrameView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the view
    // itself, the bars beside the picture included.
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
    // The smaller ratio wins, so both sides fit: a 200x100 picture in a 400x300 view gets min(2,
    // 3) = 2, is drawn 400x200 and starts at y = 50.
    const double scale = std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
    const double w = m_image.width() * scale, h = m_image.height() * scale;
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QPointF FrameView::toPicture(QPointF viewPoint) const
{
    const QRectF r = pictureRect();
    if (m_image.isNull() || r.width() <= 0 || r.height() <= 0)
        return viewPoint;
    // Not clamped: a point in the bars gives coordinates below zero or beyond the picture, and
    // whoever receives the mouse signals must expect them.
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

int FrameView::sampleIndex(int v, double start, double length, int pixels)
{
    const double centre = v + 0.5;
    if (length <= 0 || centre < start || centre >= start + length)
        return -1;
    // For a 100-pixel picture drawn 200 long from 50, v = 50 gives floor(0.5 * 100 / 200) = 0 and
    // v = 249 gives 99; v = 250 was turned away above.
    return std::clamp(int(std::floor((centre - start) * pixels / length)), 0, pixels - 1);
}

QPoint FrameView::framePixelAt(QPointF viewPoint) const
{
    if (m_image.isNull())
        return QPoint(int(std::floor(viewPoint.x())), int(std::floor(viewPoint.y())));
    // In device pixels, as the paint samples: on a 200 % screen a logical
    // pixel shows up to four picture pixels, and the mouse can name each.
    const double dpr = devicePixelRatioF();
    const QRectF r = pictureRect();
    const int vx = int(std::floor(viewPoint.x() * dpr)), vy = int(std::floor(viewPoint.y() * dpr));
    auto along = [](int v, double start, double length, int pixels) {
        if (length <= 0)
            return 0;
        // Same formula as sampleIndex, but a point in the bars is pulled to the nearest edge pixel
        // instead of giving -1.
        return std::clamp(int(std::floor((v + 0.5 - start) * pixels / length)), 0, pixels - 1);
    };
    const int x = along(vx, r.x() * dpr, r.width() * dpr, m_image.width());
    const int y = along(vy, r.y() * dpr, r.height() * dpr, m_image.height());
    return QPoint(x, y);
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        p.fillRect(rect(), look::kScreen);
        return;
    }
    // Nearest neighbour with the mapping of framePixelAt, so the pixel under
    // the mouse is the pixel a shape point lands on; sampled per device
    // pixel, so a 200 % screen shows the picture at its full sharpness.
    const double dpr = devicePixelRatioF();
    const QRectF r = pictureRect();
    const QRectF rd(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    const int w = int(std::lround(width() * dpr)), h = int(std::lround(height() * dpr));
    // The copy loop below reads each row as 32-bit QRgb values, so other formats are converted
    // first.
    const QImage source =
        m_image.format() == QImage::Format_RGB32 || m_image.format() == QImage::Format_ARGB32
            ? m_image
            : m_image.convertToFormat(QImage::Format_RGB32);
    std::vector<int> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x)
        xs[size_t(x)] = sampleIndex(x, rd.x(), rd.width(), source.width());
    for (int y = 0; y < h; ++y)
        ys[size_t(y)] = sampleIndex(y, rd.y(), rd.height(), source.height());
    QImage shown(w, h, QImage::Format_RGB32);
    const QRgb screen = look::kScreen.rgb();
    for (int y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<QRgb *>(shown.scanLine(y));
        if (ys[size_t(y)] < 0) {
            std::fill(out, out + w, screen);
            continue;
        }
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(ys[size_t(y)]));
        for (int x = 0; x < w; ++x)
            out[x] = xs[size_t(x)] < 0 ? screen : (in[xs[size_t(x)]] | 0xff000000u);
    }
    // The image is sized in device pixels; without this ratio a 200 % screen would draw it at
    // twice the size of the view.
    shown.setDevicePixelRatio(dpr);
    p.drawImage(0, 0, shown);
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
