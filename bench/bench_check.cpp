// "Check all videos": how long the first 12 pictures take for twelve 1080p
// clips, from the moment the check's queue is made (as the window makes it
// when it opens) until the twelfth tile has a picture, and until all twelve
// have their exact one; beside it the way the queue drew before (exact
// pictures only, two workers), in the same run. With the
// design of examples/filename-corner.json (a two-line text with variables
// and a logo, anchored and fitted). Each iteration starts with an empty
// cache. The clips (ten-second 1920 x 1080 H.264 with a key frame every
// two seconds, as cameras write them, picture at 5 s) are made once with the
// ffmpeg tool into $TMPDIR/stampel-bench-check and reused.
#include "output/CheckQueue.h"
#include "output/WatermarkTemplate.h"
#include "workspace/ProbeVideoFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kClips = 12;
constexpr int64_t kAtUs = 5000000;
const QSize kTile(240, 135);

std::vector<workspace::TList_item> clips()
{
    static const std::vector<workspace::TList_item> made = [] {
        std::vector<workspace::TList_item> videos;
        const QString folder = QDir::tempPath() + "/stampel-bench-check";
        QDir().mkpath(folder);
        const QString source = folder + "/clip00.mp4";
        if (!QFile::exists(source)) {
            QProcess p;
            p.start("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v", "libx264", "-preset",
                               "veryfast", "-g", "50", "-pix_fmt", "yuv420p", source});
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                return videos;
        }
        for (int i = 0; i < kClips; ++i) {
            const QString copy = folder + QStringLiteral("/clip%1.mp4").arg(i, 2, 10, QLatin1Char('0'));
            if (!QFile::exists(copy))
                QFile::copy(source, copy);
            if (auto v = workspace::ProbeVideoFile(copy, false))
                videos.push_back(*v);
        }
        return videos;
    }();
    return made;
}

// Twelve pictures as the queue drew them before it had quick looks: two
// workers, each video decoded to its exact picture in list order.
double exactOnlyMs(const output::Design &design, const std::vector<workspace::TList_item> &videos)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i; (i = next++) < kClips;) {
            output::VideoCheck check =
                output::checkVideo(design, videos[size_t(i)], i + 1, kClips, QDate::currentDate(), kAtUs);
            check.picture = check.picture.scaled(kTile, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    return clock.nsecsElapsed() / 1e6;
}

// The queue as the window makes it, asked for the twelve tiles it shows:
// when the twelfth tile has a picture (quick or exact) and when every one
// has its exact picture.
std::pair<double, double> queueMs(const output::Design &design, const std::vector<workspace::TList_item> &videos)
{
    std::mutex mutex;
    std::condition_variable done;
    std::vector<char> shown(kClips, 0), exact(kClips, 0);
    double firstMs = 0, exactMs = 0;
    QElapsedTimer clock;
    clock.start();
    {
        output::CheckQueue queue(
            design, videos, kTile,
            [&](int index, int64_t, QSize, const output::VideoCheck &check) {
                std::lock_guard lock(mutex);
                shown[size_t(index)] = 1;
                exact[size_t(index)] |= check.exact;
                if (firstMs == 0 && std::count(shown.begin(), shown.end(), 1) == kClips)
                    firstMs = clock.nsecsElapsed() / 1e6;
                if (exactMs == 0 && std::count(exact.begin(), exact.end(), 1) == kClips)
                    exactMs = clock.nsecsElapsed() / 1e6;
                done.notify_all();
            },
            kAtUs);
        std::vector<int> visible(kClips);
        std::iota(visible.begin(), visible.end(), 0);
        queue.prioritise(visible);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return exactMs > 0; });
    }
    return {firstMs, exactMs};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Both ways in one run, alternating which goes first; the counters are
// medians, milliseconds.
void firstTwelvePictures(benchmark::State &state)
{
    const std::vector<workspace::TList_item> videos = clips();
    output::Design design;
    QString why;
    if (int(videos.size()) != kClips
        || !output::readTemplate(QStringLiteral(STAMPEL_SOURCE_DIR "/examples/filename-corner.json"), QDir::tempPath(),
                                 design, &why)) {
        state.SkipWithError(qPrintable(QStringLiteral("no clips or template: ") + why));
        return;
    }
    std::vector<double> before, first, exact;
    int round = 0;
    for (auto _ : state) {
        auto now = [&] {
            const auto [f, e] = queueMs(design, videos);
            first.push_back(f);
            exact.push_back(e);
        };
        if (round++ % 2 == 0) {
            before.push_back(exactOnlyMs(design, videos));
            now();
        } else {
            now();
            before.push_back(exactOnlyMs(design, videos));
        }
    }
    state.counters["exact_only_2_workers_ms"] = median(before);
    state.counters["first_12_ms"] = median(first);
    state.counters["all_12_exact_ms"] = median(exact);
}

} // namespace

BENCHMARK(firstTwelvePictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
