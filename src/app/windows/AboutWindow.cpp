/*
 * Paints the fixed parts of the dialog once into a background image and lays live widgets over it
 * for the version, the two links and the button. The captions in the image and the widgets beside
 * them share coordinates, so they have to be moved together. A link is an ordinary label with an
 * event filter that builds its address from the label's text when clicked. The image is redrawn
 * only when a paint finds another pixel ratio.
 */
#include "app/windows/AboutWindow.h"
#include "look/Look.h"

#include "app/widgets/Artwork.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/WindowPlacement.h"
#include "app/update/WebAddresses.h"
#include "workspace/Version.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>

#include <functional>
#include <QPainter>
#include <QScreen>
#include <QUrl>

namespace ui {

namespace {

constexpr int kWidth = 408;
constexpr int kHeight = 233;
const QColor kPanel(0xf4, 0xf6, 0xf9);

QImage drawBackground(qreal dpr)
{
    // Allocated in device pixels but painted in logical ones, because the ratio is set before the
    // painter starts. At 1.5 the image is 612 x 350.
    QImage image(QSize(kWidth, kHeight) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The icon and the name on a band across the top.
    p.fillRect(QRectF(0, 0, kWidth, 64), QColor::fromRgb(art::accentColour()));
    // Requested at its device size, 66 pixels at a ratio of 1.5, so that drawing it into 44
    // logical pixels need not rescale it.
    const QImage icon = art::appIcon(qRound(44 * dpr));
    p.drawImage(QRectF(16, 10, 44, 44), icon);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(72, 10, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Stampel"));

    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x4b, 0x55, 0x63));
    // These y values are repeated in the constructor for the widgets to the right. The caption
    // boxes run from x = 24 to 100, where those widgets begin.
    const struct {
        int y;
        const char *text;
    } labels[3] = {{84, "Version: "}, {110, "Support:"}, {136, "HomePage:"}};
    for (const auto &l : labels)
        p.drawText(QRectF(24, l.y, 76, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(l.text));
    p.setPen(QPen(QColor(0xd8, 0xde, 0xe6), 1));
    // The half pixel centres the one-pixel pen on a pixel row; on a whole number antialiasing
    // would smear it over two rows at a ratio of 1.
    p.drawLine(QPointF(16, 168.5), QPointF(kWidth - 16, 168.5));
    p.setPen(QColor(0x6b, 0x72, 0x80));
    font.setPixelSize(11);
    p.setFont(font);
    // The text box ends at x = 302, short of the OK button, which starts at 317.
    p.drawText(QRectF(24, 178, kWidth - 130, 36), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QStringLiteral("Copyright \u00a9 2026 the Stampel developers. All rights reserved."));
    return image;
}

QLabel *linkLabel(QWidget *parent, const char *name, const QString &text, int y)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(text);
    label->setGeometry(100, y, 290, 18);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("QLabel { color: #2563eb; font: 12px 'Liberation Sans'; }"
                                        "QLabel:hover { text-decoration: underline; }"));
    return label;
}

// Opens `url` when `label` is clicked with the left button.
class LinkClick : public QObject {
public:
    // The label is the parent and deletes the filter with itself, so callers can drop the pointer
    // that new returns. The address comes from a function, called at each click, so it follows the
    // label's current text.
    LinkClick(QLabel *label, std::function<QUrl()> url) : QObject(label), m_url(std::move(url))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            QDesktopServices::openUrl(m_url());
            // The release is used up here; other events pass on to the label.
            return true;
        }
        return false;
    }

private:
    std::function<QUrl()> m_url;
};

} // namespace

AboutWindow::AboutWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ABOUT_Form"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    look::keepKeyboardOrder(this);
    // This replaces the whole set of flags, leaving a title and a close button on a fixed-size
    // dialog.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // The window has not been shown yet, so its final screen may have another ratio; paintEvent()
    // checks again.
    m_background = drawBackground(devicePixelRatioF());

    ver = new QLabel(workspace::stampelVersion(), this);
    ver->setObjectName(QStringLiteral("ver"));
    ver->setGeometry(100, 84, 200, 18);
    ver->setStyleSheet(QStringLiteral("QLabel { color: #1f2937; font: bold 12px 'Liberation Sans'; }"));

    supportLink = linkLabel(this, "support_link", QString::fromLatin1(kSupportAddress), 110);
    // The label shows the bare address, so the scheme is added here; the home page's text is
    // already a full URL.
    new LinkClick(supportLink, [this] { return QUrl(QStringLiteral("mailto:") + supportLink->text()); });
    homeLink = linkLabel(this, "home_link", QString::fromLatin1(kHomePageUrl), 136);
    new LinkClick(homeLink, [this] { return QUrl(homeLink->text()); });

    m_ok = new ImageButton(this);
    m_ok->setObjectName(QStringLiteral("OK_BUTTON"));
    m_ok->setPicture(art::dialogButtonStrip(QSize(75, 24), kPanel, devicePixelRatioF()));
    m_ok->setCaption(QStringLiteral("OK"));
    m_ok->setCaptionColor(Qt::white);
    m_ok->setCaptionPixelSize(13);
    m_ok->move(kWidth - 16 - 75, 184);
    m_ok->setAccessibleName(QStringLiteral("OK"));
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
}

void AboutWindow::showCentred()
{
    // Centring comes before exec(), which does not return until the dialog closes. The window is
    // still hidden at this point, so its size without the frame is used.
    centreOnScreen(this, QGuiApplication::primaryScreen());
    m_ok->setFocus();
    exec();
}

void AboutWindow::paintEvent(QPaintEvent *)
{
    if (!qFuzzyCompare(m_background.devicePixelRatio(), devicePixelRatioF()))
        m_background = drawBackground(devicePixelRatioF());
    QPainter(this).drawImage(QPoint(0, 0), m_background);
}

} // namespace ui
