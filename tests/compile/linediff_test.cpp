// The common lines of two texts: a longest common subsequence, in linear space, at any size.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

#include "compile/cnfdiff.h"
#include "compile/linediff.h"

namespace kestrel {
namespace {

using Lines = std::vector<std::string>;

std::size_t lcsLength(const Lines& a, const Lines& b)
{
    std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;)
            next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
        std::swap(row, next);
    }
    return row[0];
}

// Pairs of equal lines, increasing in both.
void expectCommon(const Lines& a, const Lines& b,
                  const std::vector<std::pair<std::size_t, std::size_t>>& pairs)
{
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [i, j] = pairs[k];
        ASSERT_LT(i, a.size());
        ASSERT_LT(j, b.size());
        EXPECT_EQ(a[i], b[j]);
        if (k > 0) {
            EXPECT_LT(pairs[k - 1].first, i);
            EXPECT_LT(pairs[k - 1].second, j);
        }
    }
}

Lines randomLines(std::mt19937_64& rng, std::size_t maxLength, int alphabet)
{
    Lines out(rng() % (maxLength + 1));
    for (std::string& l : out)
        l = std::string(1, static_cast<char>('a' + rng() % static_cast<unsigned>(alphabet)));
    return out;
}

TEST(LineDiff, FindsALongestCommonSubsequence)
{
    std::cout << "seeds 1 to 3000\n";
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        const int alphabet = 1 + static_cast<int>(seed % 6);
        const Lines a = randomLines(rng, 40, alphabet);
        const Lines b = seed % 3 ? randomLines(rng, 40, alphabet) : a;
        const auto pairs = commonLines(a, b);
        expectCommon(a, b, pairs);
        EXPECT_EQ(pairs.size(), lcsLength(a, b));
        // Cut at every box: still common lines, never more than the longest.
        const auto cut = commonLines(a, b, 1);
        expectCommon(a, b, cut);
        EXPECT_LE(cut.size(), pairs.size());
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(LineDiff, EdgeCases)
{
    struct Case {
        Lines a, b;
        std::size_t common;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{"x"}, {}, 0},
        {{}, {"x", "y"}, 0},
        {{"x", "y", "z"}, {"x", "y", "z"}, 3},
        {{"a", "b", "c"}, {"d", "e", "f"}, 0},
        {{"a", "b", "a", "b"}, {"b", "a", "b", "a"}, 3},
        {{"", "", ""}, {"", ""}, 2},
    };
    for (const Case& c : cases) {
        const auto pairs = commonLines(c.a, c.b);
        expectCommon(c.a, c.b, pairs);
        EXPECT_EQ(pairs.size(), c.common);
    }
}

// A file changed in a third of its lines, and one changed all through: every change is shown,
// where a diff with a table of N x M entries gave up.
TEST(LineDiff, ShowsEveryChangeOfALargeFile)
{
    constexpr std::size_t n = 60'000;
    std::string before = "first\r\n*  Generated stamp\r\n", after = before, fresh = before;
    for (std::size_t k = 0; k < n; ++k) {
        before += "line " + std::to_string(k) + "\r\n";
        after += (k % 3 == 0 ? "changed " : "line ") + std::to_string(k) + "\r\n";
        fresh += "other " + std::to_string(k) + "\r\n";
    }
    auto count = [](const std::string& diff, const char* start) {
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = diff.find(start, at)) != std::string::npos; ++at)
            ++lines;
        return lines;
    };
    const std::string third = unifiedCnfDiff(before, after, "a", "b");
    EXPECT_EQ(count(third, "\n-line "), n / 3);
    EXPECT_EQ(count(third, "\n+changed "), n / 3);
    EXPECT_EQ(count(third, "\n line "), n - n / 3);  // each change has its context
    const std::string all = unifiedCnfDiff(before, fresh, "a", "b");
    EXPECT_EQ(count(all, "\n-line "), n);
    EXPECT_EQ(count(all, "\n+other "), n);
}

// Many lines that match in many places: the search is cut where it would be dear, and the
// answer is still a list of common lines.
TEST(LineDiff, ManyRepeatedLinesStayCommonLines)
{
    std::mt19937_64 rng(7);
    std::cout << "seed 7\n";
    Lines a(20'000), b(20'000);
    for (std::string& l : a)
        l = rng() % 2 ? "x" : "y";
    for (std::string& l : b)
        l = rng() % 2 ? "x" : "y";
    const auto pairs = commonLines(a, b);
    expectCommon(a, b, pairs);
    EXPECT_GT(pairs.size(), a.size() / 2);
}

}  // namespace
}  // namespace kestrel
