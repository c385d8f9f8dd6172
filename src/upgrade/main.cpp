// stampel-upgrade: started by Stampel after an update was downloaded and
// verified, with
//   stampel-upgrade --staging <folder> --install <folder> --wait-pid <pid>
// It waits for that process to end, checks the staged files again, copies
// them into the install folder when it can be written and starts Stampel
// again; otherwise it tells the user where the files are.
#include "upgrade/StagedUpdate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace {

bool processAlive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

void tell(const QString &text, bool failure)
{
    std::fprintf(stderr, "stampel-upgrade: %s\n", qPrintable(text));
    if (QGuiApplication::platformName() == QLatin1String("offscreen")
        || QGuiApplication::platformName() == QLatin1String("minimal"))
        return;
    QMessageBox box(failure ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Update"), text,
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Installs a downloaded Stampel update."));
    parser.addHelpOption();
    const QCommandLineOption staging(
        QStringLiteral("staging"), QStringLiteral("Folder of the verified files."), QStringLiteral("folder"));
    const QCommandLineOption install(QStringLiteral("install"), QStringLiteral("The program's folder."),
                                     QStringLiteral("folder"));
    const QCommandLineOption waitPid(QStringLiteral("wait-pid"),
                                     QStringLiteral("Process to wait for before copying."),
                                     QStringLiteral("pid"));
    const QCommandLineOption noRestart(QStringLiteral("no-restart"),
                                       QStringLiteral("Do not start Stampel afterwards."));
    parser.addOptions({staging, install, waitPid, noRestart});
    parser.process(app);
    if (!parser.isSet(staging) || !parser.isSet(install)) {
        std::fprintf(stderr, "stampel-upgrade: --staging and --install are needed\n");
        return 2;
    }

    // The program being replaced must have ended first (at most a minute).
    const qint64 pid = parser.value(waitPid).toLongLong();
    QDeadlineTimer deadline(60 * 1000);
    while (processAlive(pid) && !deadline.hasExpired())
        QThread::msleep(100);
    if (processAlive(pid)) {
        tell(QStringLiteral("Stampel is still running; close it and try the update again."), true);
        return 3;
    }

    QString message;
    const upgrade::InstallResult result =
        upgrade::installStaged(parser.value(staging), parser.value(install), &message);
    if (result != upgrade::InstallResult::Installed) {
        tell(message, true);
        return result == upgrade::InstallResult::NotWritable ? 4 : 5;
    }
    if (!parser.isSet(noRestart)) {
        QString folder = parser.value(install);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        QProcess::startDetached(folder + QStringLiteral("stampel"), {});
    } else {
        std::fprintf(stderr, "stampel-upgrade: %s\n", qPrintable(message));
    }
    return 0;
}
