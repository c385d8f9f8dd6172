#pragma once
// The pictures of the "Check all videos" window, drawn off the main thread:
// worker threads take the videos in the order the window asks for (the
// visible ones first), draw each with checkVideo (DesignCheck.h), fit the
// picture into the tile size and hand it over through a callback; results
// are kept per video, time and tile size, so going back to a time or
// scrolling back costs nothing.
//
// Each video comes in two steps: first a quick look (the key frame at or
// before the time, which needs no decoding of the pictures between), then
// the exact picture, which replaces it. Within the videos asked for first
// and then within the others, every quick look comes before the exact
// pictures, so a screenful of tiles fills at once and sharpens after. A
// video whose key frame is the picture asked for comes exact in one step;
// the others are never drawn quick once their exact picture is in.
//
// The queue owns its copy of the design and the videos (given at start) and
// the cache of results; the callback runs on a worker thread and must only
// hand the result on (queued to the window). Destruction waits for the
// pictures being drawn.
#include "output/DesignCheck.h"

#include <QSize>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace output {

class CheckQueue {
public:
    // Called on a worker thread with the video's index, the time asked for
    // and its check (picture fitted into `tile` pixels, the tile size it was
    // drawn for). A quick look comes with check.exact false; the exact
    // picture follows.
    using Done = std::function<void(int index, int64_t atUs, QSize tile, const VideoCheck &check)>;

    // Starts drawing every video at `atUs` in list order. `workers` 0: one
    // per core, at least two.
    CheckQueue(const Design &design, std::vector<workspace::TList_item> videos, QSize tile, Done done,
               int64_t atUs = 0, int workers = 0);
    ~CheckQueue();
    CheckQueue(const CheckQueue &) = delete;
    CheckQueue &operator=(const CheckQueue &) = delete;

    // The time to show; pictures of other times still pending are dropped.
    void setTime(int64_t atUs);
    // The picture size, pixels (the tile at the screen's pixel ratio); what
    // is pending for another size is dropped.
    void setTile(QSize tile);
    QSize tile() const;
    // The order to draw in: these indexes first (the visible tiles), then
    // every other video in list order. Any thread.
    void prioritise(const std::vector<int> &first);
    // The best check of a video at a time at the current tile size drawn so
    // far (exact, or else a quick look).
    bool cached(int index, int64_t atUs, VideoCheck &out) const;
    int count() const { return int(m_videos.size()); }

private:
    struct Job {
        int index;
        bool exact;
    };
    using Key = std::tuple<int, int64_t, int, int>; // index, time, tile width, tile height
    void work();
    void reorder(); // under m_mutex
    Key key(int index) const { return {index, m_atUs, m_tile.width(), m_tile.height()}; }
    bool needed(const Job &job) const; // under m_mutex

    const Design m_design;
    const std::vector<workspace::TList_item> m_videos;
    const Done m_done;
    const QDate m_runDate;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int64_t m_atUs = 0;
    QSize m_tile;
    std::vector<int> m_first;             // the videos asked for first
    std::vector<Job> m_order;             // what to draw next, first at the front
    std::vector<char> m_busy;             // per video: bit 1 a quick look, bit 2 the exact picture being drawn
    std::map<Key, VideoCheck> m_cache;
    std::vector<std::thread> m_threads;
};

} // namespace output
