#pragma once
// A bounded blocking queue between two stages of the transcoder's pipeline.
// The producer blocks while it is full, the consumer while it is empty.
// finish() lets the consumer drain what is queued and then see the end;
// abort() ends both sides at once and drops what is queued.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace media {

template <typename T>
class TranscodeQueue {
public:
    explicit TranscodeQueue(size_t capacity) : m_capacity(capacity) {}

    // False when the queue was aborted (the item is dropped).
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_aborted || m_items.size() < m_capacity; });
        if (m_aborted)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // False at the end (finished and drained, or aborted).
    bool pop(T &item)
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return m_aborted || m_finished || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return true;
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_notEmpty.notify_all();
    }

    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_items.clear();
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<T> m_items;
    size_t m_capacity;
    bool m_finished = false;
    bool m_aborted = false;
};

} // namespace media
