/*
 * Passes what follows a finished run on to other services: D-Bus for the file manager and logind,
 * the desktop's URL handler for folders, SDL for sound. Only the sound keeps state: playSound()
 * fills a device, and a 100 ms timer gives it back through closeSound().
 */
#include "app/run/DesktopRunActions.h"

#include "media/MediaLibs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <SDL.h>

namespace ui {

DesktopRunActions::DesktopRunActions() = default;

DesktopRunActions::~DesktopRunActions() { closeSound(); }

// May be called with nothing open: the id goes back to 0, which SDL never gives to an opened
// device, so no device is closed twice.
void DesktopRunActions::closeSound()
{
    if (m_soundWatch)
        m_soundWatch->stop();
    if (m_soundDevice)
        SDL_CloseAudioDevice(m_soundDevice);
    m_soundDevice = 0;
}

bool DesktopRunActions::showFileInFolder(const QString &file)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // Blocks the calling thread for at most 5000 ms; an error or a timeout falls through to
    // opening the folder alone.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return openFolder(QFileInfo(file).absolutePath());
}

bool DesktopRunActions::openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void DesktopRunActions::playSound(const QString &file)
{
    if (!QFileInfo(file).isFile() || !media::LoadSDLLib())
        return;
    SDL_AudioSpec wanted{};
    Uint8 *data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.toLocal8Bit().constData(), &wanted, &data, &length))
        return;
    // The previous sound is cut off only after the new file has loaded, so an unreadable file
    // leaves it playing.
    closeSound();
    m_soundDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (m_soundDevice) {
        // SDL copies the samples into its queue, so the buffer can be freed below while they still
        // play.
        SDL_QueueAudio(m_soundDevice, data, length);
        SDL_PauseAudioDevice(m_soundDevice, 0);
        if (!m_soundWatch) {
            m_soundWatch = std::make_unique<QTimer>();
            m_soundWatch->setInterval(100);
            QObject::connect(m_soundWatch.get(), &QTimer::timeout, [this] {
                // An empty queue may still have its last piece in the
                // device: it is closed at the next look.
                if (SDL_GetQueuedAudioSize(m_soundDevice) > 0)
                    m_soundDrained = false;
                else if (!m_soundDrained)
                    m_soundDrained = true;
                else
                    closeSound();
            });
        }
        m_soundDrained = false;
        m_soundWatch->start();
    }
    SDL_FreeWAV(data);
}

void DesktopRunActions::quitApplication()
{
    // Runs on a later turn of the event loop, so the caller finishes first.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void DesktopRunActions::restartOrPowerOff(bool restart)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        restart ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
    call << true; // interactive: logind may ask for permission
    QDBusConnection::systemBus().asyncCall(call);
}

} // namespace ui
