#include "app/startup/StartUp.h"
#include "output/TaskForkServer.h"

#include "app/widgets/Artwork.h"
#include "app/startup/SingleInstance.h"
#include "app/windows/MainWindow.h"
#include "app/startup/SplashWindow.h"

#include "media/LibraryLog.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QFont>
#include <QIcon>
#include <QPixmap>

namespace {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ui::art::appIcon(size)));
    return icon;
}

} // namespace

QStringList pathsFromArguments(const QStringList &arguments, const QString &currentFolder)
{
    QStringList paths;
    bool optionsEnd = false;
    for (const QString &arg : arguments) {
        if (!optionsEnd && arg == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Options are Qt's own (taken out before this) or unknown: skipped.
        if (!optionsEnd && arg.startsWith(QLatin1Char('-')))
            continue;
        QString path = arg;
        const QUrl url(arg, QUrl::StrictMode);
        if (arg.startsWith(QLatin1String("file:")) && url.isLocalFile())
            path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        paths << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
    }
    return paths;
}

void applyStampelLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
}

int runStampel(int argc, char **argv)
{
    // The helper that forks the runs' tasks, made while this process has no
    // other thread; the runs start stampel-cli when it cannot be made. It
    // ends with this process.
    output::TaskForkServer::setProcessHelper(output::TaskForkServer::forkHelper(argc, argv));
    struct HelperGoes {
        ~HelperGoes() { output::TaskForkServer::setProcessHelper(nullptr); }
    } helperGoes;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stampel"));
    media::routeLibraryLog();
    QApplication::setOrganizationName(QStringLiteral("Stampel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("stampel"));
    applyStampelLook();

    const QStringList paths = pathsFromArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    SingleInstance instance;
    if (!instance.start(paths, activationToken))
        return 0;

    QApplication::setWindowIcon(applicationIcon());

    MainWindow form;
    if (!form.created())
        return 1;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, &MainWindow::bringToFront);
    QObject::connect(&instance, &SingleInstance::openRequested, &form, &MainWindow::openPaths);
    // Wayland lets a window come to the front only with the token the desktop
    // gave the start that asked for it; the platform reads it from here.
    QObject::connect(&instance, &SingleInstance::activationTokenReceived, &form,
                     [](const QString &token) { qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8()); });
    // The later windows (editors, output, effects, information, options,
    // about, update, tips) are created here, in that order, as they come.

    {
        SplashWindow splash;
        splash.centre();
        splash.exec();
    }
    form.show();
    if (!paths.isEmpty())
        QTimer::singleShot(0, &form, [&form, paths] { form.openPaths(paths); });
    return app.exec();
}
