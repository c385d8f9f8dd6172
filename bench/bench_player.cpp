// The preview player in real time: 10 seconds of a 30 fps H.264 + AAC clip
// played through media::Player with the program's hook (a two-line outlined
// text and a logo, optionally every effect) into the player's panel
// (PlayerDisplay, offscreen) at 400 x 300 or full screen.
//
//   bench_player            runs every case, each in a process of its own,
//                           and prints one table row per case
//   bench_player CASE       runs one case (1080p-400, 1080p-full,
//                           1080p-effects, 4k-400) and prints its row;
//                           CASE-whole plays the same without a panel size
//                           (full-size pictures, the panel scales them), for
//                           a side-by-side comparison of the two ways
//
// Figures: pictures shown and dropped late (the player's counters), pictures
// of the 300 not shown at all (dropped, or not decoded while the player
// caught up), pictures that reached the panel, audio underruns, the mean and
// largest distance of a shown picture from the sound clock (ms), CPU seconds per second of video (user +
// system of the whole process) and the peak resident memory of the process.
// The clips are made once with the ffmpeg tool into
// $TMPDIR/stampel-bench-player and reused. Sound goes to SDL's dummy driver
// unless SDL_AUDIODRIVER says otherwise.
#include "app/widgets/PlayerDisplay.h"
#include "layers/ImageLayer.h"
#include "layers/TextLayer.h"
#include "media/Player.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int64_t kPictures = 300; // 10 s at 30 pictures a second
const QString kFolder = QDir::tempPath() + QStringLiteral("/stampel-bench-player");

QString makeClip(const QString &name, const QString &size)
{
    QDir().mkpath(kFolder);
    const QString path = kFolder + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-y",
                                       "-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-nostdin",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       QStringLiteral("testsrc2=size=%1:rate=30:duration=10").arg(size),
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=48000:duration=10",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "veryfast",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:a",
                                       "aac",
                                       "-shortest",
                                       path + ".part.mp4"});
    if (!p.waitForFinished(900000) || p.exitCode() != 0)
        return {};
    QFile::rename(path + ".part.mp4", path);
    return path;
}

QString logoFile()
{
    const QString path = kFolder + QStringLiteral("/logo.png");
    if (QFile::exists(path))
        return path;
    QImage logo(300, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            const int edge = std::min({x, y, 299 - x, 99 - y});
            logo.setPixel(x, y,
                          (x / 12) % 2 ? qRgba(250, 250, 250, std::min(255, 60 + edge * 12))
                                       : qRgba(200, 30, 30, std::min(255, 60 + edge * 12)));
        }
    logo.save(path);
    return path;
}

output::Design design(bool effects)
{
    output::Design d;
    auto text = std::make_unique<layers::TTextLayer>(
        QStringList{QStringLiteral("Stampel watermark text"), QStringLiteral("Second line 2026")});
    layers::TMyTEXT_LAYER &s = text->Settings;
    s.FontName = QStringLiteral("Arial");
    s.FontSize = 48;
    s.Color = 0x00FFFFFF;
    s.PosX = 20;
    s.PosY = 40;
    s.Stroke = 1, s.StrokeWidth = 2, s.StrokeFill = 1, s.StrokeFillColor = 0x000000FF;
    d.layers.insertTop(std::move(text));
    auto logo = std::make_unique<layers::TImageLayer>(QImage(), logoFile(), QImage());
    logo->Settings.PosX = 70;
    logo->Settings.PosY = 80;
    d.layers.insertTop(std::move(logo));
    if (effects) {
        output::TEffectSettings &e = d.effects;
        e.MirrorH = 1, e.FlipV = 1, e.Brightness = 30, e.Contrast = 30, e.Saturation = 30, e.Mosaic = 4;
        e.Blur = 2, e.Sharpen = 2, e.Emboss = 1, e.Noise = 30, e.OldFilm = 5;
    }
    return d;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int runCase(const QString &name)
{
    const bool k4 = name.startsWith(QLatin1String("4k"));
    const QString clip = k4 ? makeClip(QStringLiteral("clip-2160p30.mp4"), QStringLiteral("3840x2160"))
                            : makeClip(QStringLiteral("clip-1080p30.mp4"), QStringLiteral("1920x1080"));
    if (clip.isEmpty()) {
        std::fprintf(stderr, "bench_player: ffmpeg could not make the clip\n");
        return 1;
    }
    const bool whole = name.endsWith(QLatin1String("-whole"));
    const QString base = whole ? name.chopped(6) : name;
    PlayerDisplay display;
    display.resize(base.endsWith(QLatin1String("full")) ? QSize(1920, 1080) : QSize(400, 300));
    display.show();
    PreviewRenderer preview;
    preview.refresh(design(base.endsWith(QLatin1String("effects"))));
    media::Player player;
    player.setVideoHook([&](QImage &picture, int64_t timeUs) { preview.render(picture, timeUs); });
    player.setAreaHook([&](QSize frameSize, int64_t timeUs) { return preview.areas(frameSize, timeUs); });
    if (!whole)
        player.setPanelSize(display.pixelSize());
    FrameMailbox *mailbox = &display.mailbox();
    player.setFrameSink([mailbox](const QImage &picture, int64_t) { mailbox->put(picture); });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    int64_t lastPts = 0;
    QObject::connect(&player, &media::Player::OnPosition, [&](qint64 pts) { lastPts = pts; });
    QObject::connect(&player, &media::Player::OnState, qApp, [&](media::TPlayState state) {
        if (state == media::psEnd || state == media::psStop)
            qApp->quit();
    });
    QObject::connect(&player, &media::Player::OnError, qApp, [](const QString &message) {
        std::fprintf(stderr, "bench_player: %s\n", qPrintable(message));
        qApp->quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(60000);
    wall.start();
    player.Open(clip);
    qApp->exec();
    const double seconds = wall.elapsed() / 1000.0;
    const media::Player::PlayStatistics stats = player.Statistics();
    const bool sound = player.HasAudioOutput();
    player.Stop(true);
    const double cpu = cpuSeconds() - cpuBefore;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double videoSeconds = std::max(1e-3, lastPts / 1e6);
    // Pictures of the clip that were not shown: dropped when late, or left
    // undecoded while the player caught up.
    const int64_t missed = std::max<int64_t>(0, kPictures - stats.PicturesShown);
    std::printf("%-19s %6lld %7lld %7lld %6.1f%% %7d %9lld %5.1f/%-5.1f %8.2f %8.0f %6.1f %s\n", qPrintable(name),
                (long long)stats.PicturesShown, (long long)stats.PicturesDropped, (long long)missed,
                100.0 * missed / kPictures, display.picturesTaken(), (long long)stats.AudioUnderruns,
                stats.MeanSyncOffsetUs / 1000.0, stats.MaxSyncOffsetUs / 1000.0,
                cpu / videoSeconds, u.ru_maxrss / 1024.0, seconds, sound ? "sound" : "silent");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    std::printf("%-19s %6s %7s %7s %7s %7s %9s %11s %8s %8s %6s\n", "case", "shown", "dropped", "missed", "missed",
                "panel", "underruns", "sync_ms", "cpu_s/s", "peak_MB", "wall_s");
    std::fflush(stdout);
    if (!args.isEmpty())
        return runCase(args.first());
    int failed = 0;
    for (const char *name : {"1080p-400", "1080p-full", "1080p-effects", "4k-400"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(name)});
        child.waitForFinished(-1);
        const QStringList lines =
            QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (lines.size() > 1)
            std::printf("%s\n", qPrintable(lines.at(1)));
        failed += child.exitCode() != 0;
    }
    return failed ? 1 : 0;
}
