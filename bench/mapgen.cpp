/*
 * Builds synthetic network maps for the benchmarks: diamond chains, grids and random meshes, along
 * with the list of switches a build of a map would write. The generators append sites and links
 * through two shared helpers that number both from 1, so sites must exist before the links that
 * name them. The random maps draw everything from one generator seeded by the caller, so an added,
 * dropped or moved draw changes all that follow it.
 */
#include "mapgen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

namespace kestrel::bench {
namespace {

// Takes one draw in either unit, as matrixQ does, so the same seed gives the same sites and links
// in both and only the Q values differ. In tenths, a remainder of 12 gives 17 * 0.1 = 1.7.
float linkQ(std::mt19937_64& rng, QUnits units)
{
    if (units == QUnits::Whole)
        return static_cast<float>(1 + rng() % 5);
    return static_cast<float>(5 + rng() % 46) * 0.1f;
}

float matrixQ(std::mt19937_64& rng, QUnits units)
{
    if (units == QUnits::Whole)
        return static_cast<float>(rng() % 2);
    return static_cast<float>(rng() % 11) * 0.1f;
}

// Places a site's icon at (fx, fy) of the board, 0..1 each, clear of its edges: the desktop
// program draws the map as a user's would look, not every icon on top of the others.
void placeSite(Site& s, double fx, double fy)
{
    constexpr double kWidth = 15000, kHeight = 10000, kMargin = 400, kIcon = 800;
    // The icon's own size is taken off as well, since x and y run from its near edge: fx = 1 gives
    // x = 13800, and 800 of icon plus 400 of margin reach 15000.
    s.x = static_cast<float>(kMargin + fx * (kWidth - 2 * kMargin - kIcon));
    s.y = static_cast<float>(kMargin + fy * (kHeight - 2 * kMargin - kIcon));
}

// Appends a site and returns its number. Kinds that bear no switch are marked as not to be built,
// which is what keeps them out of builtSwitches().
int addSwitchSite(NetworkModel& m, SiteKind kind, const std::vector<int>& slots, float mq)
{
    const int n = ++m.siteCount;
    Site& s = m.sites[n];
    s = Site{};
    s.kind = kind;
    s.name = std::string(kindNameWord(kind)) + std::to_string(n);
    s.matrixQ = mq;
    s.noBuild = isSwitchBearing(kind) ? 0 : 1;
    // Slots are single digits, so addresses stay distinct across the map: slot 3 of site 12
    // becomes 123.
    for (int slot : slots)
        s.switches[slot].address = std::to_string(n * 10 + slot);
    if (kind == SiteKind::USER || kind == SiteKind::GHOST)
        s.switches[6].address = std::to_string(n * 10 + 6);
    // A single node can be linked at slot 1 or 3, so slot 3 repeats slot 1. Its flag keeps the
    // copy from being listed as a second switch. The caller must have passed slot 1 in the list.
    if (isSingleNode(kind)) {
        s.primarySlot = 1;
        s.switches[3] = s.switches[1];
        s.switches[3].flag = 1;
    }
    return n;
}

void addLink(NetworkModel& m, int from, int fromSlot, int to, int toSlot, float q)
{
    const int n = ++m.linkCount;
    Link& l = m.links[n];
    l = Link{};
    l.fromSite = static_cast<std::int16_t>(from);
    l.fromSlot = static_cast<std::int16_t>(fromSlot);
    l.toSite = static_cast<std::int16_t>(to);
    l.toSlot = static_cast<std::int16_t>(toSlot);
    l.q = q;
}

// Picks a slot for a link to end at: an odd one from 1 to 7 for a user, otherwise one that
// addSwitchSite gave an address. The last case needs at least one address, or the remainder would
// divide by zero.
int endSlot(const Site& s, std::mt19937_64& rng)
{
    switch (s.kind) {
    case SiteKind::USER: return 1 + 2 * static_cast<int>(rng() % 4);
    case SiteKind::GHOST: return 6;
    case SiteKind::TNC:
    case SiteKind::DR200: return rng() % 2 ? 1 : 3;
    default: break;
    }
    std::vector<int> occupied;
    for (int k = 1; k <= kSlotsPerSite; ++k)
        if (!s.switches[k].address.empty())
            occupied.push_back(k);
    return occupied[rng() % occupied.size()];
}

// A chain of k diamonds of single-switch sites: hub, two sides, next hub. qOf(d) gives the Q
// factors of diamond d: into and out of the upper side, into and out of the lower one.
template <class QOf>
NetworkModel chainOfDiamonds(int k, QOf qOf)
{
    NetworkModel m;
    int hub = addSwitchSite(m, SiteKind::SITE, {1}, 0);
    placeSite(m.sites[hub], 0, 0.5);
    for (int d = 0; d < k; ++d) {
        const std::array<float, 4> q = qOf(d);
        const int upper = addSwitchSite(m, SiteKind::SITE, {1}, 0);
        const int lower = addSwitchSite(m, SiteKind::SITE, {1}, 0);
        const int next = addSwitchSite(m, SiteKind::SITE, {1}, 0);
        // Hubs and sides alternate in equal steps across the board. With k = 2 the step is 0.25:
        // hubs at 0, 0.5 and 1, sides at 0.25 and 0.75.
        const double step = 1.0 / (2 * k);
        placeSite(m.sites[upper], (2 * d + 1) * step, 0.25);
        placeSite(m.sites[lower], (2 * d + 1) * step, 0.75);
        placeSite(m.sites[next], (2 * d + 2) * step, 0.5);
        addLink(m, hub, 1, upper, 1, q[0]);
        addLink(m, upper, 1, next, 1, q[1]);
        addLink(m, hub, 1, lower, 1, q[2]);
        addLink(m, lower, 1, next, 1, q[3]);
        hub = next;
    }
    return m;
}

}  // namespace

NetworkModel diamondChain(int k)
{
    // Both sides hold the same two values in opposite order, so they can differ only by rounding
    // as each is added to a running total.
    return chainOfDiamonds(k, [](int) { return std::array{0.1f, 0.2f, 0.2f, 0.1f}; });
}

NetworkModel unevenDiamondChain(int k)
{
    // The shift wraps every 12 diamonds, so the added length runs from 1e-8 to 2.048e-5 and starts
    // over. Even the smallest survives in a float, whose spacing near 0.001 is about 1.2e-10.
    return chainOfDiamonds(k, [](int d) {
        return std::array{0.001f, 0.001f, 0.001f,
                          0.001f + static_cast<float>(1 << (d % 12)) * 1e-8f};
    });
}

NetworkModel gridMap(int w, int h, QUnits units, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    NetworkModel m;
    for (int k = 0; k < w * h; ++k) {
        const int n = addSwitchSite(m, SiteKind::SITE, {1}, 0);
        // A grid one site wide or high would divide by zero here, so that coordinate is set to 0.
        placeSite(m.sites[n], w > 1 ? double(k % w) / (w - 1) : 0, h > 1 ? double(k / w) / (h - 1) : 0);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Matches the row-by-row order the sites were added in. With w = 6, x = 2 and y = 1
            // this is site 9, its right neighbour 10 and its lower one 15.
            const int s = y * w + x + 1;
            if (x + 1 < w)
                addLink(m, s, 1, s + 1, 1, linkQ(rng, units));
            if (y + 1 < h)
                addLink(m, s, 1, s + w, 1, linkQ(rng, units));
        }
    return m;
}

NetworkModel meshMap(int sites, int links, QUnits units, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    NetworkModel m;
    std::vector<std::pair<double, double>> at;
    std::uniform_real_distribution<double> coord(0, 1);
    for (int k = 1; k <= sites; ++k) {
        const int r = static_cast<int>(rng() % 100);
        SiteKind kind = SiteKind::SITE;
        // The first site is always a plain switch site, so later ones have something to join in
        // the tree. Of the rest, about 83 in 100 are plain too; a draw of 10, for instance, makes
        // a TNC.
        if (k > 1) {
            if (r < 4)
                kind = SiteKind::USER;
            else if (r < 8)
                kind = SiteKind::GHOST;
            else if (r < 14)
                kind = SiteKind::TNC;
            else if (r < 17)
                kind = SiteKind::DR200;
        }
        std::vector<int> slots;
        if (kind == SiteKind::SITE) {
            const int count = 1 + static_cast<int>(rng() % 3);
            // A slot drawn twice is drawn again, so the site really has the chosen number of
            // switches.
            while (static_cast<int>(slots.size()) < count) {
                const int slot = 1 + static_cast<int>(rng() % 8);
                if (std::find(slots.begin(), slots.end(), slot) == slots.end())
                    slots.push_back(slot);
            }
        } else if (isSingleNode(kind)) {
            slots = {1};
        }
        const int n = addSwitchSite(m, kind, slots, matrixQ(rng, units));
        at.emplace_back(coord(rng), coord(rng));
        placeSite(m.sites[n], at.back().first, at.back().second);
    }
    // Sites count from 1 but their points are stored from 0.
    const auto dist = [&](int a, int b) {
        return std::hypot(at[a - 1].first - at[b - 1].first, at[a - 1].second - at[b - 1].second);
    };
    const auto linkable = [&](int a, int b) {
        return a != b && (isSwitchBearing(m.sites[a].kind) || isSwitchBearing(m.sites[b].kind));
    };
    std::vector<std::vector<char>> joined(sites + 1, std::vector<char>(sites + 1, 0));
    const auto join = [&](int a, int b) {
        joined[a][b] = joined[b][a] = 1;
        addLink(m, a, endSlot(m.sites[a], rng), b, endSlot(m.sites[b], rng), linkQ(rng, units));
    };
    // Users and ghosts hang off one switch site; everything else joins the tree.
    for (int k = 2; k <= sites; ++k) {
        int nearest = 0;
        // Only earlier sites are looked at, so each link attaches a new site to what is already
        // joined and no loop can form. At equal distance the lower number wins.
        for (int j = 1; j < k; ++j)
            if (linkable(k, j) && isSwitchBearing(m.sites[j].kind) &&
                (nearest == 0 || dist(k, j) < dist(k, nearest)))
                nearest = j;
        if (nearest != 0)
            join(k, nearest);
    }
    std::vector<std::pair<double, std::pair<int, int>>> pairs;
    // Both ends must bear switches here, so any other site keeps just its one tree link.
    for (int a = 1; a <= sites; ++a)
        for (int b = a + 1; b <= sites; ++b)
            if (linkable(a, b) && isSwitchBearing(m.sites[a].kind) &&
                isSwitchBearing(m.sites[b].kind))
                pairs.push_back({dist(a, b), {a, b}});
    // Sorts by distance, then by site numbers, which settles ties.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [d, p] : pairs) {
        // The tree counts towards the total: 100 sites and 500 links leave 401 to add after 99
        // tree links. A smaller request than the tree still gets the whole tree, and the map falls
        // short if the pairs run out.
        if (m.linkCount >= links || m.linkCount >= kMaxLinks)
            break;
        if (!joined[p.first][p.second])
            join(p.first, p.second);
    }
    return m;
}

// Lists switches by site, then slot, the grouping FairFloor::run() relies on to find repeats. A
// TNC at site 7 gives (7, 1) but not its flagged copy (7, 3).
std::vector<std::pair<int, int>> builtSwitches(const NetworkModel& model)
{
    std::vector<std::pair<int, int>> out;
    for (int s = 1; s <= model.siteCount; ++s) {
        if (model.sites[s].noBuild != 0)
            continue;
        for (int k = 1; k <= kSlotsPerSite; ++k)
            if (model.sites[s].switches[k].flag == 0 && !model.sites[s].switches[k].address.empty())
                out.emplace_back(s, k);
    }
    return out;
}

}  // namespace kestrel::bench
