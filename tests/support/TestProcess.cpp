/*
 * Reads the process's own memory and user from the system, and repeats a single test of the
 * running program under another user id. The repeat starts this same executable through setpriv
 * with a gtest filter, then judges it by exit status and printed summary together.
 */
#include "TestProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The value follows the label in kB, so "VmRSS: 20480 kB" gives 20480 / 1024 = 20.0. Zero
    // means the figure could not be read.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

bool runningAsRoot() { return ::geteuid() == 0; }

bool runTestAsNobody(const QString &testName, QString *why)
{
    const passwd *nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!nobody || nobody->pw_uid == 0 || setpriv.isEmpty()) {
        *why = QStringLiteral("unavailable");
        return false;
    }
    // A home of its own: nobody's is usually a folder that does not exist.
    QTemporaryDir home(QStringLiteral("/tmp/stampel-nobody-XXXXXX"));
    // The folder belongs to the user who created it, so without the change of owner the child
    // could not write to its own HOME and TMPDIR.
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
        *why = QStringLiteral("unavailable");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("TMPDIR"), home.path());
    // These would still point at the calling user's folders, which the child may not be able to
    // use.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(setpriv, {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                      QStringLiteral("--clear-groups"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                      QStringLiteral("--gtest_filter=") + testName});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        *why = QStringLiteral("the run as nobody did not end");
        return false;
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    // Exit code 0 is not enough: gtest also returns it when the filter matches nothing or the test
    // skips itself. The summary must therefore count one passed test.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !output.contains(QStringLiteral("[  PASSED  ] 1 test"))
        || output.contains(QStringLiteral("[  SKIPPED ]"))) {
        *why = output;
        return false;
    }
    return true;
}

} // namespace testsupport
