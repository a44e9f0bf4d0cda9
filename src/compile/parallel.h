#pragma once
// Running independent pieces of work of the configuration layer on several threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel {

// Threads for `work` pieces: `jobs`, or one per processor when 0, never more than the pieces.
inline int threadCount(int jobs, std::size_t work)
{
    int n = jobs;
    if (n <= 0) {
        const unsigned hw = std::thread::hardware_concurrency();
        n = hw == 0 ? 1 : static_cast<int>(hw);
    }
    return static_cast<int>(std::clamp<std::size_t>(work, 1, static_cast<std::size_t>(n)));
}

// Threads that run rounds of independent pieces one round after the other, so that the stages
// of one job (route tables, then the walks over all of them) start their threads once.
class WorkerTeam {
public:
    // `threads` in all, the calling one among them. A thread that cannot be started (a process
    // or memory limit) leaves fewer workers; the calling one works in any case.
    explicit WorkerTeam(int threads)
    {
        try {
            for (int t = 1; t < threads; ++t)
                pool_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
        }
    }
    ~WorkerTeam()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : pool_)
            t.join();
    }
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    int size() const { return static_cast<int>(pool_.size()) + 1; }

    // Runs body(k) for k = 0..count-1 and returns when every piece is done. An exception (out
    // of memory) in a piece ends the round early and is thrown here, on the calling thread.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& body)
    {
        if (pool_.empty() || count <= 1) {
            for (std::size_t k = 0; k < count; ++k)
                body(k);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            next_.store(0);
            busy_ = static_cast<int>(pool_.size());
            ++round_;
        }
        wake_.notify_all();
        drain();
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
        body_ = nullptr;
        if (failed_)
            std::rethrow_exception(std::exchange(failed_, nullptr));
    }

private:
    void drain()
    {
        try {
            for (std::size_t k; (k = next_.fetch_add(1)) < count_;)
                (*body_)(k);
        } catch (...) {
            next_.store(count_);
            std::lock_guard lock(mutex_);
            if (!failed_)
                failed_ = std::current_exception();
        }
    }
    void serve()
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_)
                return;
            seen = round_;
            lock.unlock();
            drain();
            lock.lock();
            if (--busy_ == 0)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::uint64_t round_ = 0;
    int busy_ = 0;
    bool quit_ = false;
    std::exception_ptr failed_;
    std::vector<std::thread> pool_;
};

// Runs body(k) for k = 0..count-1 on up to `jobs` threads, the calling one among them.
template <class Body>
void forEachIndex(std::size_t count, int jobs, Body body)
{
    const int threads = threadCount(jobs, count);
    if (threads <= 1) {
        for (std::size_t k = 0; k < count; ++k)
            body(k);
        return;
    }
    WorkerTeam team(threads);
    team.forEach(count, body);
}

}  // namespace kestrel
