/*
 * Composes each frame of the list in an off-screen picture: the window background first, then the
 * rows, then a shading multiplied over both, and only then the copy to the widget. Scrolling is
 * plain pixel arithmetic on the scroll bar's value, and painting, link tests and presses all go
 * through scrollOffset(), so a row is hit where it was drawn. Changes of the list, the selection
 * or the scroll value merely schedule a repaint. Wheel turns over the view and over the bar meet
 * in scrollByWheel().
 */
#include "app/widgets/VideoListView.h"

#include "app/widgets/Artwork.h"
#include "workspace/VideoList.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int kPictureWidth = 435; // the list picture is one pixel wider than the view
// With 408 pixels of view and 81-pixel rows, seven can show at once: at an offset of 80 into a row
// the tops lie at -80, 1, 82 and so on to 406, which is still inside the view.
constexpr int kMaxRowsPainted = 7;
constexpr int kScrollBarWidth = 17;

} // namespace

VideoListView::VideoListView(workspace::VideoList &videos, const QImage &background, int top, qreal dpr,
                             QWidget *parent)
    : QWidget(parent), m_videos(videos), m_dpr(dpr), m_top(top), m_background(background)
{
    m_row = ui::art::listRow(false, m_dpr);
    m_selectedRow = ui::art::listRow(true, m_dpr);
    // RGB32 gives the shading the same four bytes per pixel as m_picture, which the multiply loop
    // in paintEvent() relies on.
    m_shadow = ui::art::listShadow(m_dpr).convertToFormat(QImage::Format_RGB32);
    resize(kWidth, kHeight);
    // The composed picture covers the whole widget, so Qt need not erase it before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would come only with a button held and the hand cursor would
    // not appear over a link.
    setMouseTracking(true);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setGeometry(kWidth - kScrollBarWidth, 0, kScrollBarWidth, kHeight);
    m_scrollBar->setSingleStep(kWheelStep);
    m_scrollBar->setPageStep(kHeight);
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setFocusPolicy(Qt::ClickFocus);
    m_scrollBar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: #f1f4f8; width: 17px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #c3ccd8; min-height: 30px;"
                       " border-radius: 4px; margin: 2px 4px; }"
                       "QScrollBar::handle:vertical:hover { background: #9fb0c6; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    m_scrollBar->hide();
    // The bar is a child and gets the wheel over it first, so the view has to filter its events.
    m_scrollBar->installEventFilter(this);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));

    connect(&m_videos, &workspace::VideoList::listChanged, this, [this] {
        updateScroller();
        update();
    });
    connect(&m_videos, &workspace::VideoList::selectionChanged, this, qOverload<>(&QWidget::update));
}

int VideoListView::scrollOffset() const { return m_scrollBar->isVisible() ? m_scrollBar->value() : 0; }

void VideoListView::updateScroller()
{
    const int count = m_videos.count();
    // Five rows take 405 of the 408 pixels and need no bar; six take 486, which gives the range 0
    // to 78. At the maximum the last row ends exactly at the view's lower edge.
    if (count * kRowHeight >= kHeight) {
        m_scrollBar->setRange(0, count * kRowHeight - kHeight);
        m_scrollBar->show();
    } else {
        m_scrollBar->setRange(0, 0);
        m_scrollBar->hide();
    }
}

void VideoListView::scrollByWheel(int angleDelta)
{
    // The part of a turn short of a notch is kept for the next event: 90 and then 40 make 130, one
    // step with 10 left over. Division truncates towards zero, so negative turns add up the same
    // way. A positive turn lowers the value, and the bar clamps it to its range.
    m_wheelRemainder += angleDelta;
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        m_scrollBar->setValue(m_scrollBar->value() - steps * kWheelStep);
    update();
}

void VideoListView::wheelEvent(QWheelEvent *event)
{
    scrollByWheel(event->angleDelta().y());
    event->accept();
}

bool VideoListView::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel over the scroll bar moves the list by the same steps.
    if (watched == m_scrollBar && event->type() == QEvent::Wheel) {
        scrollByWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        // Handled here, the event does not reach QScrollBar, which would otherwise scroll a second
        // time by its own step.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ painting

void VideoListView::paintEvent(QPaintEvent *)
{
    // The flag may never have been set, and calling an empty std::function throws, hence the first
    // test.
    if (m_closing && m_closing())
        return;
    // The constructor leaves the range at 0, so a list that already held videos gets its scroll
    // bar at the first paint. It must come before paintRows(), which reads the offset.
    updateScroller();
    const QSize device(qRound(kPictureWidth * m_dpr), qRound(kHeight * m_dpr));
    // The buffer is allocated at the first paint and kept while its size in device pixels stays
    // the same; at a ratio of 1.25 it is 544 x 510.
    if (m_picture.size() != device) {
        m_picture = QImage(device, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(m_dpr);
    }
    {
        QPainter p(&m_picture);
        // The target is in logical pixels, the source in the background's own pixels, so only
        // m_top needs scaling.
        p.drawImage(QRectF(0, 0, kPictureWidth, kHeight), m_background,
                    QRectF(0, m_top * m_dpr, device.width(), device.height()));
        paintRows(p);
    }
    // Multiply with the shading: byte := byte x shade div 256.
    for (int row = 0; row < device.height(); ++row) {
        // The painter's block has ended, so the bytes can be changed directly. A shade of 128
        // turns 200 into 100, and even 255 takes 255 down to 254. Rows below the shading's end
        // reuse its last row, columns beyond its width stay unshaded, and the fourth byte of each
        // pixel, unused in RGB32, is skipped.
        uchar *d = m_picture.scanLine(row);
        const uchar *s = m_shadow.constScanLine(qMin(row, m_shadow.height() - 1));
        const int bytes = qMin(device.width(), m_shadow.width()) * 4;
        for (int i = 0; i < bytes; i += 4) {
            d[i] = uchar(d[i] * s[i] >> 8);
            d[i + 1] = uchar(d[i + 1] * s[i + 1] >> 8);
            d[i + 2] = uchar(d[i + 2] * s[i + 2] >> 8);
        }
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}

void VideoListView::paintRows(QPainter &p)
{
    const int count = m_videos.count();
    if (count == 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0x9a, 0xa3, 0xaf));
        QFont title(QStringLiteral("Liberation Sans"));
        title.setPixelSize(15);
        title.setBold(true);
        p.setFont(title);
        p.drawText(QRectF(0, 160, kWidth, 22), Qt::AlignCenter, QStringLiteral("No videos in the list"));
        QFont hint(QStringLiteral("Liberation Sans"));
        hint.setPixelSize(12);
        p.setFont(hint);
        p.drawText(QRectF(0, 186, kWidth, 18), Qt::AlignCenter,
                   QStringLiteral("Click Add Files, or drop videos here"));
        return;
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    QFont link = font;
    link.setUnderline(true);
    const QFontMetrics fm(font);
    const int offset = scrollOffset();
    // The first row is usually cut at the top: an offset of 100 starts with row 1 at y = -19.
    const int first = offset / kRowHeight;
    int y = -(offset % kRowHeight);
    for (int row = first; row < count && row < first + kMaxRowsPainted; ++row) {
        const workspace::TList_item &item = m_videos.at(row);
        p.drawImage(QPointF(0, y), item.Selected ? m_selectedRow : m_row);
        p.setPen(item.Selected ? QColor(Qt::black) : QColor(80, 80, 80));
        p.drawImage(QRectF(2, y + 2, 100, 80), item.Thumbnail);
        // The row before left the underlined link font set.
        p.setFont(font);
        const QRect pathBox(110, y + 10, 280, 18);
        p.drawText(pathBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fm.elidedText(item.DisplayPath, Qt::ElideRight, pathBox.width()));
        const auto textAt = [&](int x, int top, const QString &text) {
            p.drawText(QRect(x, top, 300, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
        };
        textAt(110, y + 25, QStringLiteral("File Size: ") + item.FileSizeText);
        textAt(110, y + 40,
               QStringLiteral("Resolution: ") + QString::number(item.Width) + QLatin1Char('x')
                   + QString::number(item.Height));
        textAt(110, y + 55, QStringLiteral("Duration: ") + item.DurationText);
        p.setFont(link);
        textAt(350, y + 55, QStringLiteral("More..."));
        y += kRowHeight;
    }
}

// ---------------------------------------------------------------- the mouse

bool VideoListView::onMoreLink(const QPointF &position) const
{
    // The box matches where paintRows() puts the link, 350 across and 55 down in the row. In row 2
    // of an unscrolled list it takes y from 219 to 232. The count test keeps the blank area below
    // the last row from answering.
    const int x = int(position.x());
    const int y = int(position.y()) + scrollOffset();
    const int row = y / kRowHeight;
    return x > 350 && x < 390 && row < m_videos.count() && y > row * kRowHeight + 56
           && y < row * kRowHeight + 71;
}

void VideoListView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(onMoreLink(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void VideoListView::mousePressEvent(QMouseEvent *event)
{
    // The button is not looked at, so a right press selects its row before the release asks for
    // the menu. An index past the last row can come out here, and rowSelected() is emitted only if
    // selectAt() returns true.
    const int index = (int(event->position().y()) + scrollOffset()) / kRowHeight;
    // The scroll bar takes the focus, so that the keys and the wheel stay on it.
    if (m_scrollBar->isVisible() && m_scrollBar->isEnabled())
        m_scrollBar->setFocus();
    if (!m_videos.selectAt(index))
        return;
    emit rowSelected();
    update();
}

// Qt sends a double click in place of the second press, so quick clicks on different rows would
// lose a selection without this.
void VideoListView::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void VideoListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the button went up, not the cursor's last shape: a click that
    // came without a move (a touch, a test) is judged by its own place.
    if (m_videos.SelectedVideo() != -1 && event->button() == Qt::LeftButton && onMoreLink(event->position()))
        emit moreLinkClicked();
    if (event->button() != Qt::RightButton)
        return;
    // Below the last row there is no menu: with two videos, y = 170 gives row 2, which is not less
    // than the count.
    if ((int(event->position().y()) + scrollOffset()) / kRowHeight >= m_videos.count())
        return;
    emit contextMenuRequested(event->globalPosition().toPoint());
}
