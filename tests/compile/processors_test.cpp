// The default number of jobs: the processors the process may run on, from its affinity mask
// and its cgroup's processor quota.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/affinity.h"
#include "cnf_testmaps.h"
#include "compile/parallel.h"
#include "compile/processors.h"

namespace kestrel {
namespace {

using testing::NarrowAffinity;
using testing::ScratchDir;

// The text holds a quota and a period, and the result is their quotient rounded up: 150000 /
// 100000 = 1.5 gives 2, and a quota of 1 still gives 1, never 0. "max", a quota or period of zero,
// a negative quota and text that lacks a readable number on either side give no limit.
TEST(Processors, CpuMaxTextGivesTheQuotaRoundedUp)
{
    struct Row {
        const char* text;
        std::optional<int> want;
    };
    for (const Row& row : {Row{"max 100000\n", std::nullopt}, Row{"200000 100000\n", 2},
                           Row{"150000 100000", 2}, Row{"50000 100000\n", 1},
                           Row{"100000 100000\n", 1}, Row{"1 100000\n", 1},
                           Row{"0 100000\n", std::nullopt}, Row{"-5 100000\n", std::nullopt},
                           Row{"100000 0\n", std::nullopt}, Row{"", std::nullopt},
                           Row{"garbage", std::nullopt}, Row{"300000", std::nullopt},
                           Row{"300000 x", std::nullopt}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cpuMaxProcessors(row.text), row.want);
    }
}

void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before anything reads it.
    std::ofstream(p, std::ios::binary) << text;
}

// For /a/b/c the group itself and /a set no limit, but /a/b between them allows 3, and 3 is the
// answer. For /a there is none: a quota further down does not count for its parent.
TEST(Processors, TheLeastQuotaOnTheWayUpToTheRootCounts)
{
    ScratchDir root;
    const auto at = [&](const std::string& rel) { return root.path() / rel / "cpu.max"; };
    writeText(at("a"), "max 100000\n");
    writeText(at("a/b"), "300000 100000\n");
    writeText(at("a/b/c"), "max 100000\n");
    // A period other than the usual 100000, to show that the quota is divided by it: 100000 /
    // 50000 = 2.
    writeText(at("d"), "100000 50000\n");
    struct Row {
        const char* self;
        std::optional<int> want;
    };
    for (const Row& row : {Row{"0::/a/b/c\n", 3}, Row{"0::/a/b\n", 3}, Row{"0::/a\n", std::nullopt},
                           Row{"0::/\n", std::nullopt}, Row{"0::/d\n", 2},
                           Row{"0::/nowhere\n", std::nullopt},
                           // Version 1 lines whose hierarchy holds no quota files here.
                           Row{"4:memory:/a/b\n1:cpu:/a/b\n", std::nullopt},
                           Row{"4:memory:/x\n0::/a/b/c\n", 3}, Row{"", std::nullopt},
                           Row{"0::relative\n", std::nullopt}}) {
        SCOPED_TRACE(row.self);
        EXPECT_EQ(cgroupProcessors(root.str(), row.self), row.want);
    }
}

// Machines that mount version 1 for the cpu controller (this one's lines name it, with others
// or alone) keep a container's quota in two files of that hierarchy; both kinds may be present.
TEST(Processors, AVersionOneCpuQuotaCountsAsWell)
{
    ScratchDir root;
    const auto quota = [&](const std::string& rel, const std::string& q, const std::string& p) {
        writeText(root.path() / "cpu" / rel / "cpu.cfs_quota_us", q);
        writeText(root.path() / "cpu" / rel / "cpu.cfs_period_us", p);
    };
    // A quota of -1 means no limit, here at the top of the hierarchy.
    quota(".", "-1\n", "100000\n");
    quota("box", "250000\n", "100000\n");
    quota("box/inner", "-1\n", "100000\n");
    quota("open", "-1\n", "100000\n");
    // This file is for the unified hierarchy and allows 1, while the version 1 files for the same
    // group give 250000 / 100000, rounded up to 3.
    writeText(root.path() / "box" / "cpu.max", "100000 100000\n");
    struct Row {
        const char* self;
        std::optional<int> want;
    };
    // The controller must be "cpu" as a whole name at any place in the list: cpuacct and cpuset
    // alone give nothing although the files for /box exist.
    for (const Row& row : {Row{"3:cpu:/box\n", 3}, Row{"2:cpu,cpuacct:/box/inner\n", 3},
                           Row{"2:cpuacct,cpu:/box\n", 3}, Row{"2:cpuacct:/box\n", std::nullopt},
                           Row{"2:cpuset:/box\n", std::nullopt}, Row{"1:cpu:/open\n", std::nullopt},
                           Row{"1:cpu:/\n", std::nullopt}, Row{"1:cpu:/gone/away\n", std::nullopt},
                           // The unified hierarchy's quota is smaller: the least counts.
                           Row{"1:cpu:/box\n0::/box\n", 1}, Row{"0::/open\n1:cpu:/box\n", 3},
                           Row{"1:cpu:/../box\n", std::nullopt}, Row{"1:cpu\n", std::nullopt}}) {
        SCOPED_TRACE(row.self);
        EXPECT_EQ(cgroupProcessors(root.str(), row.self), row.want);
    }
}

TEST(Processors, TheAffinityMaskSetsTheDefaultJobs)
{
    for (int n : {1, 2, 3}) {
        NarrowAffinity narrow(n);
        ASSERT_TRUE(narrow.ok());
        SCOPED_TRACE(std::to_string(narrow.granted()) + " processors allowed");
        // Compared with what was granted, not with n. It may be less, because a processor quota
        // can lower the number further.
        EXPECT_LE(processorsAllowed(), narrow.granted());
        EXPECT_GE(processorsAllowed(), 1);
        // 0 asks for the default, which is the number of processors allowed.
        EXPECT_EQ(threadCount(0, 100), processorsAllowed());
        EXPECT_EQ(threadCount(5, 100), 5) << "a number of jobs asked for is taken as it is";
    }
}

}  // namespace
}  // namespace kestrel
