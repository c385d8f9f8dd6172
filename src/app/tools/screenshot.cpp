// Developer tool: shows the main window with the given videos in its list and
// saves a picture of it, for the documentation.
//   stampel-screenshot out.png [video ...]
// or writes the application icon in the sizes a desktop menu uses:
//   stampel-screenshot --icons folder
// Run it under a virtual display (or QT_QPA_PLATFORM=offscreen).
#include "workspace/Settings.h"
#include "app/Artwork.h"
#include "app/StartUp.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyStampelLook();
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: stampel-screenshot out.png [video ...]\n");
        return 2;
    }
    if (args.first() == QLatin1String("--icons") && args.size() == 2) {
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            if (!ui::art::appIcon(size).save(QDir(args.at(1)).filePath(
                    QStringLiteral("stampel-%1.png").arg(size))))
                return 1;
        return 0;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    MainWindow form;
    if (!form.created())
        return 1;
    form.show();
    form.addFiles(args.mid(1));
    QTimer::singleShot(500, &form, [&] {
        const bool saved = form.grab().save(args.first());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
