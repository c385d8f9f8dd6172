#pragma once
// The update check behind "Check Update", the options window's "Check now"
// and the automatic check at the first showing of the main window.
//
// It fetches the update file from the server named by the "UpdateServer"
// key of Setup.ini, compares its version with ours, shows the server's
// message, and for an update with downloads opens the update window, which
// fetches and verifies the files into a staging folder in the user's data
// folder. Only when every file matched does it record them, reset the update
// schedule and start stampel-upgrade (with an argument list; it installs the
// files after this program has ended), then ask this program to quit.
// A check started by the user (or while the options window is showing)
// also reports that no update exists and network failures; the automatic
// check is silent then. Asynchronous, main thread.
#include "app/update/UpdateFile.h"
#include "app/update/UpdateWindow.h"
#include "upgrade/StagedUpdate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QWidget;

namespace ui {

namespace update {
class Transfer;
}

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    // Message boxes and the update window open over `window`.
    explicit UpdateCheck(QWidget *window);
    ~UpdateCheck() override;

    // Starts a check unless one is running. `reportAll`: also tell that no
    // update exists and that the network failed.
    void check(bool reportAll);
    bool isRunning() const { return m_running; }

    // Time without any data after which a request fails.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Where verified files wait for the upgrade program.
    void setStagingFolder(const QString &folder) { m_staging = folder; }
    QString stagingFolder() const { return m_staging; }

    // Starts the upgrade program for the staged files; true when it started.
    using UpgradeStarter = std::function<bool(const QString &stagingFolder)>;
    void setUpgradeStarter(UpgradeStarter starter) { m_startUpgrade = std::move(starter); }
    // Ends this program once the upgrade program runs.
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // Opens the page of a message with "<link>".
    void setLinkOpener(std::function<void(const QUrl &)> open) { m_openLink = std::move(open); }

    // The update window of the running check, if it has one.
    UpdateWindow *window() const { return m_window; }

    // stampel-upgrade beside this program, started with an argument list.
    static bool startUpgradeProgram(const QString &stagingFolder);

signals:
    void busyChanged(bool busy);
    void finished();

private:
    void onUpdateFile(int outcome, const QByteArray &text);
    void onVerified(const QList<upgrade::StagedFile> &files);
    void report(const char *message, bool always = false);
    void end();

    QWidget *m_parent = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<update::Transfer> m_transfer;
    QPointer<UpdateWindow> m_window;
    QString m_staging;
    int m_timeoutMs = kDefaultTimeoutMs;
    UpgradeStarter m_startUpgrade;
    std::function<void()> m_quit;
    std::function<void(const QUrl &)> m_openLink;
    bool m_running = false;
    bool m_reportAll = false;
    bool m_cursorSet = false;
};

} // namespace ui
