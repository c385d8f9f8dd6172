#include "editors/ColorSwatch.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

ColorSwatch::ColorSwatch(QColor colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void ColorSwatch::choose(const QColor &colour)
{
    setColour(colour);
    emit colourChosen(colour);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(m_colour);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)
        return;
    const QColor chosen = QColorDialog::getColor(m_colour, this);
    if (chosen.isValid())
        choose(chosen);
}
