#pragma once
// Near ties that no dialog can type: Q factors carrying more precision than a Q box takes,
// on paths whose sums differ by less than the route search's tolerance. The search has to
// follow every such path in the order that decides the table, and a map of them can make it
// run for hours, so the check and the build say so. Maps drawn in the dialogs never have them:
// a typed near tie is an exact tie or at least 0.0001 apart.

#include <cstddef>
#include <string>
#include <vector>

#include "model/network.h"

namespace kestrel {

// Characters a Q box of the link and site dialogs takes.
inline constexpr int kQBoxCharacters = 5;

// True when some text of at most kQBoxCharacters characters, typed in a Q box, gives q.
bool qTypable(float q);

// The links (ascending numbers) with a Q that cannot be typed lying on two paths from one site
// to another whose Q sums differ, by no more than the search's tolerance. Empty when none.
std::vector<int> untypableNearTieLinks(const NetworkModel& model);

// "link 4" or "links 4, 8 and 12", naming at most `named` and counting the rest ("and 3 more").
std::string linkNumbersText(const std::vector<int>& links, std::size_t named);

// What a build's progress adds once a switch has run a second on a map with such links (not
// empty): "the map has near ties no Q box can type (links 4, 8 and 12), which can make the
// route search very long (check: near-tie-q)".
std::string nearTieProgressNote(const std::vector<int>& links);

}  // namespace kestrel
