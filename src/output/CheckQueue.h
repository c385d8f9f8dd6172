#pragma once
// The pictures of the "Check all videos" window, drawn off the main thread:
// worker threads take the videos in the order the window asks for (the
// visible ones first), draw each with checkVideo (DesignCheck.h), fit the
// picture into the tile size and hand it over through a callback; results
// are kept per video and time, so going back to a time or scrolling back
// costs nothing.
//
// The queue owns its copy of the design and the videos (given at start);
// the callback runs on a worker thread and must only hand the result on
// (queued to the window). Destruction waits for the pictures being drawn.
#include "output/DesignCheck.h"

#include <QSize>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace output {

class CheckQueue {
public:
    // Called on a worker thread with the video's index, the time asked for
    // and its check (picture fitted into the tile size).
    using Done = std::function<void(int index, int64_t atUs, const VideoCheck &check)>;

    // Starts drawing every video at `atUs` in list order.
    CheckQueue(const Design &design, std::vector<workspace::TList_item> videos, QSize tile, Done done,
               int64_t atUs = 0, int workers = 2);
    ~CheckQueue();
    CheckQueue(const CheckQueue &) = delete;
    CheckQueue &operator=(const CheckQueue &) = delete;

    // The time to show; pictures of other times still pending are dropped.
    void setTime(int64_t atUs);
    // The order to draw in: these indexes first (the visible tiles), then
    // every other video in list order. Any thread.
    void prioritise(const std::vector<int> &first);
    // The check of a video at a time when it is drawn already.
    bool cached(int index, int64_t atUs, VideoCheck &out) const;
    int count() const { return int(m_videos.size()); }

private:
    void work();

    const Design m_design;
    const std::vector<workspace::TList_item> m_videos;
    const QSize m_tile;
    const Done m_done;
    const QDate m_runDate;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int64_t m_atUs = 0;
    std::vector<int> m_order;               // what to draw next, first at the front
    std::vector<char> m_busy;               // per video: a worker draws it now for m_atUs
    std::map<std::pair<int, int64_t>, VideoCheck> m_cache;
    std::vector<std::thread> m_threads;
};

} // namespace output
