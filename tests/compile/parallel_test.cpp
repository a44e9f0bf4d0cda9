// The worker team: every piece of every round runs once, and a failing piece comes back to the
// caller without ending the program or the team.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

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

}  // namespace
}  // namespace kestrel
