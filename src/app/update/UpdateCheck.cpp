/*
 * Runs one update check at a time as a chain of callbacks. check() starts the transfer,
 * onUpdateFile() judges its text and either ends or opens the update window, and onVerified()
 * hands the staged files to the upgrade program. The early exits of onUpdateFile() and the
 * window's finished signal all lead to end(), which resets the running flag and the cursor and
 * tells the listeners.
 */
#include "app/update/UpdateCheck.h"

#include "app/widgets/MessageBoxes.h"
#include "app/update/UpdateTransfer.h"
#include "app/update/UpdateWindow.h"
#include "upgrade/StagedUpdate.h"
#include "workspace/Settings.h"
#include "workspace/Version.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace ui {

namespace {
constexpr const char *kNoNetwork = "Can not updating, please check your network connection!";
constexpr const char *kUnavailable = "Server is unavailable, please try again later!";
constexpr const char *kNoUpdates = "No updates available now!";
constexpr const char *kDownloadError = "Downloading error! Please try again later.";
constexpr const char *kRestartFailed = "Restart failed, please close other programs and try again.";
} // namespace

UpdateCheck::UpdateCheck(QWidget *window)
    : QObject(window), m_parent(window), m_network(new QNetworkAccessManager(this))
{
    m_staging = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Quarrendel/Stampel/update/");
    m_startUpgrade = &UpdateCheck::startUpgradeProgram;
    // Queued, so onVerified() and its caller can return before the program quits.
    m_quit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    m_openLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

UpdateCheck::~UpdateCheck()
{
    // Deleted here, before QObject's destructor removes the children, so it goes while the network
    // manager it was given still exists.
    delete m_transfer;
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

bool UpdateCheck::startUpgradeProgram(const QString &stagingFolder)
{
    // The program's name is joined on without a separator, so the folder has to end in one.
    const QString folder = workspace::ApplicationFolder();
    return QProcess::startDetached(folder + QStringLiteral("stampel-upgrade"),
                                   {QStringLiteral("--staging"), stagingFolder, QStringLiteral("--install"),
                                    folder, QStringLiteral("--wait-pid"),
                                    QString::number(QCoreApplication::applicationPid())});
}

void UpdateCheck::check(bool reportAll)
{
    // A second call is dropped together with its `reportAll`: a silent check under way stays
    // silent.
    if (m_running)
        return;
    m_running = true;
    m_reportAll = reportAll;
    emit busyChanged(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorSet = true;

    const QString server = workspace::Settings().readString(QString::fromLatin1(update::kServerKey),
                                                            QString::fromLatin1(update::kDefaultServer));
    m_transfer = new update::Transfer(m_network, update::updateFileUrl(server), update::kMaxUpdateFileBytes,
                                      m_timeoutMs, nullptr, this);
    connect(m_transfer, &update::Transfer::done, this, [this](update::Transfer::Outcome outcome) {
        // The body is taken first, and deleteLater() is used because the transfer is still
        // emitting this signal.
        const QByteArray text = m_transfer->body();
        m_transfer->deleteLater();
        m_transfer = nullptr;
        onUpdateFile(int(outcome), text);
    });
}

void UpdateCheck::report(const char *message, bool always)
{
    if (m_reportAll || always)
        tipsBox(m_parent, QString::fromLatin1(message));
}

// The outcome comes as an int because the header only forward-declares Transfer and cannot name
// its nested enum.
void UpdateCheck::onUpdateFile(int outcome, const QByteArray &text)
{
    if (update::Transfer::Outcome(outcome) != update::Transfer::Outcome::Complete) {
        report(kNoNetwork);
        return end();
    }
    const update::UpdateFile file = update::parseUpdateFile(text);
    if (!file.readable) {
        report(kUnavailable);
        return end();
    }
    if (file.newest <= update::readVersion(workspace::stampelVersion())) {
        report(kNoUpdates);
        return end();
    }
    // Checked only after the version, so a malformed rest goes unreported when there is nothing
    // newer.
    if (!file.restValid) {
        report(kUnavailable);
        return end();
    }
    if (!file.hasDownloadSection)
        return end();

    // The user now has to answer a box. Clearing the flag keeps end() from restoring the cursor a
    // second time.
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    if (tipsBox(m_parent, file.message, QString::fromLatin1(kTipsCaption),
                QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return end();
    if (!file.link.isEmpty()) {
        m_openLink(file.link);
        return end();
    }
    m_window = new UpdateWindow(m_parent);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    // Connected before run(), so a finish during that call would still reach end().
    connect(m_window, &QDialog::finished, this, &UpdateCheck::end);
    m_window->run(m_network, file.downloads, m_staging, m_timeoutMs,
                  [this](const QList<upgrade::StagedFile> &files) { onVerified(files); });
}

void UpdateCheck::onVerified(const QList<upgrade::StagedFile> &files)
{
    // Without a manifest nothing is started and the schedule stays as it was.
    if (!upgrade::writeManifest(m_staging, files)) {
        tipsBox(m_parent, QString::fromLatin1(kDownloadError));
        return;
    }
    const workspace::Settings settings;
    settings.setDaysOfUse(0);
    settings.setLastUseDate(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // An empty starter counts as a failed start and leads to the restart message.
    if (m_startUpgrade && m_startUpgrade(m_staging)) {
        if (m_quit)
            m_quit();
        return;
    }
    tipsBox(m_parent, QString::fromLatin1(kRestartFailed));
}

void UpdateCheck::end()
{
    // The guard makes a second call harmless. The state is cleared before the signals, so a slot
    // of finished() may start the next check at once.
    if (!m_running)
        return;
    m_running = false;
    m_window = nullptr;
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    emit busyChanged(false);
    emit finished();
}

} // namespace ui
