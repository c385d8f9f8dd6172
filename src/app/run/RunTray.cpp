/*
 * Turns clicks on a tray icon and its menu into signals and leaves acting on them to the receiver.
 * The menu is built in every case, the icon only where a tray is available, so each use of the
 * icon is guarded by a null check. The shown state, progress and hint are stored even without an
 * icon.
 */
#include "app/run/RunTray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

RunTray::RunTray(QObject *parent) : QObject(parent)
{
    TrayPopupMenu2 = new QMenu;
    TrayPopupMenu2->setObjectName(QStringLiteral("TrayPopupMenu2"));
    OpenWindow1 = TrayPopupMenu2->addAction(QStringLiteral("Open Window"));
    OpenWindow1->setObjectName(QStringLiteral("OpenWindow1"));
    Pause1 = TrayPopupMenu2->addAction(QStringLiteral("Pause"));
    Pause1->setObjectName(QStringLiteral("Pause1"));
    Exit1 = TrayPopupMenu2->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    connect(OpenWindow1, &QAction::triggered, this, &RunTray::openWindowRequested);
    // The caption is the only record of the paused state. A click does not change it; that takes a
    // call to setPaused, and until then a second click sends the same request again.
    connect(Pause1, &QAction::triggered, this, [this] {
        if (Pause1->text() == QLatin1String("Pause"))
            emit pauseRequested();
        else
            emit resumeRequested();
    });
    connect(Exit1, &QAction::triggered, this, &RunTray::exitRequested);

    // Asked once, here: a later change of the test override does not add or remove the icon of an
    // existing object.
    if (available()) {
        m_icon = new QSystemTrayIcon(progressIcon(0), this);
        m_icon->setContextMenu(TrayPopupMenu2);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                emit openWindowRequested();
        });
    }
}

// The menu was created without a parent, so it is deleted by hand; the icon is a child of this
// object.
RunTray::~RunTray() { delete TrayPopupMenu2; }

namespace {
std::optional<bool> g_availableForTesting;
}

bool RunTray::available()
{
    return g_availableForTesting ? *g_availableForTesting : QSystemTrayIcon::isSystemTrayAvailable();
}

void RunTray::setAvailableForTesting(std::optional<bool> available) { g_availableForTesting = available; }

void RunTray::setShown(bool shown)
{
    m_shown = shown;
    if (m_icon)
        m_icon->setVisible(shown);
}

void RunTray::setProgress(int iconIndex, const QString &hint)
{
    iconIndex = std::clamp(iconIndex, 0, 10);
    // Compared before the new index is stored, so the picture is redrawn only when the step
    // changes.
    if (iconIndex != m_iconIndex && m_icon)
        m_icon->setIcon(progressIcon(iconIndex));
    m_iconIndex = iconIndex;
    m_hint = hint;
    if (m_icon)
        m_icon->setToolTip(hint);
}

void RunTray::setPaused(bool paused)
{
    Pause1->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
}

QIcon RunTray::progressIcon(int iconIndex)
{
    QIcon icon;
    for (int size : {16, 22, 32, 48}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring(1.5, 1.5, size - 3.0, size - 3.0);
        p.setPen(QPen(QColor(90, 90, 90), size / 8.0));
        p.drawEllipse(ring);
        p.setPen(QPen(QColor(46, 160, 67), size / 8.0, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. The
        // start of 90 * 16 is the top, and the minus sign makes the arc grow clockwise: index 3
        // spans -1728, which is 108 degrees, and index 10 closes the circle.
        p.drawArc(ring, 90 * 16, -iconIndex * 36 * 16);
        // Painting must end before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(picture);
    }
    return icon;
}
