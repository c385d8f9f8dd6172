// Developer tool: shows the main window with the given videos in its list and
// saves a picture of it, for the documentation.
//   stampel-screenshot out.png [video ...]
// or one of the other windows, opened on the first video:
//   stampel-screenshot --window info|text|image|browse|output|options out.png video [...]
// or writes the application icon in the sizes a desktop menu uses:
//   stampel-screenshot --icons folder
// Run it under a virtual display (or QT_QPA_PLATFORM=offscreen).
#include "workspace/Settings.h"
#include "app/Artwork.h"
#include "app/StartUp.h"
#include "app/MainWindow.h"
#include "app/OptionsWindow.h"
#include "app/OutputWindow.h"
#include "app/VideoInfoWindow.h"
#include "editors/ImageEditorWindow.h"
#include "editors/PictureBrowser.h"
#include "editors/PictureGallery.h"
#include "editors/TextEditorWindow.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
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
            if (!ui::art::appIcon(size).save(
                    QDir(args.at(1)).filePath(QStringLiteral("stampel-%1.png").arg(size))))
                return 1;
        return 0;
    }
    QString window;
    if (args.first() == QLatin1String("--window") && args.size() >= 4)
        window = args.at(1);
    const QStringList rest = window.isEmpty() ? args : args.mid(2);
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    MainWindow form;
    if (!form.created())
        return 1;
    form.show();
    form.addFiles(rest.mid(1));
    QWidget *shown = &form;
    std::unique_ptr<QWidget> owned;
    if (window == QLatin1String("info")) {
        auto *info = new ui::VideoInfoWindow;
        owned.reset(info);
        if (!info->load(rest.at(1)))
            return 1;
        shown = info;
    } else if (window == QLatin1String("text")) {
        auto *editor = new TextEditorWindow(form.liveLayers(), form.editorState());
        owned.reset(editor);
        editor->setVideo(rest.at(1), -1);
        editor->show();
        editor->activate();
        if (auto *memo = editor->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")))
            memo->setPlainText(QStringLiteral("Stampel\nwatermark sample"));
        editor->addTextLayer();
        shown = editor;
    } else if (window == QLatin1String("image")) {
        // The first picture of the installed gallery on the sample.
        const QStringList gallery = editors::listFolderFiles(editors::categoryFolder(0));
        if (!gallery.isEmpty())
            workspace::Settings().writeString(QString::fromLatin1(workspace::keys::logo), gallery.first());
        auto *editor = new ImageEditorWindow(form.liveLayers(), form.editorState());
        owned.reset(editor);
        editor->setVideo(rest.at(1), -1);
        editor->show();
        editor->activate();
        editor->addImageLayer();
        editor->placePreset(9);
        shown = editor;
    } else if (window == QLatin1String("browse")) {
        auto *browser = new PictureBrowser;
        owned.reset(browser);
        browser->show();
        shown = browser;
    } else if (window == QLatin1String("output")) {
        shown = form.outputWindow();
    } else if (window == QLatin1String("options")) {
        shown = form.optionsWindow();
    } else if (!window.isEmpty()) {
        std::fprintf(stderr, "unknown window %s\n", qPrintable(window));
        return 2;
    }
    shown->show();
    QTimer::singleShot(800, shown, [&] {
        const bool saved = shown->grab().save(rest.first());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
