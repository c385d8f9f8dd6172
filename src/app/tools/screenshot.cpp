// Developer tool: shows the main window with the given videos in its list and
// saves a picture of it, for the documentation.
//   stampel-screenshot out.png [video ...]
// or one of the other windows, opened on the first video:
//   stampel-screenshot --window info|text|output|options|effect|playing|tips out.png video [...]
// ("playing": the main window playing the first video with a text and a
// logo watermark; "effect": the effect window with a few values set)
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
#include "app/EffectWindow.h"
#include "app/SnapshotTipsWindow.h"
#include "layers/TextLayer.h"
#include "layers/ImageLayer.h"
#include "editors/TextEditorWindow.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QPainter>

#include <cstdio>

// Returns 0 when the picture or the icons were saved, 1 when the main window, the info window's
// video or a save failed, and 2 for wrong usage. Except for the icons, a full MainWindow is built
// first, and a timer grabs the chosen window once the event loop runs.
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
    // Needs the option, a window name, the picture and at least one video, so rest.at(1) below is
    // valid whenever `window` is set.
    if (args.first() == QLatin1String("--window") && args.size() >= 4)
        window = args.at(1);
    // In both forms the picture comes first and the videos follow: "--window info a.png v.mp4"
    // leaves a.png and v.mp4.
    const QStringList rest = window.isEmpty() ? args : args.mid(2);
    // Declared before the main window and so destroyed after it: the temporary folder, with the
    // logo written below, outlives the form. The work folder is set before the form is built.
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    MainWindow form;
    if (!form.created())
        return 1;
    form.show();
    form.addFiles(rest.mid(1));
    QWidget *shown = &form;
    // Holds the windows this function creates. It is destroyed before `form`, whose layers and
    // editor state the text editor was given. Windows fetched from `form` are only pointed to by
    // `shown`.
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
        // findChild gives null when there is no such child; the sample text is then left out and
        // the layer is still added.
        if (auto *memo = editor->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")))
            memo->setPlainText(QStringLiteral("Stampel\nwatermark sample"));
        editor->addTextLayer();
        shown = editor;
    } else if (window == QLatin1String("output")) {
        shown = form.outputWindow();
    } else if (window == QLatin1String("options")) {
        shown = form.optionsWindow();
    } else if (window == QLatin1String("effect")) {
        EffectWindow &effect = form.effectWindow();
        // The duration passed is 0 when the video did not make it into the list.
        effect.setVideo(rest.at(1), form.videoList().isEmpty() ? 0 : form.videoList().at(0).Duration);
        // A reference into the form's own design, so the values are in place before the effect
        // window is shown.
        output::TEffectSettings &values = form.design().effects;
        values.Saturation = 90;
        values.Contrast = 40;
        values.MirrorH = 1;
        effect.show();
        effect.selectEffect(2);
        shown = &effect;
    } else if (window == QLatin1String("tips")) {
        owned = std::make_unique<SnapshotTipsWindow>();
        shown = owned.get();
    } else if (window == QLatin1String("playing")) {
        auto text = std::make_unique<layers::TTextLayer>(
            QStringList{QStringLiteral("Stampel"), QStringLiteral("watermark sample")});
        layers::TMyTEXT_LAYER &s = text->Settings;
        s.FontSize = 110;
        s.Color = 0x00FFFFFF;
        s.PosX = 6;
        s.PosY = 8;
        s.Stroke = 1, s.StrokeWidth = 2, s.StrokeFill = 1, s.StrokeFillColor = 0x00402000;
        form.design().layers.insertTop(std::move(text));
        QImage logo(480, 160, QImage::Format_ARGB32);
        logo.fill(qRgba(200, 40, 40, 170));
        {
            // The block ends the painter before the logo is saved.
            QPainter p(&logo);
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setPixelSize(90);
            font.setBold(true);
            p.setFont(font);
            p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
        }
        const QString logoPath = work.filePath(QStringLiteral("logo.png"));
        logo.save(logoPath);
        auto picture = std::make_unique<layers::TImageLayer>(QImage(), logoPath, QImage());
        picture->Settings.PosX = 70;
        picture->Settings.PosY = 78;
        // Inserted after the text, so the logo lies above it. designChanged() follows once both
        // layers are in, before playback starts.
        form.design().layers.insertTop(std::move(picture));
        form.designChanged();
        form.play();
        // Leaves 800 ms between the pause and the grab at 2300 ms.
        QTimer::singleShot(1500, &form, [&form] { form.pausePlayer(); });
    } else if (!window.isEmpty()) {
        std::fprintf(stderr, "unknown window %s\n", qPrintable(window));
        return 2;
    }
    shown->show();
    // Fires only inside app.exec(), while the locals captured by reference are still alive. The
    // delay gives the window time to paint, and the exit code set here becomes main's result.
    QTimer::singleShot(window == QLatin1String("playing") ? 2300 : 800, shown, [&] {
        const bool saved = shown->grab().save(rest.first());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
