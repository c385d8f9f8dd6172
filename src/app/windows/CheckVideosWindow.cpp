/*
 * Shows one tile per video and fills the tiles as worker threads deliver pictures. A result is
 * posted to the window's thread, where takeResult() drops it if the time or tile size has changed
 * since, and showCheck() otherwise updates the tile, its flag and the count. A new time or pixel
 * ratio is given to the queue first, and refresh() then resets every tile and takes what is
 * cached. Scrolling, resizing and showing only change which tiles the queue is asked to draw
 * first. One index names the same video in the list, the names, the flags and the queue.
 */
#include "app/windows/CheckVideosWindow.h"
#include "look/Look.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace ui {

namespace {

// The tile's picture at the screen's pixel ratio: the check's picture
// centred on black in the tile size, a red frame around a flagged one (only
// once the exact picture is in); a grey placeholder while drawing.
QPixmap tilePicture(const output::VideoCheck *check, qreal ratio)
{
    const QSize tile(CheckVideosWindow::kTileWidth, CheckVideosWindow::kTileHeight);
    // The image is sized in device pixels, while the drawing below uses the tile's logical 240 x
    // 135.
    QImage image(CheckVideosWindow::tilePixels(ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(check ? Qt::black : QColor(70, 70, 70));
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!check) {
        p.setPen(QColor(220, 220, 220));
        p.drawText(QRect(QPoint(0, 0), tile), Qt::AlignCenter, QStringLiteral("Drawing\u2026"));
    } else if (check->picture.isNull()) {
        p.setPen(QColor(230, 230, 230));
        p.drawText(QRect(QPoint(0, 0), tile).adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, check->error);
    } else {
        // Drawn for this pixel size: placed pixel for pixel.
        const QSizeF fitted = QSizeF(check->picture.size()) / ratio;
        // A 360 x 270 picture at a ratio of 2 measures 180 x 135 logical pixels and lands at x =
        // 30, y = 0, with black on both sides.
        p.drawImage(QRectF(QPointF((tile.width() - fitted.width()) / 2, (tile.height() - fitted.height()) / 2),
                           fitted),
                    check->picture);
    }
    if (check && check->exact && (check->flagged() || !check->error.isEmpty())) {
        p.setPen(QPen(QColor(255, 60, 60), 4));
        // The pen is 4 wide and centred on its line, so an inset of 2 keeps the whole frame inside
        // the tile.
        p.drawRect(QRect(QPoint(0, 0), tile).adjusted(2, 2, -2, -2));
    }
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

CheckVideosWindow::CheckVideosWindow(const output::Design &design, const std::vector<workspace::TList_item> &videos,
                                     QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Check all videos"));
    setObjectName(QStringLiteral("CheckVideosWindow"));
    resize(880, 600);
    look::apply(this);
    // Must be known before the placeholder and the queue are made, as both are sized from it.
    m_ratio = devicePixelRatioF();

    auto *timeLabel = new QLabel(QStringLiteral("Time:"), this);
    m_timeBox = new QDoubleSpinBox(this);
    m_timeBox->setObjectName(QStringLiteral("CheckTimeBox"));
    m_timeBox->setRange(0, 360000);
    m_timeBox->setDecimals(1);
    m_timeBox->setSuffix(QStringLiteral(" s"));
    // Typing 12.5 then reports one value when the edit is finished, instead of starting drawings
    // for 1 and 12 on the way.
    m_timeBox->setKeyboardTracking(false);
    m_timeBox->setAccessibleName(QStringLiteral("Time"));
    m_timeBox->setToolTip(QStringLiteral("The time of every video the pictures show, in seconds"));
    timeLabel->setBuddy(m_timeBox);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("CheckSummary"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CheckList"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kTileWidth, kTileHeight));
    // The grid cell equals each item's size hint; the 56 extra pixels of height hold the name and
    // the problem text.
    m_list->setGridSize(QSize(kTileWidth + 16, kTileHeight + 56));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("Videos with the design drawn"));
    m_list->setToolTip(QStringLiteral("Click a video to open the text editor on it"));
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("CheckCloseButton"));
    m_closeButton->setMinimumSize(80, 24); // as the other windows' Close
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(timeLabel);
    top->addWidget(m_timeBox);
    top->addSpacing(16);
    top->addWidget(m_summary, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    const QPixmap placeholder = tilePicture(nullptr, m_ratio);
    for (const workspace::TList_item &video : videos) {
        m_names.push_back(QFileInfo(video.FileName).fileName());
        // Giving the list as parent appends the item, so its row is the video's index. Sorting or
        // removing items would break the match with m_names and m_flagged.
        auto *item = new QListWidgetItem(QIcon(placeholder), m_names.back(), m_list);
        item->setToolTip(video.FileName);
        item->setSizeHint(QSize(kTileWidth + 16, kTileHeight + 56));
    }
    m_flagged.assign(videos.size(), 0);

    // The callback holds its own reference to the link, so the mutex outlives the window. It
    // touches the window only under the lock and while alive is set, which means the destructor
    // cannot get past its own lock in the middle of a post. Calls already queued are discarded by
    // Qt along with the window.
    m_queue = std::make_shared<output::CheckQueue>(
        design, videos, tilePixels(m_ratio),
        [this, link = m_link](int index, int64_t atUs, QSize tile, const output::VideoCheck &check) {
            // A worker thread: the window takes it on its own thread.
            std::lock_guard lock(link->mutex);
            if (link->alive)
                QMetaObject::invokeMethod(
                    this, [this, index, atUs, tile, check] { takeResult(index, atUs, tile, check); },
                    Qt::QueuedConnection);
        });

    connect(m_timeBox, &QDoubleSpinBox::valueChanged, this, &CheckVideosWindow::setTimeSeconds);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &CheckVideosWindow::prioritiseVisible);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // Stored before accept(), so the choice can be read as soon as the dialog has returned.
        m_chosen = m_list->row(item);
        accept();
    });
    updateSummary();
}

CheckVideosWindow::~CheckVideosWindow()
{
    {
        // Taking the lock waits for a worker that is just posting; from then on results find alive
        // false. This has to come before the queue is handed over, as its drawings may still
        // finish later.
        std::lock_guard lock(m_link->mutex);
        m_link->alive = false;
    }
    // The pictures being drawn are finished and dropped on the global pool
    // (which the application waits for as it ends), not waited for here.
    QThreadPool::globalInstance()->start([queue = std::move(m_queue)]() mutable { queue.reset(); });
}

void CheckVideosWindow::setTimeSeconds(double seconds)
{
    // Negative times become 0, and the time is kept in whole microseconds so that it can be
    // compared exactly: 12.34 s is 12340000.
    const qint64 atUs = std::llround(std::max(0.0, seconds) * 1e6);
    if (std::fabs(m_timeBox->value() - seconds) > 1e-9) {
        // The box has one decimal and would show 12.34 as 12.3. With its signals on, it would call
        // back into this method and start a round for the rounded time first.
        const QSignalBlocker block(m_timeBox);
        m_timeBox->setValue(seconds);
    }
    // m_atUs starts at 0, so the test on m_drawn lets a first call for time 0 through.
    if (atUs == m_atUs && m_drawn > 0)
        return;
    m_atUs = atUs;
    m_queue->setTime(atUs);
    refresh();
}

void CheckVideosWindow::refresh()
{
    // Reset before the loop, because showCheck() counts each cached picture again.
    m_drawn = 0;
    std::fill(m_flagged.begin(), m_flagged.end(), 0);
    const QPixmap placeholder = tilePicture(nullptr, m_ratio);
    for (int i = 0; i < m_list->count(); ++i) {
        // After a change of pixel ratio the time is the same, so an old mark would make
        // showCheck() take the tile for drawn and leave it uncounted.
        m_list->item(i)->setData(Qt::UserRole, QVariant());
        output::VideoCheck check;
        if (m_queue->cached(i, m_atUs, check)) {
            showCheck(i, check);
        } else {
            m_list->item(i)->setIcon(QIcon(placeholder));
            m_list->item(i)->setText(m_names[size_t(i)]);
        }
    }
    prioritiseVisible();
    updateSummary();
}

QSize CheckVideosWindow::tilePixels(qreal ratio)
{
    // At 1.25 this gives 300 x 169. The queue's tile size and the check in takeResult() both come
    // from here, so the same rounding applies and the sizes can be compared for equality.
    return QSize(qRound(kTileWidth * ratio), qRound(kTileHeight * ratio));
}

void CheckVideosWindow::followPixelRatio()
{
    const qreal ratio = devicePixelRatioF();
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    // The queue must have the new size before refresh() asks it for cached pictures.
    m_queue->setTile(tilePixels(ratio));
    refresh();
}

bool CheckVideosWindow::flagged(int index) const
{
    return index >= 0 && index < int(m_flagged.size()) && m_flagged[size_t(index)];
}

void CheckVideosWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The native window does not exist in the constructor, so the connection waits for the first
    // show, and the flag prevents a second one at later shows.
    if (QWindow *window = windowHandle(); window && !m_followsScreen) {
        // Another screen may have another pixel ratio: the tiles are drawn anew for it.
        connect(window, &QWindow::screenChanged, this, &CheckVideosWindow::followPixelRatio);
        m_followsScreen = true;
    }
    followPixelRatio();
    prioritiseVisible();
}

void CheckVideosWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    prioritiseVisible();
}

void CheckVideosWindow::prioritiseVisible()
{
    std::vector<int> visible;
    const QRect view = m_list->viewport()->rect();
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->visualItemRect(m_list->item(i)).intersects(view))
            visible.push_back(i);
    m_queue->prioritise(visible);
}

void CheckVideosWindow::takeResult(int index, qint64 atUs, QSize tile, const output::VideoCheck &check)
{
    // Results can arrive after the user has moved on: when the ratio goes from 1 to 2, a late 240
    // x 135 tile no longer matches 480 x 270 and is dropped.
    if (atUs != m_atUs || tile != tilePixels(m_ratio) || index < 0 || index >= m_list->count())
        return;
    showCheck(index, check);
    updateSummary();
    if (m_drawn == m_list->count())
        emit allDrawn();
}

void CheckVideosWindow::showCheck(int index, const output::VideoCheck &check)
{
    QListWidgetItem *item = m_list->item(index);
    // The item's user data holds the time of its exact picture. The null test is needed because an
    // empty value converts to 0, which would pass for a picture drawn at time 0.
    const bool wasDrawn = !item->data(Qt::UserRole).isNull() && item->data(Qt::UserRole).toLongLong() == m_atUs;
    // A quick look that comes after the exact picture for the same time must not replace it.
    if (!check.exact) {
        // A quick look until the exact picture comes: no marks yet.
        if (!wasDrawn)
            item->setIcon(QIcon(tilePicture(&check, m_ratio)));
        return;
    }
    item->setIcon(QIcon(tilePicture(&check, m_ratio)));
    const QString problem = check.error.isEmpty() ? check.problemText() : check.error;
    item->setText(problem.isEmpty() ? m_names[size_t(index)]
                                    : m_names[size_t(index)] + QStringLiteral("\n\u26A0 ") + problem);
    item->setToolTip(problem.isEmpty() ? m_names[size_t(index)] : problem);
    item->setData(Qt::UserRole, m_atUs);
    // Stored as 0 or 1, and updateSummary() counts the ones. An error marks the video just as a
    // flagged layer does.
    m_flagged[size_t(index)] = check.flagged() || !check.error.isEmpty();
    if (!wasDrawn)
        ++m_drawn;
}

void CheckVideosWindow::updateSummary()
{
    const int n = m_list->count();
    // With 12 videos, 7 drawn and 2 marked, the line reads "7 of 12 videos drawn", followed by "2
    // need a look (red frame)"; with no marks the second part is left out.
    const int marked = int(std::count(m_flagged.begin(), m_flagged.end(), 1));
    QString text = QStringLiteral("%1 of %2 videos drawn").arg(m_drawn).arg(n);
    if (marked > 0)
        text += QStringLiteral(" \u00B7 %1 need a look (red frame)").arg(marked);
    m_summary->setText(text);
}

} // namespace ui
