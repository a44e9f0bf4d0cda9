#pragma once
// Running independent pieces of work of the configuration layer on several threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
    std::atomic<std::size_t> next{0};
    // An exception (out of memory) on a worker is handed to the calling thread, not terminate.
    std::mutex failedMutex;
    std::exception_ptr failed;
    auto work = [&] {
        try {
            for (std::size_t k; (k = next.fetch_add(1)) < count;)
                body(k);
        } catch (...) {
            next.store(count);
            std::lock_guard lock(failedMutex);
            if (!failed)
                failed = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    // A thread that cannot be started leaves fewer workers; the calling one works in any case.
    try {
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& t : pool)
        t.join();
    if (failed)
        std::rethrow_exception(failed);
}

}  // namespace kestrel
