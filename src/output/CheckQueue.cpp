/*
 * Draws check pictures on a pool of threads and reports them through a callback. reorder() builds
 * the list of jobs still wanted from the cache and the busy bits; the workers take from its front,
 * draw without the lock, then store and report. setTime(), setTile() and prioritise() change what
 * is wanted under m_mutex, rebuild the list and wake the workers. A drawing already under way is
 * not broken off: its result is cached under the time and size it was begun with.
 */
#include "output/CheckQueue.h"

#include <algorithm>

namespace output {

CheckQueue::CheckQueue(const Design &design, std::vector<workspace::TList_item> videos, QSize tile, Done done,
                       int64_t atUs, int workers)
    : m_design(design), m_videos(std::move(videos)), m_done(std::move(done)), m_runDate(QDate::currentDate()),
      m_atUs(atUs), m_tile(tile), m_busy(m_videos.size(), 0)
{
    reorder();
    if (workers <= 0)
        workers = std::max(2, int(std::thread::hardware_concurrency()));
    // hardware_concurrency() may return 0, hence the floor of two above. The number is then capped
    // by the videos: 8 cores and 3 videos give 3 workers, and an empty list still gives one.
    workers = std::min(workers, std::max(1, count()));
    for (int i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

CheckQueue::~CheckQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void CheckQueue::setTime(int64_t atUs)
{
    {
        std::lock_guard lock(m_mutex);
        if (atUs == m_atUs)
            return;
        m_atUs = atUs;
        // The bits tell of drawings for the old time; they go before reorder() so that they do not
        // keep the new time's jobs out of the list.
        std::fill(m_busy.begin(), m_busy.end(), 0);
        reorder();
    }
    m_wake.notify_all();
}

void CheckQueue::setTile(QSize tile)
{
    {
        std::lock_guard lock(m_mutex);
        if (tile == m_tile)
            return;
        m_tile = tile;
        std::fill(m_busy.begin(), m_busy.end(), 0);
        reorder();
    }
    m_wake.notify_all();
}

QSize CheckQueue::tile() const
{
    std::lock_guard lock(m_mutex);
    return m_tile;
}

void CheckQueue::prioritise(const std::vector<int> &first)
{
    {
        std::lock_guard lock(m_mutex);
        m_first = first;
        reorder();
    }
    m_wake.notify_all();
}

bool CheckQueue::needed(const Job &job) const
{
    const int bit = job.exact ? 2 : 1;
    // A quick look tests 1|2 and gives way to either step; an exact job tests 2 alone, so it stays
    // wanted while the quick look is drawn.
    if (m_busy[size_t(job.index)] & (bit | 2))
        return false; // drawn now (an exact picture makes a quick look needless)
    const auto it = m_cache.find(key(job.index));
    // Nothing more once the exact picture is in; a quick look once any is.
    return it == m_cache.end() || (job.exact && !it->second.exact);
}

void CheckQueue::reorder()
{
    std::vector<int> first;
    std::vector<char> placed(m_videos.size(), 0);
    // Indexes out of range and repeats are dropped: with 4 videos, {2, 2, 9} leaves {2}, and the
    // order is 2 quick, 2 exact, then 0, 1, 3 quick, then 0, 1, 3 exact.
    for (const int i : m_first)
        if (i >= 0 && i < count() && !placed[size_t(i)]) {
            first.push_back(i);
            placed[size_t(i)] = 1;
        }
    std::vector<int> rest;
    for (int i = 0; i < count(); ++i)
        if (!placed[size_t(i)])
            rest.push_back(i);
    m_order.clear();
    for (const std::vector<int> *group : {&first, &rest})
        for (const bool exact : {false, true})
            for (const int i : *group)
                if (needed({i, exact}))
                    m_order.push_back({i, exact});
}

bool CheckQueue::cached(int index, int64_t atUs, VideoCheck &out) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_cache.find({index, atUs, m_tile.width(), m_tile.height()});
    if (it == m_cache.end())
        return false;
    out = it->second;
    return true;
}

void CheckQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_order.empty(); });
        if (m_stop)
            return;
        const Job job = m_order.front();
        m_order.erase(m_order.begin());
        // The cache may have grown since the list was built: a quick look that came out exact
        // makes the exact job needless.
        if (!needed(job))
            continue;
        const int bit = job.exact ? 2 : 1;
        const int64_t at = m_atUs;
        const QSize tile = m_tile;
        m_busy[size_t(job.index)] |= char(bit);
        lock.unlock();

        VideoCheck check =
            checkVideo(m_design, m_videos[size_t(job.index)], job.index + 1, count(), m_runDate, at, !job.exact);
        if (!check.picture.isNull() && !tile.isEmpty())
            check.picture = check.picture.scaled(tile, Qt::KeepAspectRatio, Qt::SmoothTransformation);

        lock.lock();
        if (m_atUs == at && m_tile == tile)
            m_busy[size_t(job.index)] &= char(~bit);
        const Key done{job.index, at, tile.width(), tile.height()};
        auto it = m_cache.find(done);
        // An exact picture is never replaced by a quick look that ends after it.
        const bool take = it == m_cache.end() || !it->second.exact;
        if (take)
            m_cache[done] = check;
        if (m_stop)
            return;
        if (!take)
            continue;
        // The callback runs without the lock, so it may call the queue itself and does not hold up
        // the other workers.
        lock.unlock();
        m_done(job.index, at, tile, check);
        lock.lock();
    }
}

} // namespace output
