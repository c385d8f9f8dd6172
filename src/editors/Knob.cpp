/*
 * Turns mouse drags and key presses into pressed, moved and released signals while shifting the
 * widget itself along its parent's x axis. Both inputs apply the same test, the bounds first and
 * then the owner's callback, and moved goes out once the widget has its new place. A move also
 * reaches moveEvent, which places and repaints the optional groove, a sibling that reads the
 * knob's position whenever it paints.
 */
#include "editors/Knob.h"

#include "look/Colours.h"

#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The groove of a knob, a sibling drawn under it: the main window's slim
// grey track, filled in the accent up to the knob.
class KnobTrack : public QWidget {
public:
    KnobTrack(Knob *knob, QWidget *parent) : QWidget(parent), m_knob(knob) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF groove = QRectF(rect()).adjusted(0, 0.5, 0, -0.5);
        p.setBrush(look::kTrack);
        p.drawRoundedRect(groove, 2, 2);
        // Knob and groove share a parent, so subtracting their x values gives the knob's centre in
        // groove coordinates. With a groove starting at 11 and a 20-pixel knob at 50, the fill is
        // 50 + 10 - 11 = 49 pixels.
        const qreal filled = m_knob->x() + m_knob->width() / 2.0 - x();
        if (filled > 0) {
            p.setBrush(isEnabled() ? look::kAccent : look::kDisabled);
            p.drawRoundedRect(QRectF(groove.left(), groove.top(), std::min(filled, groove.width()),
                                     groove.height()),
                              2, 2);
        }
    }

private:
    Knob *m_knob;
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
    // The groove is built the first time it is shown, and only if the knob has a parent to hold
    // it. It copies the object name the knob has at that moment, so name the knob first.
    if (visible && !m_track && parentWidget()) {
        m_track = new KnobTrack(this, parentWidget());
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
    // The geometry often stays the same while the knob moves, and setGeometry alone would then not
    // repaint the fill.
    m_track->update();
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
    // pressed and released go out even when the move is refused, so owners can pair them. A step
    // past a bound is dropped whole, not shortened: at 95 with an upper bound of 100, step(10)
    // leaves the knob at 95.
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
    // The main window's round knob: white with an accent rim, the rim
    // thicker and the face tinted while the knob has the keyboard.
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - 2.0;
    const QRectF disc(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    const bool focused = hasFocus();
    p.setPen(QPen(isEnabled() ? (focused ? look::kAccentDark : look::kAccent) : look::kDisabled,
                  focused ? 2.5 : 1.5));
    p.setBrush(!isEnabled() ? look::kDisabledFace : focused ? look::kPressTint : QColor(Qt::white));
    p.drawEllipse(disc);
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
    // Updated before the test, so refused travel is forgotten. At 98 with an upper bound of 100, a
    // drag of +5 is refused and a following -3 moves the knob to 95 at once.
    m_lastScreenX = screenX;
    if (newLeft <= m_low || newLeft >= m_high || (m_allowed && !m_allowed()))
        return;
    move(newLeft, y());
    emit moved(newLeft);
}

void Knob::mouseReleaseEvent(QMouseEvent *event)
{
    // Without a press that set m_held there is no released signal, which keeps the two paired.
    if (event->button() != Qt::LeftButton || !m_held)
        return;
    m_held = false;
    emit released();
}
