#include "app/startup/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <QUrl>

#include <memory>

namespace {
// A request longer than this is not one of ours.
constexpr qint64 kMaxRequestBytes = 1 << 20;
} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &folder, QObject *parent)
    : QObject(parent), m_key(key), m_folder(folder)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
    QDir().mkpath(m_folder);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const { return QDir(m_folder).filePath(m_key + QStringLiteral(".lock")); }

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(m_key + QStringLiteral(".socket"));
}

bool SingleInstance::start() { return start({}, {}); }

bool SingleInstance::start(const QStringList &files, const QString &activationToken)
{
    if (m_primary)
        return true;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes a lock stale, never its age: a copy may run for days.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            askPrimaryToRaise(files, activationToken);
            return false;
        }
        // The lock cannot be made at all (no permission, full disk): run
        // rather than refuse to start.
        m_primary = true;
        return true;
    }
    m_primary = true;
    // A socket file left by a crashed copy would stop listen(); we own the lock now.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(socketPath());
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The request is handled once, when "end" arrives or the peer has gone
        // (it may write everything and leave before we look).
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto take = [this, socket, buffer, done] {
            if (*done)
                return;
            buffer->append(socket->readAll());
            const bool complete =
                buffer->endsWith("end\n") || socket->state() != QLocalSocket::ConnectedState;
            if (buffer->size() > kMaxRequestBytes) {
                *done = true;
                socket->abort();
                return;
            }
            if (complete) {
                *done = true;
                handleRequest(*buffer);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        connect(socket, &QLocalSocket::disconnected, this, take);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0 || socket->state() != QLocalSocket::ConnectedState)
            take();
    }
}

void SingleInstance::handleRequest(const QByteArray &request)
{
    bool raise = false;
    QStringList files;
    QString token;
    for (const QByteArray &line : request.split('\n')) {
        if (line == "raise")
            raise = true;
        else if (line.startsWith("open ")) {
            const QUrl url = QUrl::fromEncoded(line.mid(5), QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile())
                files << url.toLocalFile();
        } else if (line.startsWith("token "))
            token = QString::fromUtf8(line.mid(6));
    }
    if (!raise)
        return;
    // Told from the event loop, not from inside the socket's handler: adding
    // the files runs an event loop of its own, in which the socket goes.
    QMetaObject::invokeMethod(
        this,
        [this, files, token] {
            if (!token.isEmpty())
                emit activationTokenReceived(token);
            if (!files.isEmpty())
                emit openRequested(files);
            emit raiseRequested();
        },
        Qt::QueuedConnection);
}

bool SingleInstance::askPrimaryToRaise(const QStringList &files, const QString &activationToken)
{
    QByteArray request = QByteArrayLiteral("raise\n");
    for (const QString &file : files)
        request += "open " + QUrl::fromLocalFile(file).toEncoded() + '\n';
    // A token is one line of printable text; anything else is not passed on.
    if (!activationToken.isEmpty() && !activationToken.contains(QLatin1Char('\n')))
        request += "token " + activationToken.toUtf8() + '\n';
    request += "end\n";
    // The first copy may hold the lock but not listen yet (it is starting).
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(100)) {
            socket.write(request);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return sent;
        }
        QThread::msleep(100);
    }
    return false;
}
