#include "output/CheckQueue.h"

#include <algorithm>

namespace output {

CheckQueue::CheckQueue(const Design &design, std::vector<workspace::TList_item> videos, QSize tile, Done done,
                       int64_t atUs, int workers)
    : m_design(design), m_videos(std::move(videos)), m_tile(tile), m_done(std::move(done)),
      m_runDate(QDate::currentDate()), m_atUs(atUs), m_busy(m_videos.size(), 0)
{
    prioritise({});
    for (int i = 0; i < std::max(1, workers); ++i)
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
        std::fill(m_busy.begin(), m_busy.end(), 0);
        m_order.clear();
        for (int i = 0; i < count(); ++i)
            m_order.push_back(i);
    }
    m_wake.notify_all();
}

void CheckQueue::prioritise(const std::vector<int> &first)
{
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> order;
        std::vector<char> placed(m_videos.size(), 0);
        for (const int i : first)
            if (i >= 0 && i < count() && !placed[size_t(i)]) {
                order.push_back(i);
                placed[size_t(i)] = 1;
            }
        for (int i = 0; i < count(); ++i)
            if (!placed[size_t(i)])
                order.push_back(i);
        // Drawn or being drawn for this time: nothing to do.
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [this](int i) {
                                       return m_busy[size_t(i)] || m_cache.count({i, m_atUs}) > 0;
                                   }),
                    order.end());
        m_order = std::move(order);
    }
    m_wake.notify_all();
}

bool CheckQueue::cached(int index, int64_t atUs, VideoCheck &out) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_cache.find({index, atUs});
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
        const int index = m_order.front();
        m_order.erase(m_order.begin());
        const int64_t at = m_atUs;
        if (m_cache.count({index, at}) || m_busy[size_t(index)])
            continue;
        m_busy[size_t(index)] = 1;
        lock.unlock();

        VideoCheck check = checkVideo(m_design, m_videos[size_t(index)], index + 1, count(), m_runDate, at);
        if (!check.picture.isNull() && !m_tile.isEmpty())
            check.picture = check.picture.scaled(m_tile, Qt::KeepAspectRatio, Qt::SmoothTransformation);

        lock.lock();
        if (m_atUs == at)
            m_busy[size_t(index)] = 0;
        m_cache[{index, at}] = check;
        if (m_stop)
            return;
        lock.unlock();
        m_done(index, at, check);
        lock.lock();
    }
}

} // namespace output
