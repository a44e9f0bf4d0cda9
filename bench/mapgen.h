#pragma once
// Map generators for the benchmarks: grids and random meshes of switch sites.

#include <cstdint>
#include <utility>
#include <vector>

#include "model/network.h"

namespace kestrel::bench {

enum class QUnits {
    Whole,   // link Q 1..5, matrix Q-factors 0 or 1
    Tenths,  // link Q 0.5..5.0 in steps of 0.1, matrix Q-factors in tenths
};

// A w x h grid of single-switch sites, each linked to its right and lower neighbour.
NetworkModel gridMap(int w, int h, QUnits units, std::uint64_t seed = 1);

// Sites at random points, each with one to three switches (a few single TNC and DR200 nodes,
// users and ghosts among them), linked to near neighbours: first a tree joining every site to
// its nearest earlier site, then the shortest remaining pairs until the link count is reached.
NetworkModel meshMap(int sites, int links, QUnits units, std::uint64_t seed = 1);

// A chain of k diamonds of single-switch sites: hub, two sides, next hub. One side is Q 0.1
// then 0.2, the other 0.2 then 0.1: equal in decimal, apart in the last bits of a single, so
// every one of the 2^k paths along the chain is a near tie. 3k + 1 sites, 4k links.
NetworkModel diamondChain(int k);

// The same chain with sides of Q 0.001, the lower side's second link longer by 2^(d mod 12)
// times 10^-8 at diamond d: near ties whose values and lists differ from path to path, so that
// subtrees seldom come back alike.
NetworkModel unevenDiamondChain(int k);

// The switches a full build writes: sites to be built, slots with an address and no
// do-not-build flag, in the build's order.
std::vector<std::pair<int, int>> builtSwitches(const NetworkModel& model);

}  // namespace kestrel::bench
