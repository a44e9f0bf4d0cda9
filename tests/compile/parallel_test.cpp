// The worker team: every piece of every round runs once, and a failing piece comes back to the
// caller without ending the program or the team. The process's pool behind it: tasks that wait
// for each other never wait for a thread, and a forked child gets threads of its own. The once
// flag the route search shares pieces with.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "compile/parallel.h"

namespace kestrel {
namespace {

TEST(WorkerTeam, EveryPieceOfEveryRoundRunsOnce)
{
    for (int threads : {1, 2, 5}) {
        WorkerTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        for (std::size_t count : {0u, 1u, 3u, 200u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) +
                         " pieces");
            std::vector<std::atomic<int>> runs(count);
            team.forEach(count, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < count; ++k)
                EXPECT_EQ(runs[k].load(), 1) << "piece " << k;
        }
    }
}

TEST(WorkerTeam, AFailingPieceIsThrownToTheCallerAndTheTeamGoesOn)
{
    WorkerTeam team(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(team.forEach(100,
                              [&](std::size_t k) {
                                  ++ran;
                                  if (k == 37)
                                      throw std::runtime_error("piece 37");
                              }),
                 std::runtime_error);
    EXPECT_LE(ran.load(), 100);
    std::atomic<int> next{0};
    team.forEach(50, [&](std::size_t) { ++next; });
    EXPECT_EQ(next.load(), 50);
}

// Many threads ask at once: one runs the piece, and every other returns only after it has run.
// A first run that throws leaves it to the next caller.
TEST(OnceFlag, RunsOnceAndOthersSeeItsWork)
{
    for (bool firstThrows : {false, true}) {
        SCOPED_TRACE(firstThrows ? "the first run throws" : "plain");
        OnceFlag once;
        std::atomic<int> runs{0};
        std::atomic<int> thrown{0};
        int made = 0;  // written by the run, read by every caller after call()
        std::vector<int> seen(8, -1);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] {
                try {
                    once.call([&] {
                        const int n = ++runs;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        if (firstThrows && n == 1)
                            throw std::runtime_error("first run");
                        made = 42;
                    });
                    seen[t] = made;
                } catch (const std::runtime_error&) {
                    ++thrown;
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(runs.load(), firstThrows ? 2 : 1);
        EXPECT_EQ(thrown.load(), firstThrows ? 1 : 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 42),
                  static_cast<long>(seen.size()) - thrown.load());
    }
}

// Each task of a crew waits until all of them run: a crew that shared threads would never end.
TEST(WorkerPool, TasksThatWaitForEachOtherEachHaveAThread)
{
    auto crewOf = [](int count) {
        for (int round = 0; round < 10; ++round) {
            std::atomic<int> arrived{0};
            WorkerPool::Crew crew;
            WorkerPool::shared().start(
                count,
                [&] {
                    ++arrived;
                    while (arrived.load() < count)
                        std::this_thread::yield();
                },
                crew);
            crew.wait();
            EXPECT_EQ(crew.size(), count);
        }
    };
    std::thread other(crewOf, 5);
    crewOf(7);
    other.join();
}

TEST(WorkerPool, AForkedChildStartsThreadsOfItsOwn)
{
    WorkerTeam(4).forEach(8, [](std::size_t) {});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);  // the parent's threads are gone: waiting for them would hang
        std::atomic<int> ran{0};
        WorkerTeam(4).forEach(8, [&](std::size_t) { ++ran; });
        ::_exit(ran.load() == 8 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

}  // namespace
}  // namespace kestrel
