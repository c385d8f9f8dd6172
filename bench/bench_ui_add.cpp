// Adding videos through the main window (offscreen): the whole add, and the
// longest stretch during it in which the window processed no events
// (longest_gap_ms: how long the window could not repaint or react). Two sets:
// a hundred 2-second 640 x 480 clips, and fifty 2-second 3840 x 2160 clips,
// both H.264 in MP4, made once with the ffmpeg tool under $TMPDIR and reused.
// The argument is the number of probing threads: 1 probes one file after the
// other (as the list did before it had workers), 0 one thread per core.
#include "workspace/Settings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/windows/MainWindow.h"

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

QStringList clips(const char *setName, const char *size, int files)
{
    const QString folder = QDir::tempPath() + "/" + setName;
    QDir().mkpath(folder);
    const QString source = folder + "/source.mp4";
    if (!QFile::exists(source)) {
        QProcess p;
        p.start("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                           QString("testsrc2=size=%1:rate=25:duration=2").arg(size), "-c:v", "libx264",
                           "-preset", "veryfast", "-pix_fmt", "yuv420p", source});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            return QStringList();
    }
    QStringList list;
    for (int i = 0; i < files; ++i) {
        const QString path = QString("%1/clip%2.mp4").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(path))
            QFile::copy(source, path);
        list << path;
    }
    return list;
}

void addFiles(benchmark::State &state, const QStringList &paths)
{
    const int files = int(paths.size());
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
        form.videoList().setProbeThreads(int(state.range(0)));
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
        if (form.videoList().count() != files)
            state.SkipWithError("not every clip was added");
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["longest_gap_ms"] = longestGapMs;
}

void BM_AddHundredFiles(benchmark::State &state)
{
    const QStringList paths = clips("stampel-bench-ui-add", "640x480", 100);
    if (paths.isEmpty())
        return state.SkipWithError("could not make the clips with ffmpeg");
    addFiles(state, paths);
}
BENCHMARK(BM_AddHundredFiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AddFifty4K(benchmark::State &state)
{
    const QStringList paths = clips("stampel-bench-ui-add-4k", "3840x2160", 50);
    if (paths.isEmpty())
        return state.SkipWithError("could not make the clips with ffmpeg");
    addFiles(state, paths);
}
BENCHMARK(BM_AddFifty4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
