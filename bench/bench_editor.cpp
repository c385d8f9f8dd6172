// The text editor's redraw after one step of dragging a layer on the display:
// a 1920 x 1080 sample with five text layers (plain, outlined with shadow,
// rotated, arc, multi-line centred), the dragged one moving 4 frame pixels a
// step, back and forth. Each iteration is the mouse move, the render of the
// sample with every layer and the repaint of the display (offscreen). The
// clip (2-second 1920 x 1080 H.264) is made once with the ffmpeg tool.
//
// And moving the time-line cursor to a new time in a 10-second 1920 x 1080
// H.264 file whose keyframes are 250 pictures apart (one at the start): from
// the moment the cursor time changes until the new sample is shown. "Jump"
// goes to times across the file (most are far from the keyframe), back and
// forth; "step" moves forward a fifth of a second at a time, as dragging the
// cursor does; "worst" creeps backward from the end in small steps, so every
// jump lands just before every place decoded so far and decodes nearly the
// whole group again from its keyframe.
#include "editors/EditorState.h"
#include "editors/FrameView.h"
#include "editors/TextEditorWindow.h"
#include "editors/TimeLineController.h"

#include "layers/LayerList.h"
#include "layers/TextLayer.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QString clip()
{
    static const QString path = [] {
        const QString folder = QDir::tempPath() + "/stampel-bench-editor";
        QDir().mkpath(folder);
        const QString source = folder + "/sample-1080p.mp4";
        if (!QFile::exists(source)) {
            QProcess p;
            p.start("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc2=size=1920x1080:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt",
                               "yuv420p", source});
            if (!p.waitForFinished(300000) || p.exitCode() != 0)
                return QString();
        }
        return source;
    }();
    return path;
}

QString longGopClip()
{
    static const QString path = [] {
        const QString folder = QDir::tempPath() + "/stampel-bench-editor";
        QDir().mkpath(folder);
        const QString source = folder + "/gop250-1080p.mp4";
        if (!QFile::exists(source)) {
            QProcess p;
            p.start("ffmpeg", {"-y",          "-hide_banner", "-loglevel",
                               "error",       "-nostdin",     "-f",
                               "lavfi",       "-i",           "testsrc2=size=1920x1080:rate=25:duration=10",
                               "-c:v",        "libx264",      "-preset",
                               "veryfast",    "-g",           "250",
                               "-keyint_min", "250",          "-sc_threshold",
                               "0",           "-pix_fmt",     "yuv420p",
                               source});
            if (!p.waitForFinished(300000) || p.exitCode() != 0)
                return QString();
        }
        return source;
    }();
    return path;
}

void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

std::unique_ptr<layers::TTextLayer> textLayer(const QStringList &lines, double x, double y)
{
    auto layer = std::make_unique<layers::TTextLayer>(lines);
    layer->Settings.PosX = x;
    layer->Settings.PosY = y;
    layer->Settings.FontSize = 64;
    layer->Settings.Color = 0x0000FFFF;
    return layer;
}

void BM_RedrawAfterDragStep(benchmark::State &state)
{
    const QString source = clip();
    if (source.isEmpty()) {
        state.SkipWithError("could not make the clip with ffmpeg");
        return;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    layers::LayerList stack;
    editors::EditorState shared;
    {
        auto plain = textLayer({"Plain watermark"}, 10, 20);
        auto outlined = textLayer({"Outlined"}, 50, 20);
        outlined->Settings.Stroke = 1;
        outlined->Settings.StrokeWidth = 3;
        outlined->Settings.Shadow = 1;
        auto rotated = textLayer({"Rotated 30"}, 10, 60);
        rotated->Settings.Rotation = 30;
        rotated->Settings.Angle = 30;
        auto arc = textLayer({"Along an arc of text"}, 60, 70);
        arc->Settings.Circle = 1;
        arc->Settings.CircleRadiusX = 300;
        arc->Settings.CircleRadiusY = 200;
        auto lines = textLayer({"First line", "Second, centred", "Third"}, 30, 40);
        lines->Settings.AlignCenter = 1;
        lines->Settings.AlignLeft = 0;
        for (auto *layer : {&arc, &rotated, &outlined, &lines, &plain})
            stack.insertTop(std::move(*layer));
    }
    TextEditorWindow editor(stack, shared);
    editor.setVideo(source, 2000000);
    editor.show();
    if (editor.decodedFrame().size() != QSize(1920, 1080)) {
        state.SkipWithError("the sample was not decoded");
        return;
    }
    auto *view = editor.findChild<FrameView *>(QStringLiteral("TEXT_DISPLAY"));
    const auto b = static_cast<layers::TTextLayer *>(stack.at(0))->Settings.Bounds;
    QPointF at((b.Left + b.Right) / 2.0, (b.Top + b.Bottom) / 2.0);
    send(view, QEvent::MouseMove, view->toView(at), Qt::NoButton, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, view->toView(at), Qt::LeftButton, Qt::LeftButton);
    const double startX = static_cast<layers::TTextLayer *>(stack.at(0))->Settings.PosX;
    int step = 0;
    for (auto _ : state) {
        at += QPointF((step++ / 20) % 2 ? -4 : 4, 0);
        send(view, QEvent::MouseMove, view->toView(at), Qt::NoButton, Qt::LeftButton);
        view->repaint();
    }
    send(view, QEvent::MouseButtonRelease, view->toView(at), Qt::LeftButton, Qt::NoButton);
    state.counters["target_ms"] = 16;
    // Proof that the layer followed the mouse: its travel in frame pixels.
    state.counters["moved_px"] =
        std::abs(static_cast<layers::TTextLayer *>(stack.at(0))->Settings.PosX - startX) / 100.0 * 1920.0;
}

// range(0): 0 jumps across the file, 1 steps forward, 2 the worst case.
void BM_TimeLineSeek(benchmark::State &state)
{
    const QString source = longGopClip();
    if (source.isEmpty()) {
        state.SkipWithError("could not make the clip with ffmpeg");
        return;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    layers::LayerList stack;
    stack.insertTop(textLayer({"Watermark"}, 10, 20));
    editors::EditorState shared;
    TextEditorWindow editor(stack, shared);
    editor.setVideo(source, 10000000);
    editor.show();
    if (editor.decodedFrame().size() != QSize(1920, 1080)) {
        state.SkipWithError("the sample was not decoded");
        return;
    }
    auto *display = editor.findChild<FrameView *>(QStringLiteral("TEXT_DISPLAY"));
    const int mode = int(state.range(0));
    // Jumps: a walk over the file with a stride that is not a multiple of
    // the picture time, so each lands somewhere new in the one long group.
    int64_t t = mode == 1 ? 1000000 : mode == 2 ? 9900000 : 0;
    for (auto _ : state) {
        t = mode == 1   ? (t + 200000 > 9800000 ? 1000000 : t + 200000)
            : mode == 2 ? (t < 9000000 ? 9880000 : t - 41000)
                        : (t + 3730000) % 9900000;
        editor.timeLine().showVideoAt(t);
        display->repaint();
    }
    state.counters["target_ms"] = 150;
}

} // namespace

BENCHMARK(BM_TimeLineSeek)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RedrawAfterDragStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
