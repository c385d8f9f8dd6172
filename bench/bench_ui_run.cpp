// Converting 20 short clips through the output window (offscreen) against the
// same list and design converted by a bare output::ConversionRun, which is what
// the command line drives. Counters: longest_gap_ms, the longest stretch in
// which the window processed no events (set-up included), setup_ms, the time
// from the run button's press to the end of set-up (on the run's set-up
// thread), and click_ms, the press itself. The ratio of the two benchmarks' times is the window's cost. The
// clips (1-second 320 x 240 H.264 with AAC in MP4) are made once with the
// ffmpeg tool into $TMPDIR/stampel-bench-ui-run and reused; the output is
// re-encoded to 640 x 480 MP4 so that every frame passes the encoder.
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "app/run/OutputWindow.h"
#include "output/ConversionRun.h"
#include "workspace/ProbeVideoFile.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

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

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void BM_RunThroughWindow(benchmark::State &state)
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
    output::NoRunActions actions;
    double longestGapMs = 0, setupMs = 0, clickMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        MainWindow form;
        form.setRunActions(&actions);
        form.preferences().setSound(false);
        form.addFiles(paths);
        OutputWindow *w = form.outputWindow();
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
        clock.start();
        probe.start();
        w->run_button->click();
        clickMs = std::max(clickMs, clock.nsecsElapsed() / 1e6);
        if (!waitUntil([&] { return ended; }))
            state.SkipWithError("the run did not end");
        state.PauseTiming();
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
BENCHMARK(BM_RunThroughWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
