/*
 * Runs the picture dialog as a pipeline around one bitmap, m_strip. Showing a category lists its
 * folder into m_paths, lays out a white strip and starts a timer. Each tick draws pictures into
 * their cells or drops files that fail, and m_next marks the border between drawn and undrawn
 * cells. A second timer redraws the selected cell when its file has several frames. The strip
 * widget only reads the browser's state: it paints m_strip with a selection frame on top and turns
 * mouse positions into indexes. Everything that replaces the list must stop both timers first,
 * because their handlers index into it.
 */
#include "editors/PictureBrowser.h"
#include "look/Colours.h"
#include "look/Look.h"
#include "editors/EditorMessages.h"
#include "editors/PictureGallery.h"

#include "layers/PictureSource.h"
#include "layers/Rounding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {

// Cell n covers x from kStripLeft + n * kCell and y from kStripTop, kThumb pixels each way.
// Building, dropping, animating and framing all use this same formula, so they must change
// together.
constexpr int kStripTop = 4;
constexpr int kStripLeft = 9;
// Floor for frame delays, so a file that states a delay of 0 does not make the timer fire without
// pause.
constexpr int kGifMinDelayMs = 20;

int rnd(double v) { return int(layers::roundHalfAway(v)); }

// The selection frame and its mask: a rounded band inside the 66 x 66 cell,
// strongest on its outer edge (the mask's grey level is the weight).
const QImage &selectionFrame()
{
    // Built on the first call and shared by later paints; laySelectionFrame only reads it.
    static const QImage frame = [] {
        QImage image(PictureBrowser::kThumb, PictureBrowser::kThumb, QImage::Format_RGB32);
        image.fill(look::kAccent);
        return image;
    }();
    return frame;
}

const QImage &selectionMask()
{
    // The white pen is 3 wide and centred on 1.5, so it covers 0 to 3 and, on the far side, ends
    // exactly at 66. The grey pen is 2 wide and centred on 4, covering 3 to 5, so the weaker band
    // starts where the strong one ends.
    static const QImage mask = [] {
        QImage image(PictureBrowser::kThumb, PictureBrowser::kThumb, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3));
        p.drawRoundedRect(QRectF(1.5, 1.5, 63, 63), 6, 6);
        p.setPen(QPen(QColor(110, 110, 110), 2));
        p.drawRoundedRect(QRectF(4, 4, 58, 58), 4, 4);
        return image;
    }();
    return mask;
}

// Loads the first picture of `path` for a thumbnail, within the engine's
// limits; a null image when it cannot be shown.
QImage loadForThumbnail(const QString &path)
{
    using layers::PictureSource;
    QImageReader reader(path);
    // The content picks the decoder, so a picture with the wrong one of the accepted extensions
    // can still load.
    reader.setDecideFormatFromContent(true);
    // The size is asked for before any pixels are decoded, so an oversized file is turned away
    // without the cost of reading it. The area is computed as qint64 at 4 bytes per pixel, because
    // two large sides could overflow an int.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.width() > PictureSource::kMaxSide || size.height() > PictureSource::kMaxSide
            || qint64(size.width()) * size.height() * 4 > (qint64(PictureSource::kAllocationLimitMb) << 20))
            return {};
        // Readers that can decode smaller do so; the rest scale below.
        if (reader.supportsOption(QImageIOHandler::ScaledSize)
            && (size.width() > 4 * PictureBrowser::kThumb || size.height() > 4 * PictureBrowser::kThumb))
            reader.setScaledSize(size.scaled(QSize(2, 2) * PictureBrowser::kThumb, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Draws `picture` into `rect` of the strip over white, bilinear.
void drawThumbnail(QImage &strip, const QImage &picture, const QRect &rect, const QRect &cell)
{
    QPainter p(&strip);
    // The whole cell is cleared, not just `rect`, so a transparent or narrower animation frame
    // does not let the frame before it show through.
    p.fillRect(cell, Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, picture.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// ------------------------------------------------------------------ strip

PictureStrip::PictureStrip(PictureBrowser &browser, QWidget *parent) : QWidget(parent), m_browser(browser)
{
    // Qt does not clear the background for this widget, so paintEvent has to cover its whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureStrip::laySelectionFrame(QImage &image, QPoint cell)
{
    const QImage &frame = selectionFrame();
    const QImage &mask = selectionMask();
    constexpr double strength = 100;
    for (int y = 0; y < frame.height(); ++y) {
        // Rows and columns outside the image are skipped one by one, so a cell that lies partly
        // outside is clipped rather than written out of bounds.
        const int ty = cell.y() + y;
        if (ty < 0 || ty >= image.height())
            continue;
        const QRgb *f = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        const QRgb *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(ty));
        for (int x = 0; x < frame.width(); ++x) {
            const int tx = cell.x() + x;
            if (tx < 0 || tx >= image.width() || (m[x] & 0xFFFFFF) == 0)
                continue;
            const double mean = (qRed(m[x]) + qGreen(m[x]) + qBlue(m[x])) / 3.0;
            // With strength at 100 the subtracted term is practically 0, so alpha is the grey
            // level over 255: white gives 1 and the frame colour alone, grey 110 gives about 0.43.
            // A lower strength would cut off the darker mask levels first.
            const double alpha = std::max(0.0, (mean - (255 - strength * 2.55)) / 255.0);
            // For alpha 0.43, a frame value of 200 over a strip value of 100 gives 86 + 57 = 143.
            // The two parts are rounded separately, hence the cap at 255.
            auto mix = [alpha](int top, int under) {
                return std::min(255, rnd(top * alpha) + rnd((1 - alpha) * under));
            };
            const QRgb s = out[tx];
            out[tx] =
                qRgb(mix(qRed(f[x]), qRed(s)), mix(qGreen(f[x]), qGreen(s)), mix(qBlue(f[x]), qBlue(s)));
        }
    }
}

void PictureStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The widget can be wider than the bitmap (three pictures make a 237 pixel strip in a 656
    // pixel widget), so the remainder needs its own white.
    p.fillRect(rect(), Qt::white);
    if (m_browser.m_selected < 0)
        return;
    // The copy shares its pixels until laySelectionFrame writes to it, which detaches it. The
    // frame therefore never gets into m_strip, where it would stay behind when the selection moves
    // and be saved with animation frames.
    QImage shown = m_browser.m_strip;
    laySelectionFrame(shown, QPoint(m_browser.m_selected * PictureBrowser::kCell + kStripLeft, kStripTop));
    p.drawImage(0, 0, shown);
}

void PictureStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        return;
    // The position is relative to the whole strip widget, which moves inside the scroll area, so
    // no scroll offset has to be added.
    const int index = m_browser.hitIndex(int(event->position().x()));
    if (index >= 0)
        m_browser.selectThumbnail(index);
}

void PictureStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers a press before the double-click, so mousePressEvent has already moved the
    // selection by the time it is taken here.
    if (event->button() == Qt::LeftButton)
        m_browser.stripDoubleClicked();
}

// ---------------------------------------------------------------- browser

PictureBrowser::PictureBrowser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("watermark_browse"));
    setWindowTitle(QStringLiteral("Browse"));
    setFixedSize(680, 214);
    look::apply(this);

    int count = 0;
    const editors::GalleryCategory *categories = editors::galleryCategories(&count);
    // 11 is the size of m_categoryButtons. The last button starts at 12 + 10 * 60 = 612 and ends
    // at 670, just inside the 680 wide window.
    for (int i = 0; i < count && i < 11; ++i) {
        auto *b = new QPushButton(QString::fromLatin1(categories[i].folderName), this);
        b->setObjectName(QString::fromLatin1(categories[i].buttonName));
        b->setGeometry(12 + i * 60, 10, 58, 26);
        b->setFocusPolicy(Qt::TabFocus);
        // The shown category's button is disabled; it reads as the chosen one.
        b->setProperty("current", true);
        connect(b, &QPushButton::clicked, this, [this, i] { showCategory(i); });
        m_categoryButtons[i] = b;
    }

    m_stripScroll = new QScrollArea(this);
    m_stripScroll->setObjectName(QStringLiteral("ScrollBox1"));
    m_stripScroll->setAccessibleName(QStringLiteral("Pictures"));
    // The 18 pixels beyond the strip's height make room for the horizontal scroll bar, which is
    // shown even when nothing needs scrolling.
    m_stripScroll->setGeometry(12, 44, kMinStripWidth, kStripHeight + 18);
    m_stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_stripScroll->setFrameShape(QFrame::NoFrame);
    // The strip widget keeps the size sizeStrip gives it; a resizable widget would be fitted to
    // the viewport instead.
    m_stripScroll->setWidgetResizable(false);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_stripView = new PictureStrip(*this);
    m_stripView->setObjectName(QStringLiteral("paintbox1"));
    m_stripView->resize(kMinStripWidth, kStripHeight);
    m_stripScroll->setWidget(m_stripView);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(12, 160, 300, 20);

    auto button = [this](const char *name, const QString &text, int x) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 180, 76, 26);
        return b;
    };
    m_addPictureButton = button("browse_button", QStringLiteral("Add..."), 340);
    m_deletePictureButton = button("del_button", QStringLiteral("Delete"), 422);
    m_okButton = button("ok_BUTTON", QStringLiteral("OK"), 504);
    m_cancelButton = button("cancel_button", QStringLiteral("Cancel"), 586);
    m_okButton->setDefault(true);
    connect(m_addPictureButton, &QPushButton::clicked, this, &PictureBrowser::addPicture);
    connect(m_deletePictureButton, &QPushButton::clicked, this, &PictureBrowser::deleteSelected);
    connect(m_okButton, &QPushButton::clicked, this, &PictureBrowser::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_thumbTimer.setInterval(30);
    m_thumbTimer.setObjectName(QStringLiteral("thumbnailTimer"));
    connect(&m_thumbTimer, &QTimer::timeout, this, &PictureBrowser::thumbnailTick);
    m_gifTimer.setObjectName(QStringLiteral("gifTimer"));
    connect(&m_gifTimer, &QTimer::timeout, this, &PictureBrowser::gifTick);
}

PictureBrowser::~PictureBrowser() = default;

void PictureBrowser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // hideEvent has stopped the timers and dropped the animation, so a dialog shown again starts
    // afresh with the first category and a new listing of its folder.
    showCategory(0);
}

void PictureBrowser::closeEvent(QCloseEvent *event)
{
    m_thumbTimer.stop();
    stopAnimation();
    QDialog::closeEvent(event);
}

void PictureBrowser::hideEvent(QHideEvent *event)
{
    m_thumbTimer.stop();
    stopAnimation();
    QDialog::hideEvent(event);
}

void PictureBrowser::showCategory(int index)
{
    int count = 0;
    editors::galleryCategories(&count);
    // A bad index leaves the current category, its strip and its timers as they were.
    if (index < 0 || index >= count)
        return;
    m_thumbTimer.stop();
    m_category = index;
    // m_category and m_folder must be set before rebuildStrip, which lists the one and names the
    // other in the status line.
    m_folder = editors::categoryFolder(index);
    // Done before the listing so that a missing folder is created first. The result is not needed
    // here: a folder that cannot be written can still be shown.
    if (index == editors::kUserCategory)
        ensureUserFolder();
    for (int i = 0; i < count; ++i)
        m_categoryButtons[i]->setEnabled(i != index);
    m_deletePictureButton->setEnabled(index == editors::kUserCategory);
    rebuildStrip();
}

// Returns whether the folder exists and accepts new files, creating it if needed. A failure is
// reported once per dialog object, so going back to the category does not repeat the message.
bool PictureBrowser::ensureUserFolder()
{
    const QString folder = editors::userGalleryFolder();
    QDir dir(folder);
    bool ok = dir.exists() || QDir().mkpath(folder);
    if (ok) {
        // Writable: a file can be made there.
        QFile probe(dir.filePath(QStringLiteral(".stampel-write-check")));
        ok = probe.open(QIODevice::WriteOnly);
        if (ok) {
            probe.close();
            // listFolderFiles includes hidden files, so a probe left behind would be listed as an
            // entry until thumbnailTick dropped it.
            probe.remove();
        }
    }
    if (!ok && !m_userFolderReported) {
        m_userFolderReported = true;
        editors::showTips(this,
                          QStringLiteral("The folder of your own pictures cannot be created or written:\n%1")
                              .arg(QDir::toNativeSeparators(folder)));
    }
    return ok;
}

void PictureBrowser::sizeStrip()
{
    // One picture gives 73 + 18 = 91 pixels, ten give 748. The bitmap follows the number of
    // pictures, while the widget never gets narrower than kMinStripWidth.
    const int width = m_paths.isEmpty() ? kMinStripWidth : int(m_paths.size()) * kCell + 18;
    QImage strip(width, kStripHeight, QImage::Format_RGB32);
    strip.fill(Qt::white);
    // Keep the thumbnails drawn so far.
    if (!m_strip.isNull()) {
        QPainter p(&strip);
        p.drawImage(0, 0, m_strip, 0, 0, std::min(width, m_strip.width()), kStripHeight);
    }
    m_strip = strip;
    m_stripView->resize(std::max(kMinStripWidth, width), kStripHeight);
}

void PictureBrowser::rebuildStrip()
{
    // Both timers stop before m_paths is replaced, since their handlers use indexes into the old
    // list.
    m_thumbTimer.stop();
    stopAnimation();
    m_stripScroll->horizontalScrollBar()->setValue(0);
    m_paths = editors::listFolderFiles(m_folder);
    m_next = 0;
    // Cleared so that sizeStrip starts from plain white; otherwise it would carry the old
    // category's thumbnails over.
    m_strip = QImage();
    if (m_paths.isEmpty()) {
        m_selected = -1;
        sizeStrip();
        m_stripView->update();
        updateStatus();
        return;
    }
    sizeStrip();
    // A single picture already makes the strip 91 wide, so the first picture is selected whenever
    // there is one.
    m_selected = m_strip.width() > 80 ? 0 : -1;
    // Sets the interval again, because thumbnailTick lowers it to 0. The first wait lets the empty
    // strip appear before decoding starts.
    m_thumbTimer.start(30);
    updateStatus();
    m_stripView->update();
}

// Removes one entry and closes the gap in the bitmap; `index` must be valid. m_next is left alone:
// thumbnailTick drops the entry at m_next, and the following file slides into that same slot.
void PictureBrowser::dropPicture(int index)
{
    m_paths.removeAt(index);
    // Thumbnails right of it move one cell to the left.
    if (!m_strip.isNull()) {
        QImage moved = m_strip.copy();
        QPainter p(&moved);
        // Dropping index 2 gives from = 9 + 3 * 73 = 228, and everything from there on is drawn
        // again at 155. The source is m_strip and the target a deep copy, so overlapping areas do
        // not disturb each other.
        const int from = kStripLeft + (index + 1) * kCell;
        if (from < m_strip.width())
            p.drawImage(from - kCell, 0, m_strip, from, 0, m_strip.width() - from, kStripHeight);
        p.end();
        m_strip = moved;
    }
    // m_paths is already shorter, so this cuts off the cell left over at the right end.
    sizeStrip();
    // The selection stays on the same picture when an earlier one goes. If the selected picture
    // itself goes, its index now means the next one, or the new last one at the end of the list.
    if (m_selected >= m_paths.size())
        m_selected = m_paths.isEmpty() ? -1 : int(m_paths.size()) - 1;
    else if (m_selected > index)
        --m_selected;
    updateStatus();
}

void PictureBrowser::thumbnailTick()
{
    QElapsedTimer slice;
    slice.start();
    bool selectionChecked = false;
    // The clock is read between pictures, so a picture already begun is finished even if it runs
    // past kSliceMs.
    while (m_next < m_paths.size() && slice.elapsed() < kSliceMs) {
        const QString path = m_paths.at(m_next);
        QImage picture;
        // The extension is checked first, so other files are dropped without being opened.
        if (editors::isAcceptedPicture(path))
            picture = loadForThumbnail(path);
        if (picture.isNull()) {
            const bool wasSelected = m_selected == m_next;
            dropPicture(m_next);
            if (wasSelected)
                selectionChecked = false;
            // m_next is not advanced, as dropPicture has moved the next file into this index.
            continue;
        }
        const QRect rect = thumbnailRect(picture.size(), m_next);
        drawThumbnail(m_strip, picture, rect, QRect(kStripLeft + m_next * kCell, kStripTop, kThumb, kThumb));
        // The selected picture can only start moving once its cell is drawn. gifTick requires
        // m_selected < m_next, which the increment below makes true before the timer can fire.
        if (m_next == m_selected && !selectionChecked) {
            selectionChecked = true;
            startAnimation();
        }
        ++m_next;
    }
    m_thumbTimer.setInterval(0); // the rest as soon as the window has had its events
    if (m_next >= m_paths.size()) {
        // With an interval of 0 the timer would otherwise keep firing with nothing left to build.
        m_thumbTimer.stop();
        if (m_paths.isEmpty())
            m_selected = -1;
    }
    m_stripView->update();
}

QRect PictureBrowser::thumbnailRect(QSize size, int slot)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    // The longer side is fitted to 66 and small pictures are enlarged. A 200 x 100 picture starts
    // as 132 x 66 and becomes 66 x 33, with its top at 4 + 33 / 2 = 20. In slot 1 its left edge is
    // 9 + 73 = 82.
    const double a = double(size.width()) / size.height();
    double tw = kThumb * a, th = tw / a;
    if (tw > kThumb) {
        tw = kThumb;
        th = kThumb / a;
    }
    // Dividing by the ratio again can leave th a hair above 66; this brings it back to the cell.
    if (th > kThumb) {
        th = kThumb;
        tw = a * kThumb;
    }
    const int cx = kStripLeft + kCell * slot;
    const int left = tw >= kThumb ? cx : cx + rnd(kThumb - tw) / 2;
    const int top = th >= kThumb ? kStripTop : kStripTop + rnd(kThumb - th) / 2;
    // A 1000 x 5 picture would be 0.33 pixels high and round to 0, so each side is kept at 1 or
    // more.
    return QRect(left, top, std::max(1, rnd(tw)), std::max(1, rnd(th)));
}

int PictureBrowser::hitIndex(int x) const
{
    // Needed because integer division rounds towards zero: -5 / 73 is 0 and would hit the first
    // picture. From there on, x 72 gives 0 and x 73 gives 1.
    if (x < 0)
        return -1;
    const int index = x / kCell;
    return index < m_paths.size() ? index : -1;
}

void PictureBrowser::selectThumbnail(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    // Set before startAnimation, which takes its file from m_selected.
    m_selected = index;
    // A thumbnail not built yet starts its animation when it is built.
    if (index < m_next)
        startAnimation();
    else
        stopAnimation();
    m_stripView->update();
}

void PictureBrowser::startAnimation()
{
    // Stopping first means that a still picture, or no selection, ends the previous animation too.
    stopAnimation();
    if (m_selected < 0 || m_selected >= m_paths.size())
        return;
    auto reader = std::make_unique<QImageReader>(m_paths.at(m_selected));
    // A reader that cannot tell its number of frames reports 0, so such a file is treated as a
    // still picture.
    if (!reader->supportsAnimation() || reader->imageCount() < 2)
        return;
    m_gif = std::move(reader);
    m_gifTimer.start(std::max(kGifMinDelayMs, m_gif->nextImageDelay()));
}

// Drops the reader and the kept frames but does not redraw, so the frame last drawn stays in the
// strip. Calling it with nothing running does no harm.
void PictureBrowser::stopAnimation()
{
    m_gifTimer.stop();
    m_gif.reset();
    m_gifFrames.clear();
    m_gifComplete = false;
    m_gifIndex = 0;
}

// Works in two phases. During the first pass each tick decodes a frame, draws it and keeps a copy
// of the cell; after that the reader is gone and ticks only copy kept cells back.
void PictureBrowser::gifTick()
{
    if ((!m_gif && !m_gifComplete) || m_selected < 0 || m_selected >= m_next) {
        stopAnimation();
        return;
    }
    const QRect cell(kStripLeft + m_selected * kCell, kStripTop, kThumb, kThumb);
    if (!m_gifComplete) {
        const int delay = std::max(kGifMinDelayMs, m_gif->nextImageDelay());
        const QImage frame = m_gif->read();
        if (frame.isNull()) {
            // Past the last frame: from now on the kept frames loop.
            m_gifComplete = !m_gifFrames.empty();
            if (!m_gifComplete) {
                stopAnimation();
                return;
            }
            m_gif.reset(); // nothing more to read
            // Points at the last frame so that the step below wraps to the first within this same
            // tick: with three frames, 2 becomes (2 + 1) % 3 = 0.
            m_gifIndex = m_gifFrames.size() - 1;
        } else {
            drawThumbnail(m_strip, frame.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          thumbnailRect(frame.size(), m_selected), cell);
            // The copy holds the white background and the scaled frame together, so replaying it
            // needs neither clearing nor scaling.
            m_gifFrames.push_back({m_strip.copy(cell), delay});
            m_gifTimer.setInterval(delay);
            m_stripView->update(cell);
            return;
        }
    }
    m_gifIndex = (m_gifIndex + 1) % m_gifFrames.size();
    const GifFrame &frame = m_gifFrames[m_gifIndex];
    QPainter(&m_strip).drawImage(cell.topLeft(), frame.cell);
    m_gifTimer.setInterval(frame.delayMs);
    m_stripView->update(cell);
}

void PictureBrowser::updateStatus()
{
    int count = 0;
    const editors::GalleryCategory *categories = editors::galleryCategories(&count);
    // Before the first showCategory m_category is -1 and there is no name to show.
    if (m_category < 0 || m_category >= count)
        return;
    // The count is that of m_paths, so it goes down while thumbnailTick drops files.
    m_statusLabel->setText(QStringLiteral("%1: %2 picture(s)")
                               .arg(QString::fromLatin1(categories[m_category].folderName))
                               .arg(m_paths.size()));
}

void PictureBrowser::stripDoubleClicked()
{
    if (m_selected < 0 || m_selected >= m_paths.size())
        return;
    m_currentPicturePath = m_paths.at(m_selected);
    m_thumbTimer.stop();
    stopAnimation();
    // Calls the base class directly because the path has been taken above; unlike OK, a
    // double-click without a valid selection does not close the dialog.
    QDialog::accept();
}

void PictureBrowser::accept()
{
    // With nothing selected the path set earlier stays, and the dialog still closes as accepted.
    if (m_selected >= 0 && m_selected < m_paths.size())
        m_currentPicturePath = m_paths.at(m_selected);
    m_thumbTimer.stop();
    stopAnimation();
    QDialog::accept();
}

void PictureBrowser::addPicture()
{
    const QString source = m_chooser
                               ? m_chooser()
                               : QFileDialog::getOpenFileName(this, QStringLiteral("Load Watermark."),
                                                              QString(), editors::pictureDialogFilter());
    if (source.isEmpty())
        return;
    // Must come before the name is chosen: it makes m_folder the user's folder and fills m_paths
    // with its files. Cancelling the chooser returns earlier and leaves the shown category alone.
    showCategory(editors::kUserCategory);
    const QString name = QFileInfo(source).fileName();
    if (!editors::isAcceptedPicture(source)) {
        editors::showTips(
            this, QStringLiteral("%1 cannot be added: it is not a picture this program reads.").arg(name));
        return;
    }
    QString reason;
    layers::PictureFrame frame;
    // Loads the first frame in full before copying, so a file that has the right extension but
    // cannot be decoded never reaches the folder, and the message can give the reason.
    if (layers::PictureSource::loadFrame(source, 0, &frame, &reason) != layers::PictureSource::Result::Ok) {
        editors::showTips(this, QStringLiteral("%1 cannot be added: %2").arg(name, reason));
        return;
    }
    if (!ensureUserFolder())
        return;
    const QString target =
        QDir(m_folder).filePath(editors::nextUserPictureName(m_folder, source, int(m_paths.size())));
    // QFile::copy does not overwrite, so a file that has taken the name in the meantime makes this
    // fail instead of being lost.
    if (!QFile::copy(source, target)) {
        editors::showTips(
            this, QStringLiteral("%1 cannot be copied to %2.").arg(name, QDir::toNativeSeparators(target)));
        return;
    }
    rebuildStrip();
    // Looked up by path because the new file's place depends on the name order. rebuildStrip has
    // set m_next to 0, so selectThumbnail starts no animation yet; thumbnailTick does so when it
    // reaches the cell.
    const int added = int(m_paths.indexOf(target));
    if (added >= 0)
        selectThumbnail(added);
    m_stripScroll->horizontalScrollBar()->setValue(m_stripScroll->horizontalScrollBar()->maximum());
    m_stripView->update();
}

void PictureBrowser::deleteSelected()
{
    // The button is disabled for other categories, but the method is public and can be called
    // without it.
    if (m_category != editors::kUserCategory)
        return;
    if (!editors::askYesNo(this, QStringLiteral("Are you sure delete the image watermark?")))
        return;
    if (m_selected < 0 || m_selected >= m_paths.size())
        return;
    // Saved because rebuildStrip scrolls back to the start. If the shorter strip no longer reaches
    // this far, the scroll bar limits the value to its new maximum.
    const int scroll = m_stripScroll->horizontalScrollBar()->value();
    const QString path = m_paths.at(m_selected);
    // A file that is already gone counts as deleted: the strip is simply listed again without it.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        editors::showTips(this, QStringLiteral("%1 cannot be deleted.").arg(QFileInfo(path).fileName()));
        return;
    }
    rebuildStrip();
    m_stripScroll->horizontalScrollBar()->setValue(scroll);
}
