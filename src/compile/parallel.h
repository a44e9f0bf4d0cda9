#pragma once
// Running independent pieces of work of the configuration layer on several threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

#include "compile/processors.h"

namespace kestrel {

// Threads for `work` pieces: `jobs`, or one per processor the process may run on when 0, never
// more than the pieces.
inline int threadCount(int jobs, std::size_t work)
{
    const int n = jobs > 0 ? jobs : processorsAllowed();
    return static_cast<int>(std::clamp<std::size_t>(work, 1, static_cast<std::size_t>(n)));
}

// Like std::once_flag with std::call_once: the first caller runs the function (again by the
// next caller if it throws), every other caller returns once it has run. It costs no system
// call when nobody waits, where std::call_once wakes possible waiters every time: a build
// makes a thousand such pieces.
class OnceFlag {
public:
    template <typename F>
    void call(F&& f)
    {
        for (;;) {
            int state = state_.load(std::memory_order_acquire);
            if (state == kDone)
                return;
            if (state == kIdle &&
                state_.compare_exchange_strong(state, kRunning, std::memory_order_acquire)) {
                try {
                    f();
                } catch (...) {
                    finish(kIdle);
                    throw;
                }
                finish(kDone);
                return;
            }
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [this] { return state_.load(std::memory_order_acquire) != kRunning; });
        }
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kRunning = 1;
    static constexpr int kDone = 2;
    // The store is made under the waiters' lock, so none can test the state before it and
    // sleep after the wake-up. (The waits of std::atomic were seen to miss this wake-up now and
    // then with this library: a build's worker slept for ever on a piece already made.) An
    // uncontended lock and a wake-up nobody waits for make no system call either.
    void finish(int state)
    {
        {
            std::lock_guard lock(mutex_);
            state_.store(state, std::memory_order_release);
        }
        woken_.notify_all();
    }
    std::atomic<int> state_{kIdle};
    std::mutex mutex_;
    std::condition_variable woken_;
};

// Threads kept for the whole process, idle between uses: a build or a check then pays for
// starting threads once per process (and never for ending them), and the command-line tool
// starts them in the background while it reads the map. Every task gets a thread of its own,
// started when none is idle, so that tasks never wait for each other. A child made by fork()
// starts a pool of its own.
class WorkerPool {
public:
    static WorkerPool& shared()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            ::pthread_atfork([] { creationMutex().lock(); }, [] { creationMutex().unlock(); },
                             [] {
                                 // The parent's threads are not here: their pool is left as it
                                 // is, still reachable (it is no leak of the child's).
                                 static std::vector<WorkerPool*> parents;
                                 if (current())
                                     parents.push_back(current());
                                 current() = nullptr;
                                 creationMutex().unlock();
                             });
        });
        std::lock_guard lock(creationMutex());
        if (!current())
            current() = new WorkerPool;  // never ended: idle threads may outlive everything
        return *current();
    }

    // Tasks started by one user, waited for together.
    class Crew {
    public:
        Crew() = default;
        Crew(const Crew&) = delete;
        Crew& operator=(const Crew&) = delete;
        ~Crew() { wait(); }
        int size() const { return started_; }
        // Until every task of the crew has returned.
        void wait()
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return running_ == 0; });
        }

    private:
        friend class WorkerPool;
        std::mutex mutex_;
        std::condition_variable done_;
        int running_ = 0;
        int started_ = 0;
    };

    // Starts threads in the background (one thread starts the others) until the pool holds
    // `threads`, so that the next start() finds them ready.
    void prestart(int threads)
    {
        int more = 0;
        {
            std::lock_guard lock(mutex_);
            more = threads - (threads_ + starting_);
            if (more <= 0)
                return;
            starting_ += more;
        }
        if (!spawn([this, more] {
                for (int k = 1; k < more; ++k)
                    if (!spawn([this] { serve(); })) {
                        gaveUp(more - k);
                        break;
                    }
                serve();
            }))
            gaveUp(more);
    }

    // Runs task() on `count` threads of the pool for `crew`, fewer when no more can be
    // started (a process or memory limit). Each task has a thread to itself, so tasks that
    // wait for each other cannot hold each other up. The task must not throw.
    void start(int count, const std::function<void()>& task, Crew& crew)
    {
        std::unique_lock lock(mutex_);
        for (int k = 0; k < count; ++k) {
            while (idle_ <= static_cast<int>(queue_.size())) {
                if (starting_ == 0) {
                    ++starting_;
                    lock.unlock();
                    const bool started = spawn([this] { serve(); });
                    lock.lock();
                    if (!started) {
                        --starting_;
                        return;
                    }
                    continue;  // it may be serving already
                }
                ready_.wait(lock);
            }
            // No memory to queue the task: fewer tasks run, as when no thread can start.
            try {
                enqueue(task, crew);
            } catch (const std::bad_alloc&) {
                return;
            }
        }
    }

    // As start(), but only on threads idle now: starts none and never waits for one that is
    // starting (on a loaded machine a thread may take milliseconds to come up). Returns how
    // many tasks it started.
    int startOnIdle(int count, const std::function<void()>& task, Crew& crew)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        try {
            for (; n < count && idle_ > static_cast<int>(queue_.size()); ++n)
                enqueue(task, crew);
        } catch (const std::bad_alloc&) {
        }
        return n;
    }

private:
    struct Task {
        std::function<void()> run;
        Crew* crew;
    };

    WorkerPool() = default;

    static std::mutex& creationMutex()
    {
        static std::mutex m;
        return m;
    }
    static WorkerPool*& current()
    {
        static WorkerPool* pool = nullptr;
        return pool;
    }

    // Takes the callable as it is: wrapping it first (in a std::function) could run out of
    // memory outside the guard below, leaving a thread counted as starting that never will,
    // and every later start() waiting for it.
    template <class Body>
    static bool spawn(Body body)
    {
        // Out of memory for the thread's state is a thread that cannot start, as a limit on
        // threads is: the caller works with fewer.
        try {
            std::thread(std::move(body)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // With the pool's lock held.
    void enqueue(const std::function<void()>& task, Crew& crew)
    {
        queue_.push_back({task, &crew});
        {
            // Counted before any thread can take it.
            std::lock_guard crewLock(crew.mutex_);
            ++crew.running_;
            ++crew.started_;
        }
        wake_.notify_one();
    }

    // Threads counted as starting that never will.
    void gaveUp(int threads)
    {
        std::lock_guard lock(mutex_);
        starting_ -= threads;
        ready_.notify_all();
    }

    void serve()
    {
        std::unique_lock lock(mutex_);
        --starting_;
        ++threads_;
        for (;;) {
            ++idle_;
            ready_.notify_all();
            wake_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task.run();
            {
                std::lock_guard crewLock(task.crew->mutex_);
                if (--task.crew->running_ == 0)
                    task.crew->done_.notify_all();
            }
            task = {};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;   // a task is queued
    std::condition_variable ready_;  // a thread became idle, or one will never start
    std::deque<Task> queue_;
    int threads_ = 0;   // serving
    int idle_ = 0;      // serving and waiting for a task
    int starting_ = 0;  // being started
};

// Threads that run rounds of independent pieces one round after the other, so that the stages
// of one job (route tables, then the walks over all of them) start their threads once.
class WorkerTeam {
public:
    // `threads` in all, the calling one among them. A thread that cannot be started (a process
    // or memory limit) leaves fewer workers; the calling one works in any case.
    explicit WorkerTeam(int threads)
    {
        if (threads > 1)
            WorkerPool::shared().start(threads - 1, [this] { serve(); }, crew_);
    }
    ~WorkerTeam()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        crew_.wait();
    }
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    int size() const { return crew_.size() + 1; }

    // Runs body(k) for k = 0..count-1 and returns when every piece is done. An exception (out
    // of memory) in a piece ends the round early and is thrown here, on the calling thread.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& body)
    {
        if (crew_.size() == 0 || count <= 1) {
            for (std::size_t k = 0; k < count; ++k)
                body(k);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            next_.store(0);
            busy_ = crew_.size();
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
    WorkerPool::Crew crew_;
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
