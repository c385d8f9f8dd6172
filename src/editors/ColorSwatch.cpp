#include "editors/ColorSwatch.h"

#include "look/Colours.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ColorSwatch::ColorSwatch(QColor colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it and Space or Enter opens the dialog, as a click does.
    setFocusPolicy(Qt::StrongFocus);
}

void ColorSwatch::openDialog()
{
    const QColor chosen = QColorDialog::getColor(m_colour, this);
    if (chosen.isValid())
        choose(chosen);
}

void ColorSwatch::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openDialog();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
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
    if (isEnabled()) {
        p.setPen(QColor(120, 120, 120));
        p.setBrush(m_colour);
    } else {
        // A disabled swatch shows its colour greyed and faded into the
        // window, as disabled controls look, so it does not read as live.
        const int grey = qGray(m_colour.rgb());
        const QColor window = palette().color(QPalette::Disabled, QPalette::Window);
        const auto mix = [](int a, int b) { return (a + b) / 2; };
        p.setPen(QColor(170, 170, 170));
        p.setBrush(QColor(mix(grey, window.red()), mix(grey, window.green()), mix(grey, window.blue())));
    }
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        p.setPen(QPen(look::kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)
        return;
    openDialog();
}
