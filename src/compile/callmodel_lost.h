#pragma once
// The pair table a CallModel shares with the LostCalls it hands out. Not part of the public API.

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "compile/callmodel.h"

namespace kestrel {

inline constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

struct LostCallTable {
    std::vector<CallPair> pairs;  // the walks' pairs, in the order of walks()
    // The delivered pairs depth first through each destination's hand-over tree, so that the
    // pairs whose calls pass one switch are one stretch.
    std::vector<std::uint32_t> order;

    // Where in order[begin, end) the pair first in the order of walks() stands.
    std::uint32_t firstIn(std::uint32_t begin, std::uint32_t end) const;

private:
    // smallest_[j][i]: where the first pair of order[i, i + 2^j) stands; made on first use,
    // since only a report that shows a few lost calls of each failure asks.
    mutable std::once_flag made_;
    mutable std::vector<std::vector<std::uint32_t>> smallest_;
};

}  // namespace kestrel
