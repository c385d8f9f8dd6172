/*
 * Shows what the decoder knows about one video. load() opens the file, videoInfoTexts() builds the
 * texts, partly by searching the decoder's information text and partly from its stream structures,
 * and load() puts them into the boxes. One index ties kBoxes, the texts and m_boxes together.
 * Headings and captions are no widgets but part of a background image that paintEvent() draws.
 * showFor() runs load() and then the modal loop; done() closes the file again.
 */
#include "app/windows/VideoInfoWindow.h"
#include "look/Look.h"

#include "app/widgets/Artwork.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/WindowPlacement.h"
#include "workspace/TextHelpers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace ui {

namespace {

constexpr int kWidth = 444;
constexpr int kHeight = 510;
constexpr int kBoxX = 92;
constexpr int kBoxWidth = 333;
constexpr int kBoxHeight = 18;

struct BoxPlace {
    const char *name; // the design's name of the box
    int y;
    const char *label;
};

// The row number is the index into VideoInfoTexts, so row 4, "Created:", shows t[4]. Reordering
// rows here means reordering videoInfoTexts() too; "Codec:" and "Bit Rate:" each occur twice and
// differ by position alone.
const BoxPlace kBoxes[12] = {
    {"Edit1", 32, "File Name:"},  {"Edit2", 62, "Duration:"},      {"Edit3", 92, "Bit Rate:"},
    {"edit5", 122, "File Size:"}, {"edit6", 153, "Created:"},      {"edit7", 216, "Codec:"},
    {"edit8", 245, "Size:"},      {"edit9", 274, "Frame Rate:"},   {"edit10", 334, "Codec:"},
    {"edit11", 364, "Bit Rate:"}, {"edit12", 394, "Sample Rate:"}, {"edit13", 424, "Channels:"},
};

// Headings over the three groups of boxes.
const struct {
    int y;
    const char *text;
} kHeadings[3] = {{8, "File"}, {190, "Video"}, {309, "Audio"}};

// The value of a labelled item of the decoder's information text: what
// follows the label up to the first comma or line end, looking at most
// `reach` characters past the label.
QString infoItem(const QString &text, const QString &label, int reach = 51)
{
    // The first occurrence counts. A missing label gives an empty string, which leaves the box
    // blank.
    const int at = text.indexOf(label);
    if (at < 0)
        return {};
    const QString tail = text.mid(at + label.size(), reach);
    // The nearest stop wins: "00:01:02, start" has its comma at 8 and gives "00:01:02". Without a
    // stop the whole tail is returned, cut at `reach`.
    int end = tail.size();
    for (QChar stop : {QChar(','), QChar('\r'), QChar('\n')}) {
        const int i = tail.indexOf(stop);
        if (i >= 0 && i < end)
            end = i;
    }
    return tail.left(end);
}

// Keeps the bare codec name: "h264 (High)" becomes "h264".
QString beforeFirstBlank(const QString &s)
{
    const int i = s.indexOf(' ');
    return i < 0 ? s : s.left(i);
}

// A minus sign marks a value as unknown and blanks the box, unit included: "-1" gives "", "48000"
// gives "48000 Hz". Zero is still shown.
QString unlessNegative(const QString &s, const char *unit)
{
    return s.contains('-') ? QString() : s + QLatin1String(unit);
}

QImage drawBackground(qreal dpr)
{
    QImage image(QSize(kWidth, kHeight) * dpr, QImage::Format_RGB32);
    // Set before the painter starts, so that all drawing below uses logical coordinates: at ratio
    // 2 the image has 888 x 1020 pixels but is still painted as 444 x 510.
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0xf4, 0xf6, 0xf9));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = QColor::fromRgb(art::accentColour());
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    for (const auto &h : kHeadings) {
        font.setBold(true);
        p.setFont(font);
        p.setPen(accent);
        p.drawText(QRectF(16, h.y, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(h.text));
        p.setPen(QPen(QColor(0xd8, 0xde, 0xe6), 1));
        // The half pixel centres the 1 wide line on a pixel row; on a whole number antialiasing
        // would smear it over two rows at ratio 1.
        p.drawLine(QPointF(16, h.y + 19.5), QPointF(kWidth - 16, h.y + 19.5));
    }
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x4b, 0x55, 0x63));
    for (const BoxPlace &b : kBoxes)
        p.drawText(QRectF(8, b.y, kBoxX - 14, kBoxHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromLatin1(b.label));
    return image;
}

} // namespace

QDateTime fileCreationTime(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.lastModified();
}

VideoInfoTexts videoInfoTexts(const media::Decoder &decoder, const QString &fileName,
                              const QDateTime &created)
{
    VideoInfoTexts t;
    const QString text = decoder.GetFileInfoText();
    media::TVideoStreamInfo video;
    decoder.GetVideoStreamInfo(video);
    media::TAudioStreamInfo audio;
    decoder.GetAudioStreamInfo(audio);

    // The name is taken from the path itself: read from the information
    // text it would end at the first comma of a name such as "a, b.mp4".
    t[0] = QFileInfo(fileName).fileName();
    t[1] = infoItem(text, QStringLiteral("Duration: "));
    t[2] = infoItem(text, QStringLiteral("bitrate: "));
    // The video stream's own rate replaces the one from the text when it lies strictly between the
    // two limits: 2500000 gives "2500 kbps". Otherwise the text's figure stays.
    if (video.BitRate > 1000 && video.BitRate < 5000000)
        t[2] = QString::number(video.BitRate / 1000) + QStringLiteral(" kbps");
    t[3] = infoItem(text, QStringLiteral("File Size: "));
    t[4] = QLocale::c().toString(created.toLocalTime(), QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
    t[5] = beforeFirstBlank(infoItem(text, QStringLiteral("Video: ")));
    t[6] = QStringLiteral("%1 X %2 pixels").arg(video.Width).arg(video.Height);
    // The cast comes before the division to keep the fraction: 30000 / 1001 gives 29.97, not 29. A
    // zero denominator counts as 0 frames per second.
    const double fps = video.FrameRateDen != 0 ? double(video.FrameRateNum) / video.FrameRateDen : 0.0;
    t[7] =
        workspace::FormatFloatDot(QStringLiteral("#.##"), fps).replace(QChar('.'), QLocale().decimalPoint())
        + QStringLiteral(" fps");
    t[8] = beforeFirstBlank(infoItem(text, QStringLiteral("Audio: ")));
    // Dividing as double keeps the sign of a small negative rate: -1 becomes -0.001, where
    // whole-number division would give 0.
    t[9] = unlessNegative(workspace::FloatToDotText(double(audio.BitRate) / 1000.0), " kbps");
    t[10] = unlessNegative(QString::number(audio.SampleRate), " Hz");
    t[11] = unlessNegative(QString::number(audio.Channels), "");
    return t;
}

VideoInfoWindow::VideoInfoWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("INFO_form"));
    setWindowTitle(QStringLiteral("Video Info"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    look::keepKeyboardOrder(this);
    // setWindowFlags() replaces the whole set, so the window type Qt::Dialog has to be named
    // again.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    m_background = drawBackground(devicePixelRatioF());
    for (int i = 0; i < 12; ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(kBoxes[i].name));
        edit->setReadOnly(true);
        edit->setFrame(true);
        edit->setGeometry(kBoxX, kBoxes[i].y, kBoxWidth, kBoxHeight);
        // The caption is painted on the background: it names the box.
        edit->setAccessibleName(QString::fromLatin1(kBoxes[i].label).remove(QLatin1Char(':')).trimmed());
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid #d8dee6; background: white; color: #1f2937;"
                           " padding: 0 3px; font: 12px 'Liberation Sans'; }"));
        m_boxes[size_t(i)] = edit;
    }
    m_ok = new ImageButton(this);
    m_ok->setObjectName(QStringLiteral("OK_BUTTON"));
    // The colour matches the fill in drawBackground(); change both together.
    m_ok->setPicture(art::dialogButtonStrip(QSize(75, 24), QColor(0xf4, 0xf6, 0xf9), devicePixelRatioF()));
    m_ok->setCaption(QStringLiteral("OK"));
    m_ok->setCaptionColor(Qt::white);
    m_ok->setCaptionPixelSize(13);
    m_ok->move(351, 481);
    m_ok->setAccessibleName(QStringLiteral("OK"));
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
}

// The decoder is reused from call to call, so an earlier file is closed first. On failure the
// boxes keep their former texts; on success the file stays open until done() or the next load().
bool VideoInfoWindow::load(const QString &fileName)
{
    m_decoder.CloseFile();
    if (!m_decoder.LoadFile(fileName)) {
        m_decoder.CloseFile();
        return false;
    }
    const VideoInfoTexts texts = videoInfoTexts(m_decoder, fileName, fileCreationTime(fileName));
    for (int i = 0; i < 12; ++i) {
        m_boxes[size_t(i)]->setText(texts[size_t(i)]);
        // setText() leaves the cursor at the end, which would scroll a long file name to its tail.
        m_boxes[size_t(i)]->setCursorPosition(0);
    }
    return true;
}

void VideoInfoWindow::showFor(const QString &fileName)
{
    if (!load(fileName))
        return;
    centreOnScreen(this, QGuiApplication::primaryScreen());
    m_ok->setFocus();
    exec();
}

void VideoInfoWindow::paintEvent(QPaintEvent *)
{
    // The ratio can change when the window moves to another screen; the image is then drawn anew
    // to stay sharp.
    if (!qFuzzyCompare(m_background.devicePixelRatio(), devicePixelRatioF()))
        m_background = drawBackground(devicePixelRatioF());
    QPainter(this).drawImage(QPoint(0, 0), m_background);
}

// accept() and reject() both end here, so OK, Escape and the title bar's close button all release
// the file, and they do so before exec() returns.
void VideoInfoWindow::done(int result)
{
    m_decoder.CloseFile();
    QDialog::done(result);
}

} // namespace ui
