/*
 * Paints the button from one current picture, m_shown, which is either a whole frame of the strip
 * or a mix of two. setPicture() caches the normal and hover frames. With the fade on, mouse entry
 * and exit only set a direction flag and start the timer; fadeTick() then moves m_fadeLevel and
 * has blendAndShow() mix the cached pair. Press, release and a change of the enabled state stop a
 * running fade first, since its next tick would paint over their frame.
 */
#include "app/widgets/ImageButton.h"

#include "look/Colours.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <array>

namespace {

// Entry (a, d + 255) = (a x d) >> 8 (arithmetic shift), so the fade needs no
// multiplication per colour byte.
struct BlendTable {
    // Each a has a row of 511 entries, and the + 255 moves a negative d to a valid place. The
    // highest index, for a = 255 and d = 255, is 130305 + 510 = 130815, the last entry.
    std::array<int, 256 * 511> v{};
    BlendTable()
    {
        for (int a = 0; a < 256; ++a)
            for (int d = -255; d <= 255; ++d)
                v[size_t(a * 511 + d + 255)] = (a * d) >> 8;
    }
};

const BlendTable &blendTable()
{
    static const BlendTable table;
    return table;
}

} // namespace

ImageButton::ImageButton(QWidget *parent) : QAbstractButton(parent)
{
    resize(105, 105);
    // Tab reaches the button (Space presses it); a click leaves the
    // keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ImageButton::fadeTick);
    // Builds the table now, so that the first fade tick only has to read it.
    blendTable();
}

int ImageButton::blendStep(int a, int d) { return blendTable().v[size_t(a * 511 + d + 255)]; }

void ImageButton::setPicture(const QImage &strip)
{
    stopFade();
    m_picture = strip;
    m_normal = frame(NormalFrame);
    m_hover = frame(HoverFrame);
    if (!m_picture.isNull() && m_picture.width() >= 4) {
        const qreal ratio = m_picture.devicePixelRatio();
        // An 840 x 210 strip at ratio 2 has frames of 210 x 210 pixels and gives a button of 105 x
        // 105. A null strip keeps the old size and fade setting.
        resize(qRound(m_picture.width() / 4 / ratio), qRound(m_picture.height() / ratio));
        m_hoverFade = true;
    }
    m_fadeLevel = 0;
    showFrame(isEnabled() ? NormalFrame : DisabledFrame);
}

QImage ImageButton::frame(int k) const
{
    if (m_picture.isNull() || m_picture.width() < 4)
        return QImage();
    const int w = m_picture.width() / 4;
    // RGB32 gives four bytes per pixel, which the byte loop in blendAndShow() relies on.
    QImage f = m_picture.copy(k * w, 0, w, m_picture.height()).convertToFormat(QImage::Format_RGB32);
    f.setDevicePixelRatio(m_picture.devicePixelRatio());
    return f;
}

void ImageButton::setCaption(const QString &text)
{
    m_text = text;
    update();
}

void ImageButton::setCaptionColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void ImageButton::setCaptionPixelSize(int pixels)
{
    m_textSize = pixels;
    update();
}

void ImageButton::setCaptionOffsetX(int pixels)
{
    m_textLeft = pixels;
    update();
}

void ImageButton::setCaptionOffsetY(int pixels)
{
    m_textTop = pixels;
    update();
}

void ImageButton::showFrame(int k)
{
    m_shown = frame(k);
    update();
}

void ImageButton::blendAndShow(int level)
{
    if (m_normal.isNull())
        return;
    if (m_shown.size() != m_normal.size() || m_shown.format() != QImage::Format_RGB32)
        m_shown = QImage(m_normal.size(), QImage::Format_RGB32);
    m_shown.setDevicePixelRatio(m_normal.devicePixelRatio());
    // Points at the entry for d = 0 in this level's row, so a negative difference reads backwards
    // and stays in the row.
    const int *row = blendTable().v.data() + level * 511 + 255;
    const int bytes = m_normal.width() * 4;
    for (int y = 0; y < m_normal.height(); ++y) {
        const uchar *n = m_normal.constScanLine(y);
        const uchar *h = m_hover.constScanLine(y);
        uchar *o = m_shown.scanLine(y);
        for (int i = 0; i < bytes; i += 4) {
            // With n = 200, h = 100 and level 128 the table gives -12800 >> 8 = -50, so the byte
            // becomes 150. The result lies between n and h, so the cast cannot wrap.
            o[i] = uchar(n[i] + row[h[i] - n[i]]);
            o[i + 1] = uchar(n[i + 1] + row[h[i + 1] - n[i + 1]]);
            o[i + 2] = uchar(n[i + 2] + row[h[i + 2] - n[i + 2]]);
            o[i + 3] = 0xff;
        }
    }
    update();
}

// Leaves m_fadeLevel alone; a caller that jumps to another frame sets the level that the next fade
// starts from.
void ImageButton::stopFade()
{
    m_timer.stop();
    m_fadingIn = false;
    m_fadingOut = false;
}

void ImageButton::fadeTick()
{
    if (!m_fadingIn && !m_fadingOut) {
        m_timer.stop();
        return;
    }
    if (m_fadingIn) {
        blendAndShow(m_fadeLevel);
        m_fadeLevel += 10;
    }
    if (m_fadingOut) {
        blendAndShow(m_fadeLevel);
        m_fadeLevel -= 10;
    }
    // Fading in draws levels 0, 10 ... 250 and ends when the level becomes 260; fading out draws
    // 255, 245 ... 5 and ends at -5. That is 26 ticks either way.
    if (m_fadeLevel >= 0 && m_fadeLevel <= 255)
        return;
    if (m_fadingIn) {
        m_fadeLevel = 255;
        // The last mix falls short of the hover frame: at level 250 a difference of 100 gives only
        // 97. Showing the frame itself closes the gap.
        showFrame(HoverFrame);
    } else {
        m_fadeLevel = 0;
        showFrame(NormalFrame);
    }
    stopFade();
}

void ImageButton::paintEvent(QPaintEvent *)
{
    if (!isVisible())
        return;
    QPainter p(this);
    if (!m_shown.isNull())
        p.drawImage(QPoint(0, 0), m_shown);
    if (hasFocus()) {
        // The keyboard's place: a ring in the accent inside the face.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(look::kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        p.restore();
    }
    if (m_text.isEmpty())
        return;
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // QFont does not accept a pixel size of zero or less.
    font.setPixelSize(qMax(1, m_textSize));
    p.setFont(font);
    p.setPen(m_textColor);
    const QFontMetrics fm(font);
    const int tw = fm.horizontalAdvance(m_text);
    const int th = fm.height();
    // Centres the text, then shifts it: a width of 105, a caption 41 wide and no offset give x =
    // 52 - 20 = 32.
    const int x = width() / 2 + m_textLeft - tw / 2;
    const int y = height() / 2 + m_textTop - th / 2;
    p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
}

void ImageButton::enterEvent(QEnterEvent *event)
{
    if (isEnabled()) {
        if (m_hoverFade) {
            // The level is not reset, so a mouse that returns halfway through the fade out turns
            // the fade round at the mix now shown, without a jump.
            m_fadingIn = true;
            m_fadingOut = false;
            m_timer.start();
        } else {
            showFrame(HoverFrame);
        }
    }
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent *event)
{
    if (isEnabled()) {
        if (m_hoverFade) {
            m_fadingOut = true;
            m_fadingIn = false;
            m_timer.start();
        } else {
            showFrame(NormalFrame);
        }
    }
    QAbstractButton::leaveEvent(event);
}

void ImageButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        stopFade();
        // Leaving the button after a press then fades out from the full hover frame.
        m_fadeLevel = 255;
        showFrame(PressedFrame);
    }
    QAbstractButton::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        stopFade();
        // Set before the base class handles the release, because that can emit clicked() and a
        // slot may disable the button; its disabled frame must come last.
        showFrame(HoverFrame);
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void ImageButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        stopFade();
        // The disabled and normal frames both count as level 0, so the next mouse entry fades in
        // from the start.
        m_fadeLevel = 0;
        showFrame(isEnabled() ? NormalFrame : DisabledFrame);
    }
    QAbstractButton::changeEvent(event);
}
