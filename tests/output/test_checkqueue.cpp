// The check view's queue: a quick look at the key frame first, then the exact
// picture in its place; what each is drawn for (time, tile size) and kept.
#include "output/CheckQueue.h"

#include "layers/ImageLayer.h"
#include "workspace/ProbeVideoFile.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace output;

namespace {

struct Arrival {
    int64_t atUs;
    QSize tile;
    VideoCheck check;
};

TEST(CheckQueue, AQuickLookAtTheKeyFrameComesFirstThenTheExactPictureForEachTimeAndSize)
{
    // Key frames every second; picture N shows its number. A logo keyed from
    // 2.2 s in the top-left corner, away from the number.
    auto probed = workspace::ProbeVideoFile(testmedia::numberedClip(QStringLiteral("check-queue.mp4")), false);
    ASSERT_TRUE(probed.has_value());
    Design design;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    auto logo = std::make_unique<layers::TImageLayer>(red, QString(), QImage());
    logo->Settings.PosX = logo->Settings.PosY = 0;
    logo->Settings.KeyTime = 2200000;
    logo->AddKey();
    design.layers.insertTop(std::move(logo));

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Arrival> arrivals;
    auto waitForExact = [&](int64_t atUs, QSize tile) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const Arrival &a : arrivals)
                if (a.atUs == atUs && a.tile == tile && a.check.exact)
                    return true;
            return false;
        });
    };
    const QSize small(64, 48), large(128, 96);
    CheckQueue queue(
        design, {*probed}, small,
        [&](int, int64_t atUs, QSize tile, const VideoCheck &check) {
            std::lock_guard lock(mutex);
            arrivals.push_back({atUs, tile, check});
            arrived.notify_all();
        },
        2480000);
    ASSERT_TRUE(waitForExact(2480000, small));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(arrivals.size(), 2u);
        // The key frame at 2 s, its marks not yet to be trusted; then 2.48 s.
        EXPECT_FALSE(arrivals[0].check.exact);
        EXPECT_EQ(testmedia::shownNumber(arrivals[0].check.picture), 50);
        EXPECT_TRUE(arrivals[1].check.exact);
        EXPECT_EQ(testmedia::shownNumber(arrivals[1].check.picture), 62);
        EXPECT_EQ(arrivals[1].check.timeUs, 2480000);
        EXPECT_FALSE(arrivals[1].check.flagged()) << arrivals[1].check.problemText().toStdString();
        const QRgb corner = arrivals[1].check.picture.pixel(2, 2);
        EXPECT_TRUE(qRed(corner) > 240 && qGreen(corner) < 16) << std::hex << corner; // the logo, at its time
    }
    VideoCheck kept;
    ASSERT_TRUE(queue.cached(0, 2480000, kept));
    EXPECT_TRUE(kept.exact);

    // A key frame's own time: exact at once. Another pixel size: drawn anew,
    // kept beside the first.
    queue.setTime(1000000);
    ASSERT_TRUE(waitForExact(1000000, small));
    queue.setTile(large);
    queue.setTime(2480000);
    ASSERT_TRUE(waitForExact(2480000, large));
    std::lock_guard lock(mutex);
    int atOneSecond = 0;
    for (const Arrival &a : arrivals) {
        // (The large tile may be drawn at 1 s too, before the new time
        // reaches the workers: that is the tile size changing, not the
        // key frame's time drawn twice.)
        atOneSecond += a.atUs == 1000000 && a.tile == small;
        if (a.tile == large)
            EXPECT_EQ(a.check.picture.size(), large);
    }
    EXPECT_EQ(atOneSecond, 1);
    EXPECT_TRUE(queue.cached(0, 2480000, kept));
    EXPECT_EQ(kept.picture.size(), large);
}

} // namespace
