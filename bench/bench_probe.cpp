// Probing speed: "Add Folder" on a folder of 50 five-second 640 x 480 clips
// (half H.264 + AAC in MP4, half MPEG-4 + MP3 in AVI), thumbnails included.
// items_per_second is files probed per second. The clips are made once with
// the ffmpeg tool into $TMPDIR/stampel-bench-probe and reused.
#include "workspace/VideoList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kFiles = 50;

// Returns true at once when path exists, whatever codecs it holds, so changed codecArgs take
// effect only after the old file is deleted.
bool makeClip(const QString &path, const QStringList &codecArgs)
{
    if (QFile::exists(path))
        return true;
    QProcess p;
    QStringList args{"-y",
                     "-hide_banner",
                     "-loglevel",
                     "error",
                     "-nostdin",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=640x480:rate=25:duration=5",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=44100:duration=5"};
    // ffmpeg applies options to the next file named, so the codecs and the 5-second limit must
    // follow both inputs and precede path to act on the output.
    args += codecArgs;
    args << "-t"
         << "5" << path;
    p.start("ffmpeg", args);
    // waitForFinished is false when ffmpeg cannot start or runs past 300 seconds; the exit code
    // counts only after a finished run.
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

QString clipFolder()
{
    // Runs once per process; a failure is kept too, as an empty string that later calls return
    // without trying again.
    static const QString folder = [] {
        const QString base = QDir::tempPath() + "/stampel-bench-probe";
        // The two sources stay one level above, so the folder being added holds only the copies.
        const QString clips = base + "/clips";
        QDir().mkpath(clips);
        const QString mp4 = base + "/source.mp4";
        const QString avi = base + "/source.avi";
        if (!makeClip(mp4, {"-c:v", "libx264", "-c:a", "aac"})
            || !makeClip(avi, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}))
            return QString();
        for (int i = 0; i < kFiles; ++i) {
            // Even numbers copy the MP4 and odd ones the AVI: clip00.mp4, clip01.avi, up to
            // clip49.avi, 25 of each.
            const QString source = i % 2 ? avi : mp4;
            const QString target =
                QString("%1/clip%2.%3").arg(clips).arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "avi" : "mp4");
            if (!QFile::exists(target))
                QFile::copy(source, target);
        }
        return clips;
    }();
    return folder;
}

void BM_AddFolder(benchmark::State &state)
{
    // Called before the timed loop, so making the clips is not measured.
    const QString folder = clipFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("could not make the clips (is ffmpeg installed?)");
        return;
    }
    for (auto _ : state) {
        // A new list each time, so every iteration starts with no files added.
        workspace::VideoList list;
        const workspace::AddReport report = list.addFolder(folder);
        // The rate below counts kFiles per iteration, so any other number added would falsify it.
        if (report.addedCount != kFiles) {
            state.SkipWithError("a clip was not recognised");
            return;
        }
        benchmark::DoNotOptimize(list.at(0).Thumbnail.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
// Wall-clock time also covers waiting and work on other threads, which the main thread's CPU time
// would leave out.
BENCHMARK(BM_AddFolder)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
