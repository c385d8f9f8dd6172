// The image watermark editor and its picture browser:
// - BM_BrowserStripOf50: opening the browser on a category of 50 pictures
//   (400 x 400 PNG with alpha) until every thumbnail of the strip is drawn;
//   the target is 300 ms or less.
// - BM_DragLogoRedraw: one step of dragging a 300 x 100 logo on a 1920 x 1080
//   sample: the mouse move, the render and the repaint of the display; the
//   target is 16 ms or less.
// - BM_AnimatedThumbnail: a selected 100-frame 640 x 480 GIF animating in the
//   strip for two seconds; longest_gap_ms is the longest stretch in which the
//   window processed no events (target 50 ms or less), frames_drawn how
//   many strip repaints the animation asked for.
// Clips and the GIF are made once with the ffmpeg tool.
#include "editors/EditorState.h"
#include "editors/FrameView.h"
#include "editors/ImageEditorWindow.h"
#include "editors/PictureBrowser.h"
#include "editors/PictureGallery.h"

#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/PictureSource.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The folder has a fixed name under the temp folder, so what ffmpeg makes there is found again by
// later runs. mkpath() succeeds when the folder already exists, so calling this repeatedly is
// fine.
QString benchFolder()
{
    const QString folder = QDir::tempPath() + "/stampel-bench-image";
    QDir().mkpath(folder);
    return folder;
}

// True only when ffmpeg ran to its end within five minutes and returned 0. If it can't be started,
// waitForFinished() is false and the exit code is never looked at.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-hide_banner", "-loglevel", "error", "-nostdin"} + args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

QString clip()
{
    // The lambda runs once per process, so an empty path after a failure is remembered too and not
    // tried again.
    static const QString path = [] {
        const QString source = benchFolder() + "/sample-1080p.mp4";
        if (!QFile::exists(source)
            && !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=2", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", source}))
            return QString();
        return source;
    }();
    return path;
}

// The radii always add up to 300 and stay between 121 and 180, so with the 8-pixel pen the ellipse
// fits the 400-pixel square and leaves transparent corners. Hue steps by 37 modulo 360: picture 10
// gets hue 10, and no two of the first 50 share one.
QImage drawnPicture(int n)
{
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((n * 37) % 360, 200, 230));
    p.setPen(QPen(Qt::black, 8));
    p.drawEllipse(QPointF(200, 200), 120 + n % 60, 180 - n % 60);
    p.setFont(QFont("DejaVu Sans", 90, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    return image;
}

// sendEvent() delivers at once, so the widget's handler has finished on return; that puts its work
// inside the timed loop and lets the event live on the stack.
void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void BM_BrowserStripOf50(benchmark::State &state)
{
    QTemporaryDir gallery;
    QDir().mkpath(gallery.filePath("Protection"));
    // Two-digit names, 00.png to 49.png, keep name order equal to number order.
    for (int n = 0; n < 50; ++n)
        drawnPicture(n).save(gallery.filePath(QString("Protection/%1.png").arg(n, 2, 10, QChar('0'))));
    editors::setGalleryFolders(gallery.path(), gallery.filePath("User"));
    for (auto _ : state) {
        PictureBrowser browser;
        QElapsedTimer clock;
        clock.start();
        browser.show();
        // No event loop runs here, so events are handled in slices of at most 5 ms between checks.
        while (!browser.thumbnailsDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // repaint() draws immediately, where update() would only queue it past the end of the
        // measurement.
        browser.findChild<QWidget *>(QStringLiteral("paintbox1"))->repaint();
        // Manual time is in seconds. The clock started after the constructor, so building the
        // browser is not counted.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (browser.pictures().size() != 50)
            state.SkipWithError("not every picture reached the strip");
    }
    state.counters["target_ms"] = 300;
    // The temporary gallery is deleted on return, so the setting must not go on naming it.
    editors::setGalleryFolders({}, {});
}

void BM_DragLogoRedraw(benchmark::State &state)
{
    const QString source = clip();
    if (source.isEmpty()) {
        state.SkipWithError("could not make the clip with ffmpeg");
        return;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    QImage logo(300, 100, QImage::Format_ARGB32);
    logo.fill(QColor(20, 90, 200, 180));
    const QString logoFile = work.filePath("logo.png");
    logo.save(logoFile);
    // addImageLayer() takes no file name, so the logo's path is put in the settings beforehand.
    workspace::Settings().writeString(QString::fromLatin1(workspace::keys::logo), logoFile);

    // Declared before the editor that is given them, so they are destroyed after it.
    layers::LayerList stack;
    editors::EditorState shared;
    ImageEditorWindow editor(stack, shared);
    editor.setVideo(source, 2000000);
    editor.show();
    if (editor.decodedFrame().size() != QSize(1920, 1080)) {
        state.SkipWithError("the sample was not decoded");
        return;
    }
    editor.addImageLayer();
    auto *layer = static_cast<layers::TImageLayer *>(stack.at(0));
    auto *view = editor.findChild<FrameView *>(QStringLiteral("IMAGE_DISPLAY"));
    const auto b = layer->Settings.Bounds;
    QPointF at((b.Left + b.Right) / 2.0, (b.Top + b.Bottom) / 2.0);
    send(view, QEvent::MouseMove, view->toView(at), Qt::NoButton, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, view->toView(at), Qt::LeftButton, Qt::LeftButton);
    const double startX = layer->Settings.PosX;
    int step = 0;
    for (auto _ : state) {
        // Twenty steps right, then twenty left: steps 0 to 19 add 80 pixels and steps 20 to 39
        // take them back, which keeps the logo near its start however many iterations run.
        at += QPointF((step++ / 20) % 2 ? -4 : 4, 0);
        send(view, QEvent::MouseMove, view->toView(at), Qt::NoButton, Qt::LeftButton);
        view->repaint();
    }
    send(view, QEvent::MouseButtonRelease, view->toView(at), Qt::LeftButton, Qt::NoButton);
    state.counters["target_ms"] = 16;
    // PosX is a percentage of the frame width, so a change of 2.5 is 48 pixels. This is net
    // travel: 50 steps leave 40 pixels, 40 steps leave none.
    state.counters["moved_px"] = std::abs(layer->Settings.PosX - startX) / 100.0 * 1920.0;
}

void BM_AnimatedThumbnail(benchmark::State &state)
{
    const QString gif = benchFolder() + "/animated-640x480-100.gif";
    if (!QFile::exists(gif)
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-frames:v", "100", gif})) {
        state.SkipWithError("could not make the GIF with ffmpeg");
        return;
    }
    QTemporaryDir gallery;
    QDir().mkpath(gallery.filePath("Protection"));
    QFile::copy(gif, gallery.filePath("Protection/01.gif"));
    editors::setGalleryFolders(gallery.path(), gallery.filePath("User"));
    double longestGapMs = 0;
    int64_t framesDrawn = 0;
    for (auto _ : state) {
        PictureBrowser browser;
        browser.show();
        while (!browser.thumbnailsDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!browser.animating()) {
            state.SkipWithError("the GIF does not animate");
            // Leaves the loop instead of returning, so the gallery folders are still reset below.
            break;
        }
        QImage last = browser.stripBitmap();
        QElapsedTimer clock;
        qint64 lastNs = 0, gapNs = 0;
        QTimer probe;
        probe.setInterval(1);
        // The 1 ms timer can fire only when events are processed, so the time between two ticks
        // shows how long the window was busy: ticks at 10 and 47 ms give a gap of 37.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gapNs = std::max(gapNs, now - lastNs);
            lastNs = now;
            // Compares buffer addresses, not pixels. QImage shares its data and last keeps the old
            // buffer alive, so a redrawn strip has to sit at another address. Several redraws
            // between two ticks count as one.
            if (browser.stripBitmap().constBits() != last.constBits()) {
                last = browser.stripBitmap();
                ++framesDrawn;
            }
        });
        clock.start();
        probe.start();
        while (clock.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestGapMs = std::max(longestGapMs, gapNs / 1e6);
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    // Average per iteration; the lower bound of 1 avoids dividing by zero.
    state.counters["frames_drawn"] = double(framesDrawn) / double(std::max<int64_t>(1, state.iterations()));
    editors::setGalleryFolders({}, {});
}

} // namespace

BENCHMARK(BM_BrowserStripOf50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DragLogoRedraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// One iteration already watches for two seconds, so the counters are the result here, not the
// time.
BENCHMARK(BM_AnimatedThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
