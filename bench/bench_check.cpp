// "Check all videos": how long the first 12 pictures take for twelve 1080p
// clips, from the moment the check's queue is made (as the window makes it
// when it opens) until the twelfth tile picture has arrived, with the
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

#include <condition_variable>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kClips = 12;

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
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        int arrived = 0;
        {
            output::CheckQueue queue(
                design, videos, QSize(240, 135),
                [&](int, int64_t, const output::VideoCheck &) {
                    std::lock_guard lock(mutex);
                    ++arrived;
                    done.notify_all();
                },
                5000000);
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return arrived >= kClips; });
        }
    }
    state.counters["pictures"] = kClips;
}

} // namespace

BENCHMARK(firstTwelvePictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
