#pragma once
// One running copy of the desktop program per user session.
//
// The first copy holds a lock file and listens on a local socket, both named
// after the key ("Stampel_Software") in the user's runtime folder. A later
// copy finds the lock held by a living process, asks the first copy over the
// socket to bring its main window to the front, and ends without showing
// anything. A lock left behind by a copy that crashed belongs to a process
// that no longer runs; it is taken over, so it never blocks a start.
// Main thread.
#include <QObject>
#include <QString>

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

    bool isPrimary() const { return m_primary; }
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later copy asked the first one to show itself (main thread).
    void raiseRequested();

private:
    void onNewConnection();
    bool askPrimaryToRaise();

    QString m_key;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
};
