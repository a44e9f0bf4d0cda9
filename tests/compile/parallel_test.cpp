// The worker team: every piece of every round runs once, and a failing piece comes back to the
// caller without ending the program or the team. The process's pool behind it: tasks that wait
// for each other never wait for a thread, and a forked child gets threads of its own.

#include <gtest/gtest.h>

#include <atomic>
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
