// Converting 20 short clips through the output window (offscreen) against the
// same list and design converted by a bare output::ConversionRun, which is what
// the command line drives. Counters: longest_gap_ms, the longest stretch in
// which the window processed no events (set-up included), setup_ms, the time
// from the run button's press to the end of set-up (on the run's set-up
// thread), click_ms, the press itself, and cpu_ms_per_video, the CPU of the
// whole run (this process, the task children, the task helper) per video,
// with each task started as a program (argument 0) or forked by the helper
// (1), against BM_CommandLine's `stampel-cli convert` of the same list. The
// ratio of the benchmarks' times is the window's cost. The
// clips (1-second 320 x 240 H.264 with AAC in MP4) are made once with the
// ffmpeg tool into $TMPDIR/stampel-bench-ui-run and reused; the output is
// re-encoded to 640 x 480 MP4 so that every frame passes the encoder.
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "app/run/OutputWindow.h"
#include "output/ConversionRun.h"
#include "output/TaskForkServer.h"
#include "output/WatermarkTemplate.h"
#include "workspace/ProbeVideoFile.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kFiles = 20;

QStringList clips()
{
    static const QStringList paths = [] {
        const QString folder = QDir::tempPath() + "/stampel-bench-ui-run";
        QDir().mkpath(folder);
        const QString source = folder + "/source.mp4";
        if (!QFile::exists(source)) {
            QProcess p;
            p.start("ffmpeg", {"-y",
                               "-hide_banner",
                               "-loglevel",
                               "error",
                               "-nostdin",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=320x240:rate=25:duration=1",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=440:duration=1",
                               "-c:v",
                               "libx264",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "aac",
                               "-shortest",
                               source});
            if (!p.waitForFinished(300000) || p.exitCode() != 0)
                return QStringList();
        }
        QStringList list;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = QString("%1/clip%2.mp4").arg(folder).arg(i, 2, 10, QLatin1Char('0'));
            if (!QFile::exists(path))
                QFile::copy(source, path);
            list << path;
        }
        return list;
    }();
    return paths;
}

void chooseSettings(output::OutputSettings &s, const QString &folder)
{
    s.selectText(output::OutputList::Format, QStringLiteral(".mp4"));
    s.selectText(output::OutputList::FrameSize, QStringLiteral("640x480"));
    s.folder = folder;
    s.originalFolders = false;
}

// CPU seconds of this process, of its children it has reaped, and of the
// task helper with the children it has reaped: what a run costs wherever
// its tasks ran.
double selfCpuSeconds()
{
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return double(self.ru_utime.tv_sec) + self.ru_utime.tv_usec / 1e6 + double(self.ru_stime.tv_sec)
           + self.ru_stime.tv_usec / 1e6;
}

double cpuSeconds()
{
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    double total = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime)
                   + seconds(children.ru_stime);
    if (auto helper = output::TaskForkServer::processHelper(); helper && helper->alive()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(helper->helperPid()));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // utime stime cutime cstime are fields 14..17, after the name in parentheses.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            double ticks = 0;
            for (int i = 11; i <= 14 && i < fields.size(); ++i)
                ticks += fields[i].toDouble();
            total += ticks / double(sysconf(_SC_CLK_TCK));
        }
    }
    return total;
}

// Runs the event loop as the program's own does (asleep while nothing
// happens; processEvents with a time would spin and bill this process)
// until `done`, looking every 10 ms.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= timeoutMs)
            loop.quit();
    });
    look.start();
    if (!done())
        loop.exec();
    return done();
}

// Argument 0: each task a new start of stampel-cli (the window without its
// helper); 1: each task forked by the helper made at start, as the program does.
void BM_RunThroughWindow(benchmark::State &state)
{
    const bool helped = state.range(0) == 1;
    // The gap probe's 1 ms timer costs the window's process CPU of its own:
    // the CPU figures are taken without it (argument 2 = 0).
    const bool probing = state.range(1) == 1;
    const QStringList paths = clips();
    if (paths.isEmpty()) {
        state.SkipWithError("could not make the clips with ffmpeg");
        return;
    }
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    ui::setMessageBoxHook(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    output::NoRunActions actions;
    double longestGapMs = 0, setupMs = 0, clickMs = 0, cpu = 0, selfCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        MainWindow form;
        form.setRunActions(&actions);
        form.preferences().setSound(false);
        form.addFiles(paths);
        OutputWindow *w = form.outputWindow();
        if (!helped)
            w->run().setTaskServer(nullptr);
        w->m_folderEdit->setText(out.path());
        w->ComboBox_format->setCurrentIndex(2); // MP4
        w->cboFrameSize->setCurrentIndex(w->cboFrameSize->findText(QStringLiteral("640x480")));
        form.startRun();
        QCoreApplication::processEvents();
        bool ended = false;
        QObject::connect(w, &OutputWindow::runFinished, [&] { ended = true; });
        QElapsedTimer clock;
        qint64 lastNs = 0, gapNs = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gapNs = std::max(gapNs, now - lastNs);
            lastNs = now;
        });
        qint64 setUpEndNs = 0;
        QObject::connect(&w->run(), &output::ConversionRun::setUpFinished,
                         [&] { setUpEndNs = clock.nsecsElapsed(); });
        state.ResumeTiming();
        const double cpuBefore = cpuSeconds();
        const double selfBefore = selfCpuSeconds();
        clock.start();
        if (probing)
            probe.start();
        w->run_button->click();
        clickMs = std::max(clickMs, clock.nsecsElapsed() / 1e6);
        if (!waitUntil([&] { return ended; })) {
            state.SkipWithError("the run did not end");
            break;
        }
        cpu += cpuSeconds() - cpuBefore;
        selfCpu += selfCpuSeconds() - selfBefore;
        if (helped != w->run().lastTaskServed()) {
            state.SkipWithError(helped ? "no helper served the tasks" : "the helper served the tasks");
            break;
        }
        state.PauseTiming();
        if (probing)
            longestGapMs = std::max(longestGapMs, gapNs / 1e6);
        setupMs = std::max(setupMs, setUpEndNs / 1e6);
        if (QDir(out.path()).entryList({"*.mp4"}).size() != kFiles)
            state.SkipWithError("not every clip was converted");
        if (w->summary())
            w->summary()->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["setup_ms"] = setupMs; // from the press to the end of set-up
    state.counters["click_ms"] = clickMs; // the press itself
    state.counters["cpu_ms_per_video"] = cpu * 1000 / double(state.iterations() * kFiles);
    // Of which the window's own process (set-up, progress, this benchmark's 1 ms probe timer).
    state.counters["window_cpu_ms_per_video"] = selfCpu * 1000 / double(state.iterations() * kFiles);
}

// The same list and output through `stampel-cli convert`: its CPU per video
// is what the window's is measured against.
void BM_CommandLine(benchmark::State &state)
{
    const QStringList paths = clips();
    if (paths.isEmpty()) {
        state.SkipWithError("could not make the clips with ffmpeg");
        return;
    }
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/stampel-cli");
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        // The window's own design and output settings, as its template.
        const QString design = out.filePath(QStringLiteral("design.json"));
        {
            MainWindow form;
            OutputWindow *w = form.outputWindow();
            w->ComboBox_format->setCurrentIndex(2); // MP4
            w->cboFrameSize->setCurrentIndex(w->cboFrameSize->findText(QStringLiteral("640x480")));
            QFile f(design);
            f.open(QIODevice::WriteOnly);
            f.write(output::templateToJson(form.design(), out.path()));
        }
        QDir().mkpath(out.filePath(QStringLiteral("o")));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        state.ResumeTiming();
        const double cpuBefore = cpuSeconds();
        p.start(cli, QStringList{QStringLiteral("convert"), design} + paths
                         + QStringList{QStringLiteral("--out-dir"), out.filePath(QStringLiteral("o"))});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("stampel-cli convert failed");
            break;
        }
        cpu += cpuSeconds() - cpuBefore;
        state.PauseTiming();
        if (QDir(out.filePath(QStringLiteral("o"))).entryList({"*.mp4"}).size() != kFiles)
            state.SkipWithError("not every clip was converted");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["cpu_ms_per_video"] = cpu * 1000 / double(state.iterations() * kFiles);
}

void BM_RunWithoutWindow(benchmark::State &state)
{
    const QStringList paths = clips();
    if (paths.isEmpty()) {
        state.SkipWithError("could not make the clips with ffmpeg");
        return;
    }
    std::vector<workspace::TList_item> videos;
    for (const QString &p : paths) {
        auto item = workspace::ProbeVideoFile(p);
        if (!item) {
            state.SkipWithError("a clip could not be probed");
            return;
        }
        videos.push_back(*item);
    }
    output::NoRunActions actions;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        output::Design design;
        chooseSettings(design.output, out.path());
        output::ConversionRun run(actions);
        run.setDesign(&design);
        run.setPreferences(0, 3, false, QString());
        bool ended = false;
        QObject::connect(&run, &output::ConversionRun::runEnded, [&] { ended = true; });
        state.ResumeTiming();
        if (!run.start(videos) || !waitUntil([&] { return ended; }))
            state.SkipWithError("the run failed");
        state.PauseTiming();
        if (QDir(out.path()).entryList({"*.mp4"}).size() != kFiles)
            state.SkipWithError("not every clip was converted");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_RunWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RunThroughWindow)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CommandLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // As the program does: the helper first, while there is one thread.
    output::TaskForkServer::setProcessHelper(output::TaskForkServer::forkHelper(argc, argv));
    av_log_set_level(AV_LOG_QUIET);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    output::TaskForkServer::setProcessHelper(nullptr);
    return 0;
}
