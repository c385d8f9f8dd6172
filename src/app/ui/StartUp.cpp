/*
 * Loads the media libraries first and shows the label only when both are usable; otherwise it
 * warns and returns 1.
 */
#include "app/ui/StartUp.h"

#include "media/MediaLibs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

int runStampel(int argc, char **argv)
{
    // Must exist before any widget, including the warning box.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Stampel");
    QString why;
    if (!media::LibAVLoaded(&why) || !media::LoadSDLLib(&why)) {
        QMessageBox::warning(nullptr, "Tips", "Can not find required files, please reinstall!");
        return 1;
    }
    QLabel label("Stampel");
    label.setWindowTitle("Stampel");
    label.resize(837, 520);
    label.show();
    return app.exec();
}
