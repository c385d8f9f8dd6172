// "Check all videos" as the user sees it: the window opened on the twelve
// 1080p clips bench_check makes (run that first), the time set to 5 s, until
// every tile has its exact picture; the longest stretch in which the window
// processed no events (longest_gap_ms: how long it could not repaint or
// react, the opening included), the longest opening (open_ms) and the
// whole time. Offscreen; the design of
// examples/filename-corner.json.
#include "app/windows/CheckVideosWindow.h"
#include "output/WatermarkTemplate.h"
#include "workspace/ProbeVideoFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void checkWindow(benchmark::State &state)
{
    std::vector<workspace::TList_item> videos;
    for (int i = 0; i < 12; ++i)
        if (auto v = workspace::ProbeVideoFile(
                QDir::tempPath() + QStringLiteral("/stampel-bench-check/clip%1.mp4").arg(i, 2, 10, QLatin1Char('0')),
                false))
            videos.push_back(*v);
    output::Design design;
    QString why;
    if (videos.size() != 12
        || !output::readTemplate(QStringLiteral(STAMPEL_SOURCE_DIR "/examples/filename-corner.json"), QDir::tempPath(),
                                 design, &why))
        return state.SkipWithError("no clips (run bench_check first) or no template");
    double longestGapMs = 0, openMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 lastNs = 0, gapNs = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gapNs = std::max(gapNs, now - lastNs);
            lastNs = now;
        });
        probe.start();
        {
            ui::CheckVideosWindow window(design, videos);
            window.setTimeSeconds(5);
            QEventLoop loop;
            QObject::connect(&window, &ui::CheckVideosWindow::allDrawn, &loop, &QEventLoop::quit);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            window.show();
            QCoreApplication::processEvents();
            openMs = std::max(openMs, clock.nsecsElapsed() / 1e6);
            loop.exec();
            if (window.drawnCount() != 12)
                state.SkipWithError("not every tile was drawn");
        }
        gapNs = std::max(gapNs, clock.nsecsElapsed() - lastNs);
        longestGapMs = std::max(longestGapMs, gapNs / 1e6);
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    // Making and showing the window, in the click that opens it.
    state.counters["open_ms"] = openMs;
}
BENCHMARK(checkWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    av_log_set_level(AV_LOG_QUIET);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
