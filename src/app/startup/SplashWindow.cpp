/*
 * Two repeating timers drive the splash through its phases. showEvent picks the starting phase,
 * fadeStep moves the alpha in both directions, and holdEnded leads from the hold to the fade-out
 * or straight to closing. Clicks take the same transitions early, and hideEvent gives back the
 * wait cursor that showEvent set.
 */
#include "app/startup/SplashWindow.h"

#include "app/widgets/Artwork.h"
#include "app/widgets/WindowPlacement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

SplashWindow::SplashWindow(QWidget *parent) : SplashWindow(ui::windowFadesWork(), parent) {}

SplashWindow::SplashWindow(bool fades, QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_fades(fades)
{
    setFixedSize(420, 160);
    setWindowTitle(QStringLiteral("Stampel"));
    // Transparent before the first show, otherwise the picture would flash at full opacity until
    // the first tick.
    if (m_fades)
        setWindowOpacity(0.0);
    m_picture = ui::art::splashPicture(qApp->devicePixelRatio());
    m_fadeTimer.setInterval(30);
    m_holdTimer.setInterval(2000);
    connect(&m_fadeTimer, &QTimer::timeout, this, &SplashWindow::fadeStep);
    connect(&m_holdTimer, &QTimer::timeout, this, &SplashWindow::holdEnded);
}

void SplashWindow::centre() { ui::centreOnScreen(this, QGuiApplication::primaryScreen()); }

void SplashWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyCursor = true;
    }
    // No event processing here: exec() runs the loop that paints the splash
    // and delivers the first timer tick.
    if (!m_fades) {
        m_level = 255;
        m_phase = Phase::Holding;
        m_holdTimer.start();
        return;
    }
    m_level = 0;
    m_phase = Phase::FadingIn;
    m_fadeTimer.start();
}

void SplashWindow::fadeStep()
{
    // Fading in, the 18th tick applies 255 and leaves 270, so the 19th lands here. The clamp back
    // to 255 makes the fade-out start from full opacity.
    if (m_level > 255) {
        m_level = 255;
        m_fadeTimer.stop();
        m_phase = Phase::Holding;
        m_holdTimer.start();
        return;
    }
    setWindowOpacity(m_level / 255.0);
    m_level += m_phase == Phase::FadingOut ? -10 : 15;
    // Fading out applies 255, 245 and so on down to 5, then reaches -5 and closes on the 26th
    // tick.
    if (m_level < 0) {
        m_fadeTimer.stop();
        m_phase = Phase::Closed;
        close();
    }
}

void SplashWindow::holdEnded()
{
    // The timer repeats, so without this stop it would fire again during the fade-out.
    m_holdTimer.stop();
    if (!m_fades) {
        m_phase = Phase::Closed;
        close();
        return;
    }
    m_phase = Phase::FadingOut;
    m_fadeTimer.start();
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_picture);
}

void SplashWindow::mousePressEvent(QMouseEvent *event)
{
    // One press per click; a double click arrives as a second press.
    if (m_phase == Phase::FadingIn) {
        m_level = 255;
        setWindowOpacity(1.0);
        m_fadeTimer.stop();
        m_phase = Phase::Holding;
        m_holdTimer.start();
    } else if (m_phase == Phase::Holding) {
        holdEnded();
    }
    event->accept();
}

void SplashWindow::hideEvent(QHideEvent *event)
{
    // However the splash ends (its fade, Escape, the window manager), the
    // timers stop and the cursor comes back.
    m_fadeTimer.stop();
    m_holdTimer.stop();
    m_phase = Phase::Closed;
    // Override cursors form a stack, so the flag pairs one restore with the one set in showEvent.
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    QDialog::hideEvent(event);
}
