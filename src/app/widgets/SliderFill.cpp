/*
 * Paints an accent-coloured bar across the widget's full width, so resizing the widget changes the
 * filled length.
 */
#include "app/widgets/SliderFill.h"

#include "app/widgets/Artwork.h"

#include <QPainter>

SliderFill::SliderFill(int barHeight, QWidget *parent) : QWidget(parent), m_barHeight(barHeight)
{
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SliderFill::paintEvent(QPaintEvent *)
{
    if (width() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(ui::art::accentColour()));
    const qreal h = m_barHeight;
    // Height 20 with a bar of 6 puts its top at 7.
    p.drawRoundedRect(QRectF(0, (height() - h) / 2.0, width(), h), h / 2, h / 2);
}
