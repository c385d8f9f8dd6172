#pragma once
// One running copy of the desktop program per user session.
//
// The first copy holds a lock file and listens on a local socket, both named
// after the key ("Stampel_Software") in the user's runtime folder. A later
// copy finds the lock held by a living process, asks the first copy over the
// socket to bring its main window to the front (handing over the files it
// was started with and the desktop's activation token), and ends without
// showing anything.
//
// What goes over the socket, one request per connection, lines ending in LF:
//   raise
//   open <file URL, percent-encoded>     (any number)
//   token <activation token>             (at most one)
//   end A lock left behind by a copy that crashed belongs to a process
// that no longer runs; it is taken over, so it never blocks a start.
// Main thread.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDefaultKey = "Stampel_Software";

    // `folder`: where the lock and the socket live; empty = the user's
    // runtime folder.
    explicit SingleInstance(const QString &key = QString::fromLatin1(kDefaultKey),
                            const QString &folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it now holds the lock and listens).
    // False when another copy runs; that copy has then been asked to raise its
    // window (waits at most about two seconds for it to answer the socket).
    bool start();
    // The same, handing `files` (absolute paths) and `activationToken` (may be
    // empty) to the first copy when there is one.
    bool start(const QStringList &files, const QString &activationToken);

    bool isPrimary() const { return m_primary; }
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later copy asked the first one to show itself (main thread).
    void raiseRequested();
    // The later copy was started with these files (absolute paths; emitted
    // before raiseRequested, only when there are files).
    void openRequested(const QStringList &files);
    // The desktop's token for bringing a window to the front, when the later
    // copy had one (emitted before raiseRequested).
    void activationTokenReceived(const QString &token);

private:
    void onNewConnection();
    bool askPrimaryToRaise(const QStringList &files, const QString &activationToken);
    void handleRequest(const QByteArray &request);

    QString m_key;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
};
