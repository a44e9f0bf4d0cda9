#pragma once
// The lines two texts have in common, in linear space: a longest common subsequence by the
// divide-and-conquer form of the O(ND) difference algorithm (the middle snake of each box,
// with the box's common head and tail taken first). Lines that occur in only one of the texts
// are set aside before the search, so that a change of every line costs no search at all.
//
// Memory is a few words per line whatever the number of differences. Time is O((N + M) D);
// where a box would need more than `costLimit` rounds of the search it is cut in the middle
// instead, which still gives a correct (if not always shortest) list of changes and keeps a
// file changed all through from taking quadratic time.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

// Pairs (i, j) with a[i] == b[j], increasing in both. Shortest where no box met the limit;
// 0 picks the limit from the sizes (at least 4096 rounds).
std::vector<std::pair<std::size_t, std::size_t>> commonLines(const std::vector<std::string>& a,
                                                             const std::vector<std::string>& b,
                                                             std::size_t costLimit = 0);

}  // namespace kestrel
