/*
 * Moves pictures from the player's thread to the panel and draws the design on them beforehand.
 * put() stores a picture and queues takePicture(), which runs on the main thread, takes the newest
 * one and asks for a repaint. The mailbox and the renderer each have their own mutex.
 */
#include "app/widgets/PlayerDisplay.h"

#include "output/DesignVariables.h"

#include <QMetaObject>
#include <QPainter>

#include <utility>

void FrameMailbox::put(const QImage &picture)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_picture = picture;
        // If A and then B arrive before the panel takes one, B replaces A and the wake-up queued
        // for A delivers B.
        wake = !m_wakePending;
        m_wakePending = true;
    }
    if (wake)
        QMetaObject::invokeMethod(m_display, "takePicture", Qt::QueuedConnection);
}

QImage FrameMailbox::take()
{
    std::lock_guard lock(m_mutex);
    m_wakePending = false;
    return std::exchange(m_picture, QImage());
}

PlayerDisplay::PlayerDisplay(QWidget *parent) : QWidget(parent), m_mailbox(this)
{
    // Qt no longer erases the background, so paintEvent() must fill the whole panel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize PlayerDisplay::pixelSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

void PlayerDisplay::clear()
{
    // Drops a waiting picture too; a wake-up already queued then finds nothing and does not count.
    m_mailbox.take();
    m_picture = QImage();
    m_taken = 0;
    update();
}

void PlayerDisplay::takePicture()
{
    QImage picture = m_mailbox.take();
    if (picture.isNull())
        return;
    m_picture = std::move(picture);
    ++m_taken;
    update();
}

void PlayerDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // A 1920 x 1080 picture in a 400 x 300 panel becomes 400 x 225, with 37.5 of black above and
    // below.
    QSizeF size = QSizeF(m_picture.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

void PreviewRenderer::refresh(const output::Design &live, const layers::TextVariables *vars)
{
    output::Design copy = live; // the deep copy is made outside the lock
    output::setDesignVariables(copy, vars);
    std::lock_guard lock(m_mutex);
    // The old design ends up in `copy`, which is destroyed after the lock is released, so the
    // player's thread does not wait for that either.
    std::swap(m_design, copy);
}

void PreviewRenderer::render(QImage &picture, int64_t timeUs)
{
    std::lock_guard lock(m_mutex);
    // The effect window's preview may be inside the chain: skip, not wait.
    output::renderRunFrame(m_design, m_effects, picture, timeUs, output::BusyEffects::Skip);
}

std::vector<QRect> PreviewRenderer::areas(QSize frameSize, int64_t timeUs)
{
    std::lock_guard lock(m_mutex);
    return output::runFrameAreas(m_design, frameSize, timeUs);
}
