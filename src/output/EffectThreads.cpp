#include "output/EffectThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace output {

namespace {

// Below this many pixels a picture is filtered on one thread.
constexpr long long kPixelsPerThread = 64 * 1024;
constexpr int kMaxThreads = 8;

std::atomic<int> g_forcedThreads{0};

struct Job {
    const std::function<void()> *run = nullptr;
    int openSeats = 0; // helpers that may still join
    int seated = 0;    // helpers running it now
};

class Pool {
public:
    static Pool &instance()
    {
        // Never destroyed: helpers may still sleep in it while the process
        // ends, and no job can be running then.
        static Pool *pool = new Pool;
        return *pool;
    }

    void run(int threads, const std::function<void()> &job)
    {
        const int helpers = std::min(threads, kMaxThreads) - 1;
        if (helpers <= 0) {
            job();
            return;
        }
        Job j;
        j.run = &job;
        j.openSeats = helpers;
        {
            std::lock_guard lock(m_mutex);
            for (; m_threads < helpers; ++m_threads)
                std::thread([this] { work(); }).detach();
            m_jobs.push_back(&j);
        }
        m_wake.notify_all();
        job();
        std::unique_lock lock(m_mutex);
        // The work is shared out by the job itself, so seats nobody took are
        // no longer needed; wait for those who did take one.
        j.openSeats = 0;
        if (const auto it = std::find(m_jobs.begin(), m_jobs.end(), &j); it != m_jobs.end())
            m_jobs.erase(it);
        m_left.wait(lock, [&j] { return j.seated == 0; });
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            Job *j = m_jobs.front();
            if (--j->openSeats == 0)
                m_jobs.pop_front();
            ++j->seated;
            lock.unlock();
            (*j->run)();
            lock.lock();
            if (--j->seated == 0)
                m_left.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_left;
    std::deque<Job *> m_jobs; // jobs with open seats
    int m_threads = 0;
};

} // namespace

int effectThreads(long long pixels)
{
    if (const int forced = g_forcedThreads.load(std::memory_order_relaxed); forced > 0)
        return std::min(forced, kMaxThreads);
    static const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxThreads);
    return int(std::clamp<long long>(pixels / kPixelsPerThread, 1, cores));
}

void setEffectThreads(int count) { g_forcedThreads.store(std::max(0, count), std::memory_order_relaxed); }

void runJob(int threads, const std::function<void()> &job) { Pool::instance().run(threads, job); }

} // namespace output
