/*
 * Finds matching lines by working on numbers instead of strings. commonLines gives equal lines the
 * same number, drops lines that the other side lacks, and hands both number lists to Search.
 * Search keeps a stack of boxes, takes the equal head and tail of each, and has split choose where
 * to cut the rest. The pairs it collects are indexes into the shortened lists, so commonLines
 * sorts them and translates them back at the end.
 */
#include "compile/linediff.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kestrel {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Half-open ranges, [a0, a1) in the first list and [b0, b1) in the second; equal bounds mean an
// empty side.
struct Box {
    std::size_t a0, a1, b0, b1;
};

// Holds references only, so both lists must outlive the object.
class Search {
public:
    Search(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
           std::size_t limit)
        : a_(a), b_(b), limit_(limit)
    {
    }

    // The matches of the whole, in no particular order (the caller sorts them).
    void run(Pairs& out)
    {
        // An explicit stack instead of recursion, so many nested cuts cannot exhaust the call
        // stack.
        std::vector<Box> todo{{0, a_.size(), 0, b_.size()}};
        while (!todo.empty()) {
            Box box = todo.back();
            todo.pop_back();
            while (box.a0 < box.a1 && box.b0 < box.b1 && a_[box.a0] == b_[box.b0])
                out.emplace_back(box.a0++, box.b0++);
            while (box.a0 < box.a1 && box.b0 < box.b1 && a_[box.a1 - 1] == b_[box.b1 - 1])
                out.emplace_back(--box.a1, --box.b1);
            if (box.a0 == box.a1 || box.b0 == box.b1)
                continue;
            const auto cut = split(box);
            if (!cut)
                continue;  // nothing in common
            const auto [x, y] = *cut;
            // Both halves share the corner (x, y), so no line is lost or matched twice.
            todo.push_back({box.a0, box.a0 + x, box.b0, box.b0 + y});
            todo.push_back({box.a0 + x, box.a1, box.b0 + y, box.b1});
        }
    }

private:
    // Where the middle snake of a box starts (relative to the box), or the box's middle when
    // the search would take more than the limit's rounds; nothing when the box has no line in
    // common.
    std::optional<std::pair<std::size_t, std::size_t>> split(const Box& box)
    {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(box.a1 - box.a0);
        const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(box.b1 - box.b0);
        // Two searches from opposite corners share the edits, so each needs at most half of n + m,
        // rounded up. For n = 3 and m = 2, maxD is 3 and length 8; rounds 0 to 2 touch indexes 0
        // to 6, neighbours included.
        const std::ptrdiff_t maxD = (n + m + 1) / 2;
        const std::ptrdiff_t offset = maxD, length = 2 * maxD + 2;
        // -1 marks a diagonal not reached yet.
        forward_.assign(static_cast<std::size_t>(length), -1);
        backward_.assign(static_cast<std::size_t>(length), -1);
        // Round 0 reads its right-hand neighbour, so this seed starts the path at x = 0.
        forward_[offset + 1] = 0;
        backward_[offset + 1] = 0;
        const std::ptrdiff_t delta = n - m;
        // With an odd delta the two paths can first meet in the forward half of a round, with an
        // even one in the backward half, so each half tests only its own case.
        const bool front = (delta & 1) != 0;
        auto A = [&](std::ptrdiff_t i) { return a_[box.a0 + static_cast<std::size_t>(i)]; };
        auto B = [&](std::ptrdiff_t j) { return b_[box.b0 + static_cast<std::size_t>(j)]; };
        std::ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const std::ptrdiff_t rounds = std::min<std::ptrdiff_t>(
            maxD, static_cast<std::ptrdiff_t>(std::max<std::size_t>(limit_, 1)));
        for (std::ptrdiff_t d = 0; d < rounds; ++d) {
            // After d edits only every second diagonal can be reached, hence the step of 2.
            for (std::ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const std::ptrdiff_t at = offset + k1;
                // Takes the neighbour that gets further: from k1 + 1 a line of b is skipped and x
                // stays, from k1 - 1 a line of a is skipped. Neighbours of 5 and 5 give x1 = 6.
                std::ptrdiff_t x1 = (k1 == -d || (k1 != d && forward_[at - 1] < forward_[at + 1]))
                                        ? forward_[at + 1]
                                        : forward_[at - 1] + 1;
                std::ptrdiff_t y1 = x1 - k1;
                while (x1 < n && y1 < m && A(x1) == B(y1))
                    ++x1, ++y1;
                forward_[at] = x1;
                // Past an edge of the box, this and the diagonals beyond it are left out of later
                // rounds.
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const std::ptrdiff_t other = offset + delta - k1;
                    // The bounds test matters for lopsided boxes: n = 10 and m = 1 give offset 6,
                    // length 14 and delta 9, so k1 = 0 asks for index 15.
                    if (other >= 0 && other < length && backward_[other] != -1 &&
                        x1 >= n - backward_[other])
                        return std::pair{static_cast<std::size_t>(x1),
                                         static_cast<std::size_t>(y1)};
                }
            }
            for (std::ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const std::ptrdiff_t at = offset + k2;
                std::ptrdiff_t x2 =
                    (k2 == -d || (k2 != d && backward_[at - 1] < backward_[at + 1]))
                        ? backward_[at + 1]
                        : backward_[at - 1] + 1;
                std::ptrdiff_t y2 = x2 - k2;
                // Here x2 and y2 count from the end of the box.
                while (x2 < n && y2 < m && A(n - x2 - 1) == B(m - y2 - 1))
                    ++x2, ++y2;
                backward_[at] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const std::ptrdiff_t other = offset + delta - k2;
                    if (other >= 0 && other < length && forward_[other] != -1) {
                        const std::ptrdiff_t x1 = forward_[other];
                        // other - offset is the forward diagonal, so this is x1 minus that
                        // diagonal.
                        const std::ptrdiff_t y1 = offset + x1 - other;
                        if (x1 >= n - x2)
                            return std::pair{static_cast<std::size_t>(x1),
                                             static_cast<std::size_t>(y1)};
                    }
                }
            }
        }
        // Every round searched without the two ends meeting: the box has nothing in common.
        if (rounds == maxD)
            return std::nullopt;
        // Too dear: cut the box in the middle (it spans at least three lines, so both parts
        // are smaller).
        return std::pair{static_cast<std::size_t>(n / 2), static_cast<std::size_t>(m / 2)};
    }

    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;
    std::size_t limit_;
    // Furthest x on each diagonal k, stored at offset + k; members so that their memory is reused
    // from box to box.
    std::vector<std::ptrdiff_t> forward_, backward_;
};

}  // namespace

Pairs commonLines(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::size_t costLimit)
{
    // Lines as numbers, counted on each side.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::uint32_t> inA, inB;
    // Numbers run from 0 without gaps, and both count lists grow together, so any number can index
    // either one. The map's keys view the strings of a and b.
    auto idOf = [&](const std::string& line) {
        const auto [it, added] = ids.try_emplace(line, static_cast<std::uint32_t>(ids.size()));
        if (added) {
            inA.push_back(0);
            inB.push_back(0);
        }
        return it->second;
    };
    std::vector<std::uint32_t> ia, ib;
    ia.reserve(a.size());
    ib.reserve(b.size());
    for (const std::string& l : a)
        ++inA[ia.emplace_back(idOf(l))];
    for (const std::string& l : b)
        ++inB[ib.emplace_back(idOf(l))];

    // A line the other text lacks is in no common subsequence: it is left out of the search.
    std::vector<std::uint32_t> fa, fb;
    std::vector<std::size_t> backA, backB;
    for (std::size_t i = 0; i < ia.size(); ++i)
        if (inB[ia[i]] != 0)
            fa.push_back(ia[i]), backA.push_back(i);
    for (std::size_t j = 0; j < ib.size(); ++j)
        if (inA[ib[j]] != 0)
            fb.push_back(ib[j]), backB.push_back(j);

    if (costLimit == 0) {
        std::size_t root = 1;
        // Doubles root for each factor of 4 in size, roughly a square root; it passes 4096 only
        // once size reaches 16,777,216.
        for (std::size_t size = fa.size() + fb.size() + 3; size != 0; size >>= 2)
            root <<= 1;
        costLimit = std::max<std::size_t>(4096, root);
    }
    Pairs pairs;
    Search(fa, fb, costLimit).run(pairs);
    std::sort(pairs.begin(), pairs.end());
    // backA and backB increase, so translating after the sort keeps the order.
    for (auto& [i, j] : pairs)
        i = backA[i], j = backB[j];
    return pairs;
}

}  // namespace kestrel
