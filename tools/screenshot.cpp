// Developer tool: shows the main window with the given videos in its list and
// saves a picture of it, for the documentation.
//   stampel-screenshot out.png [video ...]
// or one of the other windows, opened on the first video:
//   stampel-screenshot --window info|text|style|image|browse|shape|output|options|effect|playing|tips|update|
//                               summary|about out.png video [...]
// ("playing": the main window playing the first video with a text and a
// logo watermark; "effect": the effect window with a few values set)
// or writes the application icon in the sizes a desktop menu uses:
//   stampel-screenshot --icons folder
// Run it under a virtual display (or QT_QPA_PLATFORM=offscreen).
#include "workspace/Settings.h"
#include "app/widgets/Artwork.h"
#include "app/startup/StartUp.h"
#include "app/windows/MainWindow.h"
#include "app/windows/AboutWindow.h"
#include "app/windows/OptionsWindow.h"
#include "app/run/OutputWindow.h"
#include "app/update/UpdateWindow.h"
#include "app/windows/VideoInfoWindow.h"
#include "app/windows/CheckVideosWindow.h"
#include "layers/FramePlacement.h"
#include "editors/FrameView.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/ImageEditorWindow.h"
#include "editors/PictureBrowser.h"
#include "editors/PictureGallery.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "layers/TextLayer.h"
#include "layers/ImageLayer.h"
#include "editors/TextEditorWindow.h"
#include "workspace/ProbeVideoFile.h"
#include "output/DesignVariables.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QPainter>

#include <cstdio>

// Turns one window into one picture: the arguments choose a widget, a branch fills it with sample
// content, and a timer grabs it once the event loop has run for a while. The main window is built
// first whichever window is asked for, because several branches borrow its layers, editor state,
// design or child windows. A branch leaves its result in `shown`, the one thing the final grab
// looks at. Work that a branch puts off with a timer must come due before that grab. Exit codes
// are 0 for a saved picture, 1 for a failure and 2 for wrong arguments.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyStampelLook();
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: stampel-screenshot out.png [video ...]\n");
        return 2;
    }
    // Ends before the work folder or the main window is set up. The first icon that can't be saved
    // stops the loop with 1, and the sizes already written stay in the folder.
    if (args.first() == QLatin1String("--icons") && args.size() == 2) {
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            if (!ui::art::appIcon(size).save(
                    QDir(args.at(1)).filePath(QStringLiteral("stampel-%1.png").arg(size))))
                return 1;
        return 0;
    }
    QString window;
    // Four arguments are the flag, the window name, the picture and at least one video. This is
    // what lets the branches below read rest.at(1) without checking the size.
    if (args.first() == QLatin1String("--window") && args.size() >= 4)
        window = args.at(1);
    // Brings both call forms to the same layout, picture first and videos after it. `--window text
    // out.png a.mp4` loses two entries and becomes {out.png, a.mp4}. In the plain form there may
    // be no video at all, but then `window` is empty and no branch reads one.
    const QStringList rest = window.isEmpty() ? args : args.mid(2);
    // Set as the work folder before the main window is constructed. Being declared ahead of `form`
    // and `owned`, it is destroyed after them, so the folder is still there while the windows
    // close.
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    MainWindow form;
    if (!form.created())
        return 1;
    form.show();
    form.addFiles(rest.mid(1));
    // Doesn't own the widget. It starts at the main window, which is therefore the picture when no
    // window name is given.
    QWidget *shown = &form;
    // Holds the windows created here with new or make_unique. Those that `form` hands out (output,
    // options, effect) must not be put in it. It is declared after `form` so that it is destroyed
    // first, while the layers and editor state given to the editors still exist.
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
        // Widgets inside the editors are reached by object name, so renaming one there has to be
        // matched here. If this one isn't found, the text is skipped and the layer is still added.
        if (auto *memo = editor->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")))
            memo->setPlainText(QStringLiteral("Stampel\nwatermark sample"));
        editor->addTextLayer();
        shown = editor;
    } else if (window == QLatin1String("text-variables")) {
        // The text editor with text variables, expanded for the video, an
        // unknown name marked, an anchored layer fitted to the shorter side.
        auto *editor = new TextEditorWindow(form.liveLayers(), form.editorState());
        owned.reset(editor);
        editor->setVideo(rest.at(1), -1);
        workspace::TList_item item;
        if (auto probed = workspace::ProbeVideoFile(rest.at(1), false))
            item = *probed;
        // Set after the probe so that the path is filled in whether or not the probe gave a
        // result.
        item.FileName = rest.at(1);
        // The date is a constant, not today's, so the picture doesn't change with the day it is
        // taken.
        const layers::TextVariables vars = output::videoVariables(item, 2, 5, QDate(2026, 12, 18));
        editor->setTextVariables(&vars);
        editor->show();
        editor->activate();
        if (auto *memo = editor->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")))
            memo->setPlainText(QStringLiteral("{basename}\n{index}/{count} {date} {nope}"));
        editor->addTextLayer();
        if (auto *anchor = editor->findChild<QComboBox *>(QStringLiteral("AnchorBox"))) {
            anchor->setCurrentIndex(7);
            // QComboBox sends activated only for a choice made by the user. setCurrentIndex alone
            // would not reach slots connected to that signal, so it is emitted by hand with the
            // same index.
            emit anchor->activated(7);
        }
        // The click waits for the event loop. It comes due at 300 ms, ahead of the grab at 800 ms,
        // so its effect has time to be painted.
        if (auto *placement = editor->findChild<QToolButton *>(QStringLiteral("PlacementButton")))
            QTimer::singleShot(300, placement, [placement] { placement->click(); });
        shown = editor;
    } else if (window == QLatin1String("style")) {
        // The text style window over the text editor's new layer.
        auto *editor = new TextEditorWindow(form.liveLayers(), form.editorState());
        owned.reset(editor);
        editor->setVideo(rest.at(1), -1);
        editor->show();
        editor->activate();
        editor->addTextLayer();
        // The picture shows the dialog, while `owned` keeps the editor it came from alive until
        // the end.
        shown = editor->styleDialog();
    } else if (window == QLatin1String("summary")) {
        // A run of five videos: converted, converted past decoding errors,
        // converted only in part, stopped, failed. The kept files exist (in
        // a folder of this process), so their rows name them.
        static QTemporaryDir kept;
        // The source names are just strings in the first video's folder. Nothing is read from or
        // written to that folder here.
        const QString folder = QFileInfo(rest.at(1)).absolutePath() + QLatin1Char('/');
        std::vector<output::RunRecord> records(5);
        const char *names[] = {"holiday", "city walk", "download", "party", "wedding"};
        for (int i = 0; i < 5; ++i) {
            records[i].source = folder + QString::fromLatin1(names[i]) + QStringLiteral(".mp4");
            records[i].output = kept.filePath(QString::fromLatin1(names[i]) + QStringLiteral("_(new).mp4"));
            // Every record starts as converted. The lines below change the outcome of 2, 3 and 4,
            // while record 1 stays converted and gains its error count.
            records[i].outcome = output::RunRecord::Outcome::Converted;
        }
        records[1].decodingErrors = 2;
        records[1].message = QStringLiteral("'city walk.mp4' was converted, but 2 decoding error(s) in the source were skipped");
        records[2].outcome = output::RunRecord::Outcome::Partial;
        records[2].output = kept.filePath(QStringLiteral("download_(new)-incomplete.mp4"));
        records[2].message = QStringLiteral("'download.mp4' was converted only in part: converted 00:01:36 of 00:04:00");
        records[3].outcome = output::RunRecord::Outcome::Stopped;
        records[3].output = kept.filePath(QStringLiteral("party_(new)-incomplete.mp4"));
        records[4].outcome = output::RunRecord::Outcome::Failed;
        records[4].message = QStringLiteral("Invalid data found when processing input");
        // Stops before record 4, the failed run, which gets no file. It must come after the two
        // outputs above are renamed to "-incomplete", or the wrong files would be created. Opening
        // for writing is enough to create an empty file, and the QFile destructor closes it.
        for (int i = 0; i < 4; ++i) {
            QFile file(records[i].output);
            file.open(QIODevice::WriteOnly);
        }
        auto *summary = new RunSummaryWindow(records, QStringLiteral("00:07:12"));
        owned.reset(summary);
        summary->SummaryList->setCurrentItem(summary->SummaryList->topLevelItem(0));
        shown = summary;
    } else if (window == QLatin1String("about")) {
        owned = std::make_unique<ui::AboutWindow>();
        shown = owned.get();
    } else if (window == QLatin1String("shape")) {
        // An arrow and a curve drawn with the mouse, the curve selected.
        auto *editor = new ShapeEditorWindow(form.liveLayers(), form.editorState());
        owned.reset(editor);
        editor->setVideo(rest.at(1), -1);
        editor->show();
        editor->activate();
        const QSizeF frame = editor->decodedFrame().size();
        auto *display = editor->findChild<FrameView *>(QStringLiteral("SIGN_DISPLAY"));
        // Takes a point in frame pixels and converts it to view and screen positions. sendEvent
        // handles the event before it returns, so a stack object is fine and the next step sees
        // the result. `button` is the one that caused the event and `buttons` those held
        // afterwards, which is why a release passes LeftButton with NoButton.
        auto mouse = [display](QEvent::Type type, QPointF f, Qt::MouseButton button,
                               Qt::MouseButtons buttons) {
            const QPointF v = display->toView(f);
            QMouseEvent event(type, v, display->mapToGlobal(v), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(display, &event);
        };
        // Points are fractions of the frame, so the drawing fits any video size: {0.12, 0.2} on a
        // 1920x1080 frame is (230.4, 216). Each point is a move followed by a full left click, and
        // a right press follows the last one.
        auto draw = [&](std::initializer_list<QPointF> fractions) {
            editor->addShapeLayer();
            for (QPointF r : fractions) {
                const QPointF f(r.x() * frame.width(), r.y() * frame.height());
                mouse(QEvent::MouseMove, f, Qt::NoButton, Qt::NoButton);
                mouse(QEvent::MouseButtonPress, f, Qt::LeftButton, Qt::LeftButton);
                mouse(QEvent::MouseButtonRelease, f, Qt::LeftButton, Qt::NoButton);
            }
            mouse(QEvent::MouseButtonPress, {0, 0}, Qt::RightButton, Qt::RightButton);
        };
        // The width and arrow values are set before draw() adds the shape layer.
        editor->findChild<QSpinBox *>(QStringLiteral("LINE_WIDTH"))->setValue(10);
        editor->findChild<QSpinBox *>(QStringLiteral("line_arrow_size"))->setValue(40);
        editor->findChild<QSpinBox *>(QStringLiteral("curve_arrow_size"))->setValue(40);
        editor->findChild<QCheckBox *>(QStringLiteral("line_arrow"))->setChecked(true);
        draw({{0.12, 0.2}, {0.3, 0.3}, {0.42, 0.55}});
        // Switches the kind of shape between the two draw() calls, so the three points above make
        // the line and the four below the curve.
        editor->findChild<QRadioButton *>(QStringLiteral("BZ_RADIO"))->setChecked(true);
        editor->findChild<QCheckBox *>(QStringLiteral("curve_arrow"))->setChecked(true);
        draw({{0.55, 0.85}, {0.6, 0.3}, {0.85, 0.9}, {0.9, 0.35}});
        // The first point of the curve just drawn, so the click is sure to land on it. Change it
        // together with the list above.
        const QPointF onCurve(0.55 * frame.width(), 0.85 * frame.height());
        mouse(QEvent::MouseMove, onCurve, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, onCurve, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, onCurve, Qt::LeftButton, Qt::NoButton);
        shown = editor;
    } else if (window == QLatin1String("image")) {
        // The first picture of the installed gallery on the sample.
        const QStringList gallery = editors::listFolderFiles(editors::categoryFolder(0));
        // The setting is written before the editor is constructed. With an empty gallery it is
        // left as it was and the layer is added all the same.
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
    } else if (window == QLatin1String("running")) {
        // The list converting into a folder of its own, pictured part way.
        auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Stampel")});
        // Set before the move below, which leaves `text` null.
        text->Settings.FontSize = 72;
        form.design().layers.insertTop(std::move(text));
        OutputWindow *output = form.outputWindow();
        output->m_folderEdit->setText(work.filePath(QStringLiteral("out")));
        QDir().mkpath(work.filePath(QStringLiteral("out")));
        // findText gives -1 when the entry isn't in the list, and that index clears the selection
        // of the box.
        output->cboFrameSize->setCurrentIndex(output->cboFrameSize->findText(QStringLiteral("1280x720")));
        output->show();
        // Starts at 200 ms and the grab comes at 2300 ms, so the run has about two seconds to get
        // under way. Its output folder lies in `work` and is removed with it.
        QTimer::singleShot(200, output, [output] { output->runOrResume(); });
        shown = output;
    } else if (window == QLatin1String("options")) {
        shown = form.optionsWindow();
    } else if (window == QLatin1String("effect")) {
        EffectWindow &effect = form.effectWindow();
        // The list can be empty even though a video was named, so the duration falls back to 0
        // instead of reading a first entry that isn't there.
        effect.setVideo(rest.at(1), form.videoList().isEmpty() ? 0 : form.videoList().at(0).Duration);
        // A reference, so the values go straight into the main window's design. They are in place
        // before the effect window is shown.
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
        // Alpha 170 of 255 leaves the logo about two thirds opaque, so the video shows through it.
        logo.fill(qRgba(200, 40, 40, 170));
        {
            // The inner block ends the painter, and with it the painting, before the image is
            // saved.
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
        // The layer is given the path with two null images, so the file has to be written first.
        auto picture = std::make_unique<layers::TImageLayer>(QImage(), logoPath, QImage());
        picture->Settings.PosX = 70;
        picture->Settings.PosY = 78;
        form.design().layers.insertTop(std::move(picture));
        // Called once both layers are in, and before playback starts.
        form.designChanged();
        form.play();
        // Pauses at 1500 ms, leaving 800 ms before the grab at 2300 ms, so the picture is taken
        // from a standing frame.
        QTimer::singleShot(1500, &form, [&form] { form.pausePlayer(); });
    } else if (window == QLatin1String("update")) {
        // The second of three files, part way.
        auto *update = new ui::UpdateWindow;
        owned.reset(update);
        update->counterLabel->setText(QStringLiteral("[2/3]"));
        // Multiplies before dividing because these are integers: a maximum of 1000 gives 420,
        // while 42 / 100 taken first would give 0.
        update->gauge->setValue(update->gauge->maximum() * 42 / 100);
        update->gauge->setFormat(QStringLiteral("42 %"));
        shown = update;
    } else if (window == QLatin1String("check")) {
        // "Check all videos" over the listed videos: each one's name at the
        // top left, a logo anchored bottom right, and a line placed from
        // 70 % of the width that is cut on narrow frames.
        output::Design design;
        auto name = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("{basename}")});
        name->Settings.Anchor = layers::AnchorTopLeft;
        name->Settings.PosX = name->Settings.PosY = 0;
        name->Settings.Margin = 3;
        name->Settings.FitShortSide = 1;
        name->Settings.FitPercent = 10;
        name->Settings.Color = 0x0000FFFF;
        design.layers.insertTop(std::move(name));
        auto wide = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("{width}x{height} {date}")});
        wide->Settings.PosX = 70;
        wide->Settings.PosY = 60;
        wide->Settings.FontSize = 28;
        design.layers.insertTop(std::move(wide));
        std::vector<workspace::TList_item> videos;
        // Probes the files named on the command line afresh. One that can't be probed is left out
        // of the list.
        for (const QString &file : rest.mid(1))
            if (auto probed = workspace::ProbeVideoFile(file, false))
                videos.push_back(*probed);
        auto *check = new ui::CheckVideosWindow(design, videos);
        owned.reset(check);
        shown = check;
    } else if (!window.isEmpty()) {
        std::fprintf(stderr, "unknown window %s\n", qPrintable(window));
        return 2;
    }
    // Some branches have already shown their window, and a second show() changes nothing. For
    // others, such as info and summary, this is the first.
    shown->show();
    const bool later = window == QLatin1String("playing") || window == QLatin1String("running")
                       || window == QLatin1String("check");
    // The longer delay covers the three windows that need time to play, convert or check.
    // Capturing by reference works because exec() below runs inside main, while these locals are
    // alive. The picture format follows from the file's suffix.
    QTimer::singleShot(later ? 2300 : 800, shown, [&] {
        const bool saved = shown->grab().save(rest.first());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
