// The shape editor's redraw after one step of dragging a handle: a 1920 x
// 1080 sample with a selected 50-point curve that ends in an arrow head, its
// middle point dragged 4 frame pixels a step, back and forth. Each iteration
// is the mouse move, the render of the sample with the curve and its handles
// and the repaint of the display (offscreen). The clip (2-second 1920 x 1080
// H.264) is made once with the ffmpeg tool.
#include "editors/EditorState.h"
#include "editors/FrameView.h"
#include "editors/ShapeEditorWindow.h"

#include "layers/LayerList.h"
#include "layers/SignLayer.h"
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

void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The view point that shows frame pixel (x, y).
QPointF viewOf(const FrameView *view, double x, double y) { return view->toView(QPointF(x + 0.5, y + 0.5)); }

void BM_RedrawAfterHandleDragStep(benchmark::State &state)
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
        auto curve = std::make_unique<layers::TSignLayer>(layers::TSignLayer::ShapeBezier);
        auto &s = curve->Settings;
        s.Points.clear();
        for (int i = 0; i < 50; ++i) // a wave across the frame
            s.Points.push_back({int32_t((100 + i * 34) * 65536),
                                int32_t((540 + std::lround(300 * std::sin(i * 0.4))) * 65536)});
        s.Arrow = 1;
        s.ArrowSize = 20;
        s.LineWidth = 6;
        s.DrawColor = 0x000000FF;
        stack.insertTop(std::move(curve));
    }
    ShapeEditorWindow editor(stack, shared);
    editor.setVideo(source, 2000000);
    editor.show();
    if (editor.decodedFrame().size() != QSize(1920, 1080)) {
        state.SkipWithError("the sample was not decoded");
        return;
    }
    auto *curve = static_cast<layers::TSignLayer *>(stack.at(0));
    auto *view = editor.findChild<FrameView *>(QStringLiteral("SIGN_DISPLAY"));
    const auto &p = curve->Settings.Points[25];
    QPointF at(p.X / 65536.0, p.Y / 65536.0);
    send(view, QEvent::MouseMove, viewOf(view, at.x(), at.y()), Qt::NoButton, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, viewOf(view, at.x(), at.y()), Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, viewOf(view, at.x(), at.y()), Qt::LeftButton, Qt::NoButton);
    send(view, QEvent::MouseMove, viewOf(view, at.x(), at.y()), Qt::NoButton, Qt::NoButton);
    if (!curve->Selected || editor.pointer() != ShapeEditorWindow::Pointer::Hand) {
        state.SkipWithError("the curve's handle could not be reached");
        return;
    }
    send(view, QEvent::MouseButtonPress, viewOf(view, at.x(), at.y()), Qt::LeftButton, Qt::LeftButton);
    const int startY = curve->Settings.Points[25].Y / 65536;
    int step = 0;
    for (auto _ : state) {
        at += QPointF(0, (step++ / 20) % 2 ? -4 : 4);
        send(view, QEvent::MouseMove, viewOf(view, at.x(), at.y()), Qt::NoButton, Qt::LeftButton);
        view->repaint();
    }
    send(view, QEvent::MouseButtonRelease, viewOf(view, at.x(), at.y()), Qt::LeftButton, Qt::NoButton);
    state.counters["target_ms"] = 16;
    // Proof that the handle followed the mouse: its travel in frame pixels.
    state.counters["moved_px"] = std::abs(curve->Settings.Points[25].Y / 65536 - startY);
    state.counters["handle"] = curve->HandleIndex;
}

} // namespace

BENCHMARK(BM_RedrawAfterHandleDragStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
