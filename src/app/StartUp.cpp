/*
 * Builds the application object, the shared look, the single-instance guard and the main window in
 * that order, then runs the event loop and returns its result. Both early returns come before the
 * splash is shown: a second copy leaves with 0, a main window that could not be created with 1.
 */
#include "app/StartUp.h"

#include "app/Artwork.h"
#include "app/SingleInstance.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"

#include <QApplication>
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

void applyStampelLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
}

int runStampel(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stampel"));
    QApplication::setOrganizationName(QStringLiteral("Stampel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("stampel"));
    applyStampelLook();

    SingleInstance instance;
    if (!instance.start())
        return 0;

    QApplication::setWindowIcon(applicationIcon());

    // Declared after the application and the instance, so it is destroyed before them: the lock is
    // still held while the windows go away.
    MainWindow form;
    if (!form.created())
        return 1;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, &MainWindow::bringToFront);
    // The later windows (editors, output, effects, information, options,
    // about, update, tips) are created here, in that order, as they come.

    {
        SplashWindow splash;
        splash.centre();
        splash.exec();
    }
    form.show();
    return app.exec();
}
