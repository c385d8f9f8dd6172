// The preview player on generated clips, with SDL's dummy sound driver (it
// consumes the sound like a device, so the sound clock is exercised).
#include "media/Player.h"

#include "TestMedia.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using media::Player;
using media::TPlayState;

namespace {

using testsupport::waitUntil;

// Everything a player reports, collected on the test's thread (the hook's
// pictures under a lock: the hook runs on the player's video thread).
struct Recorder {
    std::vector<TPlayState> states;
    std::vector<qint64> positions;
    QString error;
    qint64 duration = -1;
    int width = -1, height = -1;

    std::mutex mutex;
    std::vector<int64_t> hookTimes;
    std::vector<QImage> hookPictures;
    bool keepPictures = false;

    Player &player;
    QObject context; // the connections end with the recorder

    explicit Recorder(Player &p, bool keep = false) : keepPictures(keep), player(p)
    {
        QObject::connect(&player, &Player::OnState, &context, [this](TPlayState s) { states.push_back(s); });
        QObject::connect(&player, &Player::OnPosition, &context,
                         [this](qint64 p) { positions.push_back(p); });
        QObject::connect(&player, &Player::OnError, &context, [this](const QString &e) { error = e; });
        QObject::connect(&player, &Player::OnFileOpen, &context, [this](qint64 d, int w, int h) {
            duration = d;
            width = w;
            height = h;
        });
        player.setVideoHook([this](QImage &picture, int64_t timeUs) {
            EXPECT_EQ(picture.format(), QImage::Format_RGB32);
            std::lock_guard lock(mutex);
            hookTimes.push_back(timeUs);
            if (keepPictures)
                hookPictures.push_back(picture.copy());
        });
    }
    // The player's threads end before the hook's target goes away.
    ~Recorder()
    {
        player.Stop(true);
        player.setVideoHook({});
    }
    bool has(TPlayState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
    size_t pictures()
    {
        std::lock_guard lock(mutex);
        return hookTimes.size();
    }
};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
};

using testmedia::numberedClip;
using testmedia::shownNumber;

} // namespace

struct PlayCase {
    const char *name;
    bool audio;
};

class PlayerPlayTest : public PlayerTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayerPlayTest, PlaysToTheEndWithPicturesInTimeOrder)
{
    const PlayCase c = GetParam();
    const QString clip = testmedia::makeClip(QString("play_%1.mp4").arg(c.name), 2.0, 160, 120, c.audio,
                                             {"-c:v", "mpeg4", "-c:a", "aac"});
    ASSERT_FALSE(clip.isEmpty());
    Player player;
    Recorder rec(player);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd) || !rec.error.isEmpty(); }))
        << "states seen: " << rec.states.size();
    EXPECT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
    EXPECT_EQ(rec.states.front(), media::psPlay);
    EXPECT_EQ(rec.states.back(), media::psEnd);
    EXPECT_NEAR(double(rec.duration), 2e6, 1e5);
    EXPECT_EQ(rec.width, 160);
    EXPECT_EQ(rec.height, 120);
    EXPECT_GE(player.VideoStreamIndex(), 0);
    EXPECT_EQ(player.AudioStreamIndex() >= 0, c.audio);
    if (!c.audio) {
        EXPECT_FALSE(player.HasAudioOutput());
    }

    std::lock_guard lock(rec.mutex);
    // Pictures arrive in time order, each later than the one before, and
    // most of them are shown (a 2 s clip at 25 pictures a second).
    ASSERT_GE(rec.hookTimes.size(), 25u);
    for (size_t i = 1; i < rec.hookTimes.size(); ++i)
        EXPECT_GT(rec.hookTimes[i], rec.hookTimes[i - 1]) << "picture " << i;
    EXPECT_LT(rec.hookTimes.front(), 100000);
    EXPECT_GT(rec.hookTimes.back(), 1800000);
    ASSERT_FALSE(rec.positions.empty());
    EXPECT_EQ(rec.positions.back(), rec.hookTimes.back());
    EXPECT_FALSE(player.CurrentFrame().isNull());

    player.Stop(true);
    EXPECT_TRUE(player.CurrentFrame().isNull());
    EXPECT_TRUE(player.Paused());
    EXPECT_EQ(player.VideoStreamIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(Clips, PlayerPlayTest,
                         ::testing::Values(PlayCase{"with_sound", true}, PlayCase{"silent", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeGoesOn)
{
    const QString clip =
        testmedia::makeClip("pause.mp4", 3.0, 160, 120, true, {"-c:v", "mpeg4", "-c:a", "aac"});
    Player player;
    Recorder rec(player, true);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.pictures() >= 5; }));
    player.Pause();
    EXPECT_TRUE(player.Paused());
    EXPECT_TRUE(rec.has(media::psPause));
    const size_t atPause = rec.pictures();
    // While a second of pictures falls due, at most the one already on its
    // way when the pause came is shown, and the picture shown is the last
    // one the hook saw. A loaded machine shows fewer, never more.
    testsupport::letOwnTimerTick(500, 2);
    const size_t held = rec.pictures();
    EXPECT_LE(held, atPause + 1);
    EXPECT_TRUE(player.Paused());
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(rec.mutex);
        return player.CurrentFrame() == rec.hookPictures.back();
    }));

    player.Resume();
    EXPECT_FALSE(player.Paused());
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd); }));
    EXPECT_TRUE(rec.has(media::psResume));
    EXPECT_GT(rec.pictures(), held);
}

struct SeekCase {
    const char *name;
    const char *file;
    std::vector<const char *> extra;
};

class PlayerSeekTest : public PlayerTest, public ::testing::WithParamInterface<SeekCase> {};

// While paused, a seek shows the picture at the asked time at once, judged
// by the picture's own number; MPEG-TS clips start far from zero.
TEST_P(PlayerSeekTest, SeekLandsOnThePictureAtTheAskedTime)
{
    const SeekCase c = GetParam();
    QStringList extra;
    for (const char *e : c.extra)
        extra << e;
    const QString clip = numberedClip(c.file, extra);
    ASSERT_FALSE(clip.isEmpty());
    Player player;
    Recorder rec(player, true);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.pictures() >= 1; }));
    player.Pause();
    // A first seek: once its picture is in, any picture that was on its way
    // when the pause came has been shown before it (one thread shows them
    // in turn), and the seeks below each get the first picture after them.
    {
        player.Seek(2800000); // far from where playing got to
        const auto landed = [&] {
            std::lock_guard lock(rec.mutex);
            return std::any_of(rec.hookTimes.begin(), rec.hookTimes.end(),
                               [](int64_t t) { return t >= 2799000 && t < 2840000; });
        };
        ASSERT_TRUE(waitUntil(landed));
    }

    for (const int64_t target : {1200000, 2040000, 600000}) {
        const size_t before = rec.pictures();
        player.Seek(target);
        ASSERT_TRUE(waitUntil([&] { return rec.pictures() > before; })) << target;
        std::lock_guard lock(rec.mutex);
        const int64_t landed = rec.hookTimes[before];
        EXPECT_GE(landed, target - 1000) << target;
        EXPECT_LT(landed, target + 40000) << target;
        EXPECT_EQ(shownNumber(rec.hookPictures[before]), int(target / 40000)) << target;
    }
    EXPECT_TRUE(player.Paused());

    // Playing on from the last seek reaches the end.
    player.Resume();
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd); }));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, PlayerSeekTest,
    ::testing::Values(SeekCase{"mp4", "numbered.mp4", {}}, SeekCase{"mkv", "numbered.mkv", {}},
                      SeekCase{"ts_far_from_zero", "numbered.ts", {"-output_ts_offset", "1000"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlayerTest, SeekAfterTheEndPlaysAgain)
{
    const QString clip = numberedClip("again.mp4");
    Player player;
    Recorder rec(player);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd); }));
    const size_t atEnd = rec.pictures();
    rec.states.clear();
    player.Seek(2500000);
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd); }));
    EXPECT_GT(rec.pictures(), atEnd);
}

TEST_F(PlayerTest, ABrokenFileFailsCleanly)
{
    const QString broken = testmedia::tempDir() + "/broken.mp4";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    }
    for (const QString &path : {broken, testmedia::tempDir() + "/missing.mp4"}) {
        Player player;
        Recorder rec(player);
        ASSERT_TRUE(player.Open(path));
        ASSERT_TRUE(waitUntil([&] { return rec.has(media::psStop); })) << path.toStdString();
        EXPECT_FALSE(rec.error.isEmpty());
        EXPECT_FALSE(rec.has(media::psPlay));
        EXPECT_EQ(rec.pictures(), 0u);
        EXPECT_EQ(player.VideoStreamIndex(), -1);
        EXPECT_EQ(player.AudioStreamIndex(), -1);
        EXPECT_TRUE(player.Paused());
        EXPECT_TRUE(player.CurrentFrame().isNull());
    }
}

TEST_F(PlayerTest, StopEndsPlaybackAndSaysSo)
{
    const QString clip =
        testmedia::makeClip("stop.mp4", 3.0, 160, 120, true, {"-c:v", "mpeg4", "-c:a", "aac"});
    Player player;
    Recorder rec(player);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.pictures() >= 3; }));
    player.Stop(false);
    // The player's threads have ended when Stop returns, and it said so.
    const size_t stopped = rec.pictures();
    EXPECT_TRUE(rec.has(media::psStop));
    QCoreApplication::processEvents(); // what was queued before the stop
    EXPECT_FALSE(rec.has(media::psEnd));
    EXPECT_EQ(rec.pictures(), stopped);
    // The same player opens the next file.
    rec.states.clear();
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.pictures() > stopped; }));
}

TEST_F(PlayerTest, SoundOnlyFilePlaysToTheEnd)
{
    const QString clip = testmedia::tempDir() + "/sound.m4a";
    ASSERT_TRUE(
        testmedia::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", clip}));
    Player player;
    Recorder rec(player);
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd); }));
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_GE(player.AudioStreamIndex(), 0);
    EXPECT_EQ(rec.width, 0);
    EXPECT_EQ(rec.pictures(), 0u);
}

TEST_F(PlayerTest, VolumeAndMuteKeepTheirRange)
{
    Player player;
    EXPECT_EQ(player.AudioVolume(), 240);
    player.setAudioVolume(300);
    EXPECT_EQ(player.AudioVolume(), 240);
    player.setAudioVolume(-5);
    EXPECT_EQ(player.AudioVolume(), 0);
    player.setMute(true);
    EXPECT_TRUE(player.Mute());
    EXPECT_TRUE(player.Paused()); // nothing open
}

// In a panel smaller than the pictures, the frame sink gets pictures of the
// panel's size while the hook draws on full-size ones, and what the panel
// shows is the full-size picture with the drawing, scaled down: the drawing
// lands at its scaled place, thin lines are blended rather than lost, and
// CurrentFrame (the snapshot's picture) stays full size with the drawing.
struct PanelCase {
    const char *name;
    enum { Areas, NoAreaHook, WholeArea } areas;
};

class PlayerPanelTest : public PlayerTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PlayerPanelTest, ThePanelShowsTheDrawnPictureScaledDown)
{
    const PanelCase c = GetParam();
    const QString clip = testmedia::makeClip("panel.mp4", 1.0, 640, 480, false, {"-c:v", "mpeg4", "-q:v", "2"});
    ASSERT_FALSE(clip.isEmpty());
    const QRect block(200, 160, 240, 160); // red, full size: the panel's (50, 40, 60, 40)
    const QRect line(500, 40, 2, 400);     // white, two pixels wide: half a panel column
    Player player;
    Recorder rec(player);
    std::mutex mutex;
    QSize hookSize;
    QImage lastPanel;
    player.setVideoHook([&](QImage &picture, int64_t) {
        {
            std::lock_guard lock(mutex);
            hookSize = picture.size();
        }
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                picture.setPixel(x, y, qRgb(255, 255, 255));
    });
    if (c.areas == PanelCase::Areas)
        player.setAreaHook([&](QSize, int64_t) { return std::vector<QRect>{block, line, QRect()}; });
    else if (c.areas == PanelCase::WholeArea)
        player.setAreaHook([](QSize frame, int64_t) { return std::vector<QRect>{QRect(QPoint(0, 0), frame)}; });
    player.setFrameSink([&](const QImage &picture, int64_t) {
        std::lock_guard lock(mutex);
        lastPanel = picture;
    });
    player.setPanelSize(QSize(200, 120)); // wider than the picture: 160 x 120 fits
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd) || !rec.error.isEmpty(); }));
    ASSERT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
    std::lock_guard lock(mutex);
    EXPECT_EQ(hookSize, QSize(640, 480));
    ASSERT_EQ(lastPanel.size(), QSize(160, 120));
    ASSERT_EQ(lastPanel.format(), QImage::Format_RGB32);
    const QImage full = player.CurrentFrame();
    ASSERT_EQ(full.size(), QSize(640, 480));
    EXPECT_EQ(full.pixel(block.topLeft()), qRgb(255, 0, 0));
    EXPECT_EQ(full.pixel(block.bottomRight()), qRgb(255, 0, 0));
    EXPECT_EQ(full.pixel(line.center()), qRgb(255, 255, 255));
    // Outside the drawing the full-size picture is the clip's (testsrc2 has
    // no flat transparent black over a whole row).
    int black = 0;
    for (int x = 0; x < 640; ++x)
        black += (full.pixel(x, 100) & 0xFFFFFF) == 0;
    EXPECT_LT(black, 600);

    // The panel: the block's inside is exactly red, the line is a blend of
    // white and the clip, and the rest matches the full-size picture scaled
    // down (another filter: a loose bound).
    for (int y = 41; y <= 78; ++y)
        for (int x = 51; x <= 108; ++x)
            ASSERT_EQ(lastPanel.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
    const QImage reference = full.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 12; y <= 108; y += 8) {
        const QRgb shown = lastPanel.pixel(125, y), expected = reference.pixel(125, y);
        EXPECT_NEAR(qGray(shown), qGray(expected), 24) << "line at y " << y;
        EXPECT_GE(qRed(shown), 110) << "line at y " << y;
    }
    double difference = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const QRgb p = lastPanel.pixel(x, y), q = reference.pixel(x, y);
            difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    EXPECT_LT(difference / (3.0 * 160 * 120), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Ways, PlayerPanelTest,
                         ::testing::Values(PanelCase{"only_the_drawn_areas", PanelCase::Areas},
                                           PanelCase{"no_area_hook", PanelCase::NoAreaHook},
                                           PanelCase{"area_of_the_whole_picture", PanelCase::WholeArea}),
                         [](const auto &info) { return std::string(info.param.name); });

// A hook that takes long on one picture (as a heavy design would) makes the
// pictures due meanwhile late: they are dropped and counted before any
// conversion (the area hook, called with each conversion, never sees them)
// and never reach the hook or the panel; playback goes on in time after.
TEST_F(PlayerTest, LatePicturesAreDroppedBeforeConversionAndCounted)
{
    const QString clip = testmedia::makeClip("late.mp4", 2.0, 320, 240, false, {"-c:v", "mpeg4"});
    ASSERT_FALSE(clip.isEmpty());
    Player player;
    Recorder rec(player);
    std::atomic<int> converted{0}, sunk{0};
    player.setVideoHook([&](QImage &, int64_t timeUs) {
        std::lock_guard lock(rec.mutex);
        rec.hookTimes.push_back(timeUs);
        if (rec.hookTimes.size() == 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(400)); // ten pictures' time
    });
    player.setAreaHook([&](QSize, int64_t) {
        ++converted;
        return std::vector<QRect>{QRect(0, 0, 16, 16)};
    });
    player.setFrameSink([&](const QImage &, int64_t) { ++sunk; });
    player.setPanelSize(QSize(160, 120));
    ASSERT_TRUE(player.Open(clip));
    ASSERT_TRUE(waitUntil([&] { return rec.has(media::psEnd) || !rec.error.isEmpty(); }));
    ASSERT_TRUE(rec.error.isEmpty()) << rec.error.toStdString();
    const Player::PlayStatistics stats = player.Statistics();
    std::lock_guard lock(rec.mutex);
    ASSERT_GT(rec.hookTimes.size(), 5u);
    // The pictures after the slow one that were due while it was drawn
    // are missing: the next one shown is well past it.
    EXPECT_GE(rec.hookTimes[5] - rec.hookTimes[4], 200000);
    EXPECT_GE(stats.PicturesDropped, 4);
    EXPECT_EQ(stats.PicturesShown, int64_t(rec.hookTimes.size()));
    EXPECT_EQ(int64_t(sunk.load()), stats.PicturesShown);
    // Converted: those shown, and at most the one on its way at the end.
    EXPECT_LE(converted.load(), stats.PicturesShown + 1);
    EXPECT_LE(stats.PicturesShown + stats.PicturesDropped, 50);
}
