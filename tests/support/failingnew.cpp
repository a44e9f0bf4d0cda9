/*
 * Replaces the global operator new and delete with versions over malloc and free, where every pass
 * through operator new first asks failThisAllocation whether to fail. The arming functions all go
 * through arm, which resets the shared state that this check reads and counts down. One arming is
 * in force at a time, and a new one replaces the last.
 */
#include "support/failingnew.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> fired{false};
std::atomic<long> passLeft{0};
std::atomic<bool> staysShort{false};
std::atomic<bool> anyThread{false};
std::atomic<int> raised{0};
std::thread::id armedThread;
thread_local int held = 0;

bool failThisAllocation()
{
    // Leaving here skips the countdown, so held allocations and those of other threads use up none
    // of the pass count.
    if (!armed.load(std::memory_order_acquire) || held > 0 ||
        (!anyThread.load(std::memory_order_relaxed) && std::this_thread::get_id() != armedThread))
        return false;
    // fetch_sub gives the value before the subtraction: with a pass of 2, successive calls read 2
    // and 1 and succeed, then 0 and fail.
    const long left = passLeft.fetch_sub(1);
    // Exactly one fails, also where threads race past the count together.
    if (left > 0 || (left < 0 && !staysShort))
        return false;
    if (!staysShort)
        armed = false;
    fired = true;
    return true;
}

}  // namespace

namespace kestrel::testing {

namespace {

void arm(long pass, bool stays, bool everyThread)
{
    armed = false;
    armedThread = std::this_thread::get_id();
    fired = false;
    staysShort = stays;
    anyThread = everyThread;
    passLeft = pass;
    // Stored last, with release, so a thread whose acquire load sees true also sees the settings
    // above.
    armed.store(true, std::memory_order_release);
}

}  // namespace

void failAfter(long pass) { arm(pass, false, false); }

void failFrom(long pass) { arm(pass, true, false); }

void failAnyThreadAfter(long pass) { arm(pass, false, true); }

bool disarm()
{
    armed = false;
    return fired.load();
}

// After three counted allocations passLeft is LONG_MAX - 3, which gives 3.
long allocationsSinceArmedForNone() { return LONG_MAX - passLeft.load(); }

void raiseInsteadOfFailing(int signal) { raised = signal; }

void holdFailures() { ++held; }
void releaseFailures() { --held; }

}  // namespace kestrel::testing

// A failure goes where the standard allocator's goes: to the new handler when there is one (it
// may make room, or throw), otherwise straight to std::bad_alloc.
void* operator new(std::size_t n)
{
    for (;;) {
        const bool fail = failThisAllocation();
        if (fail && raised != 0)
            std::raise(raised);
        // malloc(0) may return null, which would pass for a shortage, so at least one byte is
        // requested.
        if (void* p = fail ? nullptr : std::malloc(n ? n : 1))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // Once the handler returns, the retry is checked and counted afresh.
        handler();
    }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return ::operator new(n, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
