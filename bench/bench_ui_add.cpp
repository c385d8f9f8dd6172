// Adding a hundred videos through the main window (offscreen): the whole add,
// and the longest stretch during it in which the window processed no events
// (longest_gap_ms: how long the window could not repaint or react). The clips
// (2-second 640 x 480 H.264 in MP4) are made once with the ffmpeg tool into
// $TMPDIR/stampel-bench-ui-add and reused.
#include "workspace/Settings.h"
#include "app/MessageBoxes.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kFiles = 100;

QStringList clips()
{
    static const QStringList paths = [] {
        const QString folder = QDir::tempPath() + "/stampel-bench-ui-add";
        QDir().mkpath(folder);
        const QString source = folder + "/source.mp4";
        if (!QFile::exists(source)) {
            QProcess p;
            p.start("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc2=size=640x480:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt",
                               "yuv420p", source});
            if (!p.waitForFinished(300000) || p.exitCode() != 0)
                return QStringList();
        }
        QStringList list;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = QString("%1/clip%2.mp4").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
            if (!QFile::exists(path))
                QFile::copy(source, path);
            list << path;
        }
        return list;
    }();
    return paths;
}

void BM_AddHundredFiles(benchmark::State &state)
{
    const QStringList paths = clips();
    if (paths.isEmpty()) {
        state.SkipWithError("could not make the clips with ffmpeg");
        return;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    ui::setMessageBoxHook(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    double longestGapMs = 0;
    for (auto _ : state) {
        MainWindow form;
        form.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        qint64 lastNs = 0, gapNs = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gapNs = std::max(gapNs, now - lastNs);
            lastNs = now;
        });
        clock.start();
        probe.start();
        form.addFiles(paths);
        gapNs = std::max(gapNs, clock.nsecsElapsed() - lastNs);
        longestGapMs = std::max(longestGapMs, gapNs / 1e6);
        if (form.videoList().count() != kFiles)
            state.SkipWithError("not every clip was added");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_AddHundredFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
