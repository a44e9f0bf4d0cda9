// The fast engine against the exhaustive search on seeded random maps, every switch of every
// map, complete route tables compared bit for bit.
//
//   KESTREL_ROUTES_MAPS=n    number of maps (default 12000)
//   KESTREL_ROUTES_FIRST=k   first seed (default 1)
//   KESTREL_ROUTES_SEED=k    replay one seed and print its map
//   KESTREL_ROUTES_SITES=n   largest map drawn (default 14; larger maps that the exhaustive
//                            search cannot afford are drawn again)

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "compile/routes.h"
#include "compile/routes_detail.h"
#include "compile/routes_paths.h"
#include "support/mapbuilder.h"

using namespace kestrel;
using kestrel::testing::MapBuilder;

namespace {

using kestrel::testing::envNumber;

// Q factors drawn from one of several kinds of maps; the near-equal and tiny ones are what the
// tolerance and rounding rules are about.
enum class QStyle {
    Whole,
    WholeEverywhere,  // matrix Q-factors too: every value the engine computes is an integer
    Tenths,
    AllEqual,
    NearEqual,
    Creeping,
    Fractional,
    Hundreds,
    Large,
    Mixed,
    kCount
};

struct RandomMap {
    MapBuilder b;
    std::vector<int> ghostsOf;  // ghost sites, candidates for the covered-ghost list
};

class Generator {
public:
    // `style`, when given, is the Q style of every map instead of one drawn per map.
    Generator(std::uint64_t seed, int maxSites, std::optional<QStyle> style = std::nullopt)
        : rng_(seed), maxSites_(maxSites), fixedStyle_(style)
    {
    }

    RandomMap next()
    {
        RandomMap m;
        MapBuilder& b = m.b;
        style_ = static_cast<QStyle>(below(static_cast<int>(QStyle::kCount)));
        if (fixedStyle_)
            style_ = *fixedStyle_;
        const bool hub = chance(0.3);  // a busy site whose lists can fill all ten positions
        const int n = 2 + below(maxSites_ - 1);
        for (int s = 1; s <= n; ++s) {
            SiteKind kind = SiteKind::SITE;
            const int r = below(100);
            if (s > 1 || !hub) {
                if (r < 10)
                    kind = SiteKind::USER;
                else if (r < 20)
                    kind = SiteKind::GHOST;
                else if (r < 28)
                    kind = SiteKind::MAP;
                else if (r < 36)
                    kind = SiteKind::TNC;
                else if (r < 42)
                    kind = SiteKind::DR200;
            }
            std::vector<int> slots;
            if (kind == SiteKind::SITE || kind == SiteKind::MAP) {
                const int count = hub && s == 1 ? 3 : 1 + (chance(0.45) ? below(3) : 0);
                while (static_cast<int>(slots.size()) < count) {
                    const int slot = 1 + below(8);
                    if (std::find(slots.begin(), slots.end(), slot) == slots.end())
                        slots.push_back(slot);
                }
            } else if (isSingleNode(kind)) {
                slots = {1};
            }
            int site = 0;
            switch (slots.size()) {
            case 0: site = b.numberedSite(kind, {}, matrixQ()); break;
            case 1: site = b.numberedSite(kind, {slots[0]}, matrixQ()); break;
            case 2: site = b.numberedSite(kind, {slots[0], slots[1]}, matrixQ()); break;
            default: site = b.numberedSite(kind, {slots[0], slots[1], slots[2]}, matrixQ()); break;
            }
            if (kind == SiteKind::GHOST)
                m.ghostsOf.push_back(site);
        }
        // Links: a spanning-ish tree plus extras, more around the hub.
        const int extra = below(chance(0.5) ? n + 3 : 2 * n + 6) + (hub ? 6 + below(6) : 0);
        for (int s = 2; s <= n; ++s)
            if (chance(0.85))
                addLink(b, s, 1 + below(s - 1));
        for (int k = 0; k < extra; ++k) {
            const int from = hub && chance(0.6) ? 1 : 1 + below(n);
            addLink(b, from, 1 + below(n));
        }
        if (hub)
            for (int s = 2; s <= n; ++s)
                if (chance(0.7))
                    addLink(b, 1, s);
        // Limits set and unset.
        b.model().maxAlternateQ = chance(0.3) ? static_cast<float>(below(8)) * 0.5f : 0;
        b.model().maxQDifference = chance(0.3) ? static_cast<float>(below(6)) * 0.5f : 0;
        b.model().maxQChangePercent = chance(0.3) ? static_cast<float>(below(5)) * 25.0f : 0;
        b.model().maxSecondaryRoutes = static_cast<std::int16_t>(1 + below(9));
        return m;
    }

    std::vector<int> ghostList(const std::vector<int>& ghosts)
    {
        std::vector<int> list;
        for (int g : ghosts)
            if (chance(0.4))
                list.push_back(g);
        return list;
    }

private:
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    float matrixQ()
    {
        if (style_ == QStyle::WholeEverywhere)
            return static_cast<float>(below(3));
        switch (below(8)) {
        case 0: return 0.5f;
        case 1: return 1;
        case 2: return 0.00005f;
        case 3: return static_cast<float>(below(20)) * 0.1f;
        case 4: return std::uniform_real_distribution<float>(0, 2)(rng_);
        default: return 0;
        }
    }

    float linkQ()
    {
        if (chance(0.05))
            return 0;
        switch (style_) {
        case QStyle::Whole:
        case QStyle::WholeEverywhere: return static_cast<float>(1 + below(5));
        case QStyle::Tenths: return static_cast<float>(1 + below(30)) * 0.1f;
        case QStyle::AllEqual: return 1;
        case QStyle::NearEqual: return 1 + static_cast<float>(below(4)) * 0.00003f;
        // Paths whose values differ step by step by less than the tolerance, over a wide range.
        case QStyle::Creeping: return 1 + static_cast<float>(below(8)) * 0.00004f;
        // Where rounding over a path is of the order of the tolerance.
        case QStyle::Hundreds:
            return static_cast<float>(100 * (1 + below(3))) + static_cast<float>(below(4)) * 0.00003f;
        case QStyle::Fractional: return std::uniform_real_distribution<float>(0, 3)(rng_);
        // Where a single's step is near or above the tolerance.
        case QStyle::Large:
            return static_cast<float>(2000 * (1 + below(3))) + static_cast<float>(below(3)) * 0.0004f;
        default: break;
        }
        switch (below(4)) {
        case 0: return static_cast<float>(1 + below(3));
        case 1: return 1 + static_cast<float>(below(3)) * 0.00004f;
        case 2: return static_cast<float>(below(10)) * 0.1f;
        default: return std::uniform_real_distribution<float>(0, 2)(rng_);
        }
    }

    // A slot a link may end at for this site, or 0 when it takes none.
    int endSlot(const Site& s)
    {
        switch (s.kind) {
        case SiteKind::USER: return 1 + 2 * below(4);
        case SiteKind::GHOST: return 6;
        case SiteKind::TNC:
        case SiteKind::DR200: return chance(0.5) ? 1 : 3;
        default: break;
        }
        std::vector<int> occupied;
        for (int k = 1; k <= kSlotsPerSite; ++k)
            if (!s.switches[k].address.empty())
                occupied.push_back(k);
        return occupied.empty() ? 0 : occupied[below(static_cast<int>(occupied.size()))];
    }

    void addLink(MapBuilder& b, int from, int to)
    {
        if (from == to || b.model().linkCount >= kMaxLinks)
            return;
        const Site& f = b.model().sites[from];
        const Site& t = b.model().sites[to];
        if (!isSwitchBearing(f.kind) && !isSwitchBearing(t.kind))
            return;
        const int fs = endSlot(f), ts = endSlot(t);
        if (fs == 0 || ts == 0)
            return;
        if (chance(0.5))
            b.link(from, fs, to, ts, linkQ());
        else
            b.link(to, ts, from, fs, linkQ());
    }

    std::mt19937_64 rng_;
    int maxSites_;
    QStyle style_ = QStyle::Whole;
    std::optional<QStyle> fixedStyle_;
};

std::string mapText(const NetworkModel& m)
{
    std::ostringstream out;
    out.precision(9);
    for (int s = 1; s <= m.siteCount; ++s) {
        const Site& site = m.sites[s];
        out << "  site " << s << " kind " << static_cast<int>(site.kind) << " matrixQ "
            << site.matrixQ << " slots";
        for (int k = 1; k <= kSlotsPerSite; ++k)
            if (!site.switches[k].address.empty())
                out << ' ' << k;
        out << '\n';
    }
    for (int l = 1; l <= m.linkCount; ++l) {
        const Link& k = m.links[l];
        out << "  link " << l << ": " << k.fromSite << '/' << k.fromSlot << " - " << k.toSite
            << '/' << k.toSlot << " q " << k.q << '\n';
    }
    out << "  limits A " << m.maxAlternateQ << " D " << m.maxQDifference << " P "
        << m.maxQChangePercent << '\n';
    return out.str();
}

// Keeps a random map's exhaustive search affordable: maps that need more are drawn again.
class BudgetHost : public RouteHost {
public:
    explicit BudgetHost(int polls) : left_(polls) {}
    bool stopRequested() override { return --left_ < 0; }

private:
    int left_;
};

bool sameBits(const RouteEntry& x, const RouteEntry& y)
{
    return x.viaSite == y.viaSite && x.viaSlot == y.viaSlot &&
           std::bit_cast<std::uint32_t>(x.q) == std::bit_cast<std::uint32_t>(y.q);
}

// Compares every switch of one map; returns false (after reporting) on the first difference,
// and sets `affordable` false when the map was too big to search exhaustively. `fullLists`
// counts the switches whose table has a destination with all ten positions taken.
// Compares the tables of one switch bit for bit; reports the first difference.
bool sameTable(const NetworkModel& model, int i, int j, const RouteResult& slow,
               const RouteResult& fast, const std::string& replay)
{
    for (int s = 1; s <= kMaxSites; ++s)
        for (int k = 1; k <= kRoutePositions; ++k) {
            const RouteEntry& e = slow.table.routes[s][k];
            const RouteEntry& f = fast.table.routes[s][k];
            if (sameBits(e, f))
                continue;
            ADD_FAILURE() << replay << ": switch " << i << "/" << j << ", site " << s
                          << " position " << k << ": exhaustive " << e.viaSite << "/"
                          << e.viaSlot << " " << std::hexfloat << e.q << ", fast " << f.viaSite
                          << "/" << f.viaSlot << " " << f.q << std::defaultfloat << "\n"
                          << mapText(model);
            return false;
        }
    return true;
}

// The ways through the fast engine's replay of a near tie, set through its knobs: the defaults
// (the memo of subtrees only in long rounds), every arrival taken (no distinct values kept),
// subtrees remembered from a round's first call, and remembered in tables so small that they are
// emptied at every call (recordings under way lapse).
struct ReplayWay {
    const char* name;
    std::size_t distinctLimit;  // 0: the default
    routes_detail::ReplayMemoLimits memo;
};
const ReplayWay kReplayWays[] = {
    {"defaults", 0, {}},
    {"every arrival taken", 1, {}},
    {"subtrees remembered", 0, {0, routes_detail::ReplayMemoLimits{}.bytes}},
    {"subtrees remembered, every arrival taken", 1, {0, routes_detail::ReplayMemoLimits{}.bytes}},
    {"subtrees remembered in tables emptied at once", 0, {0, 1}},
};

// Sets a way for the life of one scope.
class ReplayWayScope {
public:
    explicit ReplayWayScope(const ReplayWay& way)
    {
        routes_detail::setDistinctArrivalLimit(way.distinctLimit);
        routes_detail::setReplayMemoLimits(way.memo);
    }
    ~ReplayWayScope()
    {
        routes_detail::setDistinctArrivalLimit(0);
        routes_detail::setReplayMemoLimits({});
    }
    ReplayWayScope(const ReplayWayScope&) = delete;
    ReplayWayScope& operator=(const ReplayWayScope&) = delete;
};

// Compares every switch of one map; returns false (after reporting) on the first difference,
// and sets `affordable` false when the map was too big to search exhaustively. `fullLists`
// counts the switches whose table has a destination with all ten positions taken. With `ways`
// the fast engine is run in each of them against the one exhaustive table.
// The maps drawn unless a test asks for others: up to KESTREL_ROUTES_SITES sites, any Q style.
struct MapKind {
    int maxSites = static_cast<int>(std::clamp(envNumber("KESTREL_ROUTES_SITES", 14), 2L, 60L));
    std::optional<QStyle> style;
};

bool compareMap(std::uint64_t seed, bool verbose, bool& affordable, long& fullLists,
                std::span<const ReplayWay* const> ways = {}, const MapKind& kind = {},
                int* sites = nullptr)
{
    Generator gen(seed, kind.maxSites, kind.style);
    RandomMap rm = gen.next();
    if (sites)
        *sites = rm.b.model().siteCount;
    const NetworkModel& model = rm.b.model();
    if (verbose)
        std::cout << "seed " << seed << ":\n" << mapText(model);
    affordable = true;
    for (int i = 1; i <= model.siteCount; ++i) {
        if (!isSwitchBearing(model.sites[i].kind))
            continue;
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (model.sites[i].switches[j].address.empty())
                continue;
            const std::vector<int> ghosts = gen.ghostList(rm.ghostsOf);
            BudgetHost budget(64);  // 64 polls: about 260,000 search calls per switch
            const RouteResult slow =
                computeRoutes(model, i, j, ghosts, RouteEngine::Exhaustive, &budget);
            if (slow.stopped) {
                affordable = false;
                return true;
            }
            for (int s = 1; s <= model.siteCount; ++s)
                if (slow.table.routes[s][kRoutePositions].q < kNoRouteQ) {
                    ++fullLists;
                    break;
                }
            const std::string replay = "seed " + std::to_string(seed) +
                                       " (replay with KESTREL_ROUTES_SEED=" +
                                       std::to_string(seed) + ")";
            if (ways.empty()) {
                const RouteResult fast = computeRoutes(model, i, j, ghosts, RouteEngine::Fast);
                if (!sameTable(model, i, j, slow, fast, replay))
                    return false;
            }
            for (const ReplayWay* way : ways) {
                const ReplayWayScope scope(*way);
                const RouteResult fast = computeRoutes(model, i, j, ghosts, RouteEngine::Fast);
                if (!sameTable(model, i, j, slow, fast, replay + ", " + way->name))
                    return false;
            }
        }
    }
    return true;
}

// A chain of k diamonds: hub, two sides, next hub. The sides' Q factors are equal in decimal
// but apart in the last bits of a single, so every path along the chain is a near tie and the
// order in which the search meets them decides the tables.
struct ChainShape {
    const char* name;
    float upperIn, upperOut, lowerIn, lowerOut;
    float hubMatrixQ;
    bool twoSwitchHubs;  // hubs with a second switch at slot 2 taking the chain onward
    float rungQ = -1;    // >= 0: a link joining the two sides of every diamond
    float spread = 0;    // added to lowerOut once, twice, four or eight times by turns
};

NetworkModel diamondChain(int k, const ChainShape& c)
{
    MapBuilder b;
    int hub = c.twoSwitchHubs ? b.numberedSite(SiteKind::SITE, {1, 2}, c.hubMatrixQ)
                              : b.numberedSite(SiteKind::SITE, {1}, c.hubMatrixQ);
    for (int d = 0; d < k; ++d) {
        const int upper = b.numberedSite(SiteKind::SITE, {1});
        const int lower = b.numberedSite(d % 2 ? SiteKind::TNC : SiteKind::SITE, {1});
        const int next = c.twoSwitchHubs ? b.numberedSite(SiteKind::SITE, {1, 2}, c.hubMatrixQ)
                                         : b.numberedSite(SiteKind::SITE, {1}, c.hubMatrixQ);
        const int out = c.twoSwitchHubs ? 2 : 1;
        b.link(hub, out, upper, 1, c.upperIn);
        b.link(upper, 1, next, 1, c.upperOut);
        b.link(lower, 1, hub, out, c.lowerIn);  // both link directions in the chain
        b.link(lower, 1, next, 1, c.lowerOut + c.spread * static_cast<float>(1 << (d % 4)));
        if (c.rungQ >= 0)
            b.link(upper, 1, lower, 1, c.rungQ);
        hub = next;
    }
    // A ghost and a map interface at the far end take entries without relaying.
    const int ghost = b.numberedSite(SiteKind::GHOST, {});
    b.link(hub, 1, ghost, 6, 0.3f);
    const int map = b.numberedSite(SiteKind::MAP, {1});
    b.link(map, 1, hub, 1, 0.3f);
    return b.model();
}

TEST(RouteDifferential, FastEngineMatchesTheExhaustiveSearchOnRandomMaps)
{
    const long replay = envNumber("KESTREL_ROUTES_SEED", -1);
    if (replay >= 0) {
        bool affordable = true;
        long fullLists = 0;
        EXPECT_TRUE(compareMap(static_cast<std::uint64_t>(replay), true, affordable, fullLists));
        if (!affordable)
            std::cout << "seed " << replay << " is too big for the exhaustive search\n";
        return;
    }
    const long count = envNumber("KESTREL_ROUTES_MAPS", 12000);
    const long first = envNumber("KESTREL_ROUTES_FIRST", 1);
    long compared = 0, skipped = 0, failed = 0, fullLists = 0;
    for (long seed = first; compared < count; ++seed) {
        bool affordable = true;
        if (!compareMap(static_cast<std::uint64_t>(seed), false, affordable, fullLists) &&
            ++failed >= 5)
            break;
        if (affordable)
            ++compared;
        else
            ++skipped;
    }
    std::cout << compared << " maps compared, " << skipped
              << " drawn again as too big for the exhaustive search; " << fullLists
              << " switches had a destination with ten routes\n";
    // The generator must keep producing what the comparison is for.
    EXPECT_LT(skipped, compared / 10) << "too many maps too big for the exhaustive search";
    EXPECT_GT(fullLists, 0) << "no list ever filled all ten positions";
}

// Maps as people draw them, Q in whole units or in tenths, as large as the exhaustive search
// can still finish: the kind of map the engine is tuned for.
TEST(RouteDifferential, FastEngineMatchesTheExhaustiveSearchOnLargeMapsInWholeUnitsAndTenths)
{
    const auto named = [](QStyle style) {
        return style == QStyle::Whole             ? "whole units"
               : style == QStyle::WholeEverywhere ? "whole units, matrix Q-factors too"
                                                  : "tenths";
    };
    // Maps of whole numbers everywhere take the engine's way for exact integers.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Generator gen(seed, 30, QStyle::WholeEverywhere);
        routes_detail::RouteGraph graph;
        ASSERT_TRUE(graph.build(gen.next().b.model()));
        EXPECT_TRUE(graph.wholeValues) << "seed " << seed;
    }
    for (const QStyle style : {QStyle::Whole, QStyle::WholeEverywhere, QStyle::Tenths}) {
        SCOPED_TRACE(named(style));
        long compared = 0, skipped = 0, fullLists = 0, large = 0;
        for (std::uint64_t seed = 1; compared < 200 && seed < 3000; ++seed) {
            bool affordable = true;
            int sites = 0;
            ASSERT_TRUE(compareMap(seed, false, affordable, fullLists, {}, {30, style}, &sites))
                << "seed " << seed << " with 30 sites at most, "
                << named(style);
            compared += affordable;
            skipped += !affordable;
            large += affordable && sites >= 20;
        }
        std::cout << compared << " maps compared (" << large << " of 20 sites or more), "
                  << skipped << " too big for the exhaustive search\n";
        EXPECT_EQ(compared, 200);
        EXPECT_GE(large, 40) << "the large maps are what this test is for";
    }
}

// Every switch of the map: the fast engine in every replay way gives the tables of `engine`,
// run with the memo limits `reference`. Reports the first difference.
bool everyWayGives(const NetworkModel& model, RouteEngine engine,
                   const routes_detail::ReplayMemoLimits& reference, const std::string& name)
{
    for (int i = 1; i <= model.siteCount; ++i)
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (!isSwitchBearing(model.sites[i].kind) ||
                model.sites[i].switches[j].address.empty())
                continue;
            routes_detail::setReplayMemoLimits(reference);
            const RouteResult want = computeRoutes(model, i, j, {}, engine);
            routes_detail::setReplayMemoLimits({});
            for (const ReplayWay& way : kReplayWays) {
                const ReplayWayScope scope(way);
                const RouteResult fast = computeRoutes(model, i, j, {}, RouteEngine::Fast);
                if (!sameTable(model, i, j, want, fast, name + ", " + way.name))
                    return false;
            }
        }
    return true;
}

TEST(RouteDifferential, FastEngineMatchesTheExhaustiveSearchOnNearTieDiamondChains)
{
    const ChainShape shapes[] = {
        {"tenths, sides swapped", 0.1f, 0.2f, 0.2f, 0.1f, 0, false},
        {"tenths with matrix Q at the hubs", 0.1f, 0.2f, 0.2f, 0.1f, 0.3f, false},
        {"tenths, two-switch hubs", 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, true},
        {"sides within the tolerance", 1, 1.00003f, 1.00003f, 1, 0, false},
        {"sides just past the tolerance", 1, 1.0002f, 1, 1, 0, false},
        // Values spread wider than the first window with no gap: the window has to grow.
        {"sides creeping past the window", 1, 1.00007f, 1, 1, 0, false},
        {"creeping with matrix Q", 1, 1.00006f, 1, 1.00001f, 0.00005f, true},
        {"exactly equal sides", 0.5f, 0.5f, 0.5f, 0.5f, 0, false},
        // A subtree below a side can come back through the other one, or not, as the path
        // holds it: the same site and value under other conditions.
        {"sides joined by a rung", 1, 1.00003f, 1, 1, 0, false, 0.00002f},
        {"tenths, sides joined by a free rung", 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, true, 0},
        // Every diamond apart by another amount: many distinct values and lists downstream.
        {"sides apart by doubling amounts", 0.001f, 0.001f, 0.001f, 0.001f, 0, false, -1, 1e-8f},
        {"doubling amounts past the tolerance", 1, 1, 1, 1, 0, false, -1, 0.00004f},
    };
    for (const ChainShape& shape : shapes)
        for (int k = 1; k <= 6; ++k) {
            const NetworkModel model = diamondChain(k, shape);
            const std::string chain = std::string(shape.name) + ", " + std::to_string(k);
            EXPECT_TRUE(everyWayGives(model, RouteEngine::Exhaustive, {}, chain + " diamonds"));
        }
}

// Chains too long for the exhaustive search: the aids of a long round (answers from per-state
// reaches, remembered subtrees, and the memo resting where it does not pay) against the plain
// windowed search, which the tests above hold to the exhaustive one.
TEST(RouteDifferential, LongRoundsGiveTheTablesOfThePlainWindowedSearch)
{
    const routes_detail::ReplayMemoLimits plain{UINT32_MAX, 0};  // no aids in any round
    // A rung makes four ways through a diamond, all of them near ties.
    const std::pair<ChainShape, int> chains[] = {
        {{"tenths, sides swapped", 0.1f, 0.2f, 0.2f, 0.1f, 0, false}, 13},
        {{"tenths, two-switch hubs", 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, true}, 12},
        {{"sides joined by a rung", 1, 1.00003f, 1, 1, 0, false, 0.00002f}, 7},
        {{"sides apart by doubling amounts", 0.001f, 0.001f, 0.001f, 0.001f, 0, false, -1, 1e-8f},
         12},
    };
    for (const auto& [shape, k] : chains)
        EXPECT_TRUE(everyWayGives(diamondChain(k, shape), RouteEngine::Fast, plain,
                                  std::string(shape.name) + " against the plain search"));
}

// The random maps again, with subtrees remembered from the first call of every replay round:
// maps of every kind of Q, with paths that can come back around through sites the path may or
// may not hold, where a remembered effect must not be replayed under other conditions.
TEST(RouteDifferential, RememberedSubtreesMatchTheExhaustiveSearch)
{
    std::vector<const ReplayWay*> ways;
    for (const ReplayWay& way : kReplayWays)
        if (way.memo.after == 0)
            ways.push_back(&way);
    long fullLists = 0;
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        bool affordable = true;
        if (!compareMap(seed, false, affordable, fullLists, ways))
            break;
    }
}

// The engine shares the walks of a site's seeds between the switches of that site asked for in
// a row. Whichever switch comes first, and however the calls of two maps that differ in one
// factor are interleaved, every table must still be the exhaustive search's.
TEST(RouteDifferential, SiblingSwitchesGiveTheSameTablesInAnyOrder)
{
    long checked = 0;
    for (std::uint64_t seed = 1; seed <= 1000; ++seed) {
        Generator gen(seed, 10);
        RandomMap rm = gen.next();
        const NetworkModel& model = rm.b.model();
        // The same map with one link's or one site's factor moved by the smallest step: its
        // walks differ in the last bits only.
        NetworkModel other = model;
        if (model.linkCount > 0 && seed % 2) {
            float& q = other.links[1 + static_cast<int>(seed % model.linkCount)].q;
            q = std::nextafter(q, 100.0f);
        } else {
            float& q = other.sites[1 + static_cast<int>(seed % model.siteCount)].matrixQ;
            q = q == 0 ? 0.5f : std::nextafter(q, 100.0f);
        }
        for (int i = 1; i <= model.siteCount; ++i) {
            if (!isSwitchBearing(model.sites[i].kind))
                continue;
            std::vector<int> slots;
            for (int j = 1; j <= kSlotsPerSite; ++j)
                if (!model.sites[i].switches[j].address.empty())
                    slots.push_back(j);
            if (slots.size() < 2)
                continue;
            std::reverse(slots.begin(), slots.end());
            struct Call {
                const NetworkModel* m;
                int slot;
            };
            std::vector<Call> calls;
            for (int j : slots)
                calls.push_back({&model, j});  // the last switch first
            for (int j : slots) {
                calls.push_back({&other, j});  // alternating between the two maps
                calls.push_back({&model, j});
            }
            for (const Call& c : calls) {
                BudgetHost budget(64);
                const RouteResult slow =
                    computeRoutes(*c.m, i, c.slot, {}, RouteEngine::Exhaustive, &budget);
                if (slow.stopped)
                    continue;
                const RouteResult fast = computeRoutes(*c.m, i, c.slot, {}, RouteEngine::Fast);
                ASSERT_TRUE(sameTable(*c.m, i, c.slot, slow, fast,
                                      "seed " + std::to_string(seed) +
                                          (c.m == &model ? "" : ", factor moved")));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300) << "too few switches with siblings drawn";
}

// Several threads building the switches of one map at once, siblings side by side, share the
// runs of a site's seeds: whichever thread makes a run, every table must be the one a single
// thread computes (itself compared with the exhaustive search above).
TEST(RouteDifferential, SwitchesBuiltOnSeveralThreadsAtOnceGiveTheTablesOfOne)
{
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        Generator gen(seed, 14);
        RandomMap rm = gen.next();
        const NetworkModel& model = rm.b.model();
        std::vector<std::pair<int, int>> switches;
        for (int i = 1; i <= model.siteCount; ++i)
            for (int j = 1; j <= kSlotsPerSite; ++j)
                if (isSwitchBearing(model.sites[i].kind) &&
                    !model.sites[i].switches[j].address.empty())
                    switches.push_back({i, j});
        std::vector<RouteResult> one;
        for (const auto& [i, j] : switches)
            one.push_back(computeRoutes(model, i, j, {}, RouteEngine::Fast));
        for (int round = 0; round < 3; ++round) {
            std::vector<RouteResult> many(switches.size());
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    for (std::size_t k; (k = next.fetch_add(1)) < switches.size();)
                        many[k] = computeRoutes(model, switches[k].first, switches[k].second, {},
                                                RouteEngine::Fast);
                });
            for (std::thread& t : threads)
                t.join();
            for (std::size_t k = 0; k < switches.size(); ++k)
                ASSERT_TRUE(sameTable(model, switches[k].first, switches[k].second, one[k],
                                      many[k],
                                      "seed " + std::to_string(seed) + ", threads, round " +
                                          std::to_string(round)));
        }
    }
}

// The map's bounds a long round of the replay prunes with must be exactly the cheapest walks to
// the target, as a plain relaxation to a fixpoint over the graph finds them: the replay's
// backward pass walks the same arcs turned round, so a wrong turn shows here too.
TEST(RouteDifferential, DistanceBoundsAreTheCheapestWalksToTheTarget)
{
    using namespace routes_detail;
    for (std::uint64_t seed = 1; seed <= 1000; ++seed) {
        Generator gen(seed, 14);
        RandomMap rm = gen.next();
        RouteGraph g;
        if (!g.build(rm.b.model()))
            continue;
        const DistanceBounds bounds(g);
        for (int t = 1; t <= g.siteCount; ++t) {
            const std::vector<double>& h = bounds.to(t);
            std::vector<double> want(g.stateCount, kInfinityD);
            for (int v = g.siteStates[t]; v < g.siteStates[t + 1]; ++v)
                want[v] = 0;
            for (bool changed = true; changed;) {
                changed = false;
                for (int u = 0; u < g.stateCount; ++u)
                    for (const StateArc* a = g.stateBegin(u); a != g.stateEnd(u); ++a)
                        if (want[a->to] + stepCost(*a) < want[u]) {
                            want[u] = want[a->to] + stepCost(*a);
                            changed = true;
                        }
            }
            for (int v = 0; v < g.stateCount; ++v)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(h[v]), std::bit_cast<std::uint64_t>(want[v]))
                    << "seed " << seed << ", target " << t << ", state " << v << ": " << h[v]
                    << " against " << want[v];
        }
        // Every arc into a state, turned round, is one of the graph's arcs out of the state it
        // names, with the same step, and there are as many as the graph has.
        std::size_t into = 0;
        for (int v = 0; v < g.stateCount; ++v)
            for (const StateArc* in = bounds.intoBegin(v); in != bounds.intoEnd(v); ++in, ++into) {
                const int u = in->to;
                ASSERT_TRUE(std::any_of(g.stateBegin(u), g.stateEnd(u), [&](const StateArc& a) {
                    return a.to == v &&
                           std::bit_cast<std::uint32_t>(a.q) == std::bit_cast<std::uint32_t>(in->q) &&
                           std::bit_cast<std::uint32_t>(a.extra) ==
                               std::bit_cast<std::uint32_t>(in->extra);
                })) << "seed " << seed << ", state " << v << " from " << u;
            }
        ASSERT_EQ(into, g.stateArcs.size()) << "seed " << seed;
    }
}

// A seed's run that follows the order in which a run from the same start with another value
// settled its states has the values of its own walk, bit for bit, or walks its own way where
// that order is not one of its own: the first pass is checked against the heap's, in every Q
// style, with orders from nearby and distant start values and orders that are wrong.
TEST(RouteDifferential, ARunInAnotherRunsOrderHasTheValuesOfItsOwnWalk)
{
    using namespace routes_detail;
    long followed = 0, walkedAgain = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        Generator gen(seed, 14);
        RandomMap rm = gen.next();
        const NetworkModel& model = rm.b.model();
        RouteGraph g;
        if (!g.build(model))
            continue;
        SeedPaths own(g), ordered(g);
        const auto sameRun = [&](const char* what, const Seed& s, int site) {
            for (int v = 0; v < g.stateCount; ++v)
                ASSERT_TRUE(std::bit_cast<std::uint32_t>(own.best[v]) ==
                                std::bit_cast<std::uint32_t>(ordered.best[v]) &&
                            std::bit_cast<std::uint32_t>(own.other[v]) ==
                                std::bit_cast<std::uint32_t>(ordered.other[v]))
                    << "seed " << seed << ", switch site " << site << ", start " << s.site
                    << "/" << s.slot << " from " << s.q << ", " << what << ": state " << v
                    << " has " << ordered.best[v] << " / " << ordered.other[v] << " against "
                    << own.best[v] << " / " << own.other[v] << "\n"
                    << mapText(model);
            ASSERT_EQ(own.reached.size(), ordered.reached.size());
            for (std::size_t k = 0; k < own.reached.size(); ++k)
                ASSERT_TRUE(own.reached[k].site == ordered.reached[k].site &&
                            std::bit_cast<std::uint32_t>(own.reached[k].lowest) ==
                                std::bit_cast<std::uint32_t>(ordered.reached[k].lowest))
                    << "seed " << seed << ", " << what;
            followed += ordered.followed;
            walkedAgain += !ordered.followed;
        };
        for (int i = 1; i <= model.siteCount; ++i)
            for (int j = 1; j <= kSlotsPerSite; ++j) {
                if (model.sites[i].switches[j].address.empty())
                    continue;
                for (const Seed& seed1 : seedsOf(model, i, j)) {
                    if (!g.relay[seed1.site])
                        continue;
                    own.walk(seed1, i);
                    const std::vector<int> order = own.settled;
                    std::vector<int> wrong = order;
                    std::reverse(wrong.begin() + 1, wrong.end());
                    for (const float q : {static_cast<float>(seed1.q + model.sites[i].matrixQ),
                                          std::nextafter(seed1.q, 1.0f), seed1.q * 3 + 0.7f}) {
                        Seed s = seed1;
                        s.q = q;
                        own.walk(s, i);
                        ordered.walk(s, i, &order);
                        sameRun("in the order of another value", s, i);
                        ordered.walk(s, i, &wrong);
                        sameRun("in an order reversed", s, i);
                    }
                }
            }
    }
    std::cout << followed << " runs followed an order, " << walkedAgain << " walked again\n";
    EXPECT_GT(followed, walkedAgain) << "orders of other values are mostly the run's own";
    EXPECT_GT(walkedAgain, 0);
}

// The first pass from the bucket queue has the heap's values, bit for bit: the smallest and the
// other values, the states reached and each site's lowest value, in every Q style and from
// start values far above the steps; and it gives way to the heap where its order would not
// hold (a step that costs nothing, walks that run past the last bucket, steps lost to rounding
// against a large start value), which the heap's run after it must not feel.
TEST(RouteDifferential, TheBucketQueueGivesTheValuesOfTheHeap)
{
    using namespace routes_detail;
    long inBuckets = 0, gaveWay = 0;
    // Walks `s` both ways; the heap's values are the reference.
    const auto compare = [&](const RouteGraph& g, SeedPaths& buckets, SeedPaths& heap,
                             const Seed& s, int configured, const std::string& what) {
        buckets.walk(s, configured);
        heap.walk(s, configured);
        EXPECT_FALSE(heap.inBuckets);
        inBuckets += buckets.inBuckets;
        gaveWay += !buckets.inBuckets;
        for (int v = 0; v < g.stateCount; ++v)
            if (std::bit_cast<std::uint32_t>(buckets.best[v]) !=
                    std::bit_cast<std::uint32_t>(heap.best[v]) ||
                std::bit_cast<std::uint32_t>(buckets.other[v]) !=
                    std::bit_cast<std::uint32_t>(heap.other[v])) {
                ADD_FAILURE() << what << ", start " << s.site << "/" << s.slot << " from "
                              << s.q << ": state " << v << " has " << buckets.best[v] << " / "
                              << buckets.other[v] << " against " << heap.best[v] << " / "
                              << heap.other[v];
                return false;
            }
        std::vector<int> a = buckets.settled, b = heap.settled;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        bool same = a == b && buckets.reached.size() == heap.reached.size();
        for (std::size_t k = 0; same && k < heap.reached.size(); ++k)
            same = buckets.reached[k].site == heap.reached[k].site &&
                   std::bit_cast<std::uint32_t>(buckets.reached[k].lowest) ==
                       std::bit_cast<std::uint32_t>(heap.reached[k].lowest);
        if (!same)
            ADD_FAILURE() << what << ", start " << s.site << "/" << s.slot << " from " << s.q
                          << ": other states reached, or other lowest values";
        return same;
    };
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        Generator gen(seed, 14);
        RandomMap rm = gen.next();
        const NetworkModel& model = rm.b.model();
        RouteGraph g;
        if (!g.build(model))
            continue;
        // One run that gives way sends every later one on the map to the heap: the large
        // start values have their own.
        SeedPaths buckets(g), fromLarge(g), heap(g);
        heap.keepToTheHeap();
        for (int i = 1; i <= model.siteCount; ++i)
            for (int j = 1; j <= kSlotsPerSite; ++j) {
                if (model.sites[i].switches[j].address.empty())
                    continue;
                for (const Seed& seed1 : seedsOf(model, i, j)) {
                    if (!g.relay[seed1.site])
                        continue;
                    for (const float q : {seed1.q, seed1.q * 3 + 0.7f, seed1.q + 3e7f}) {
                        Seed s = seed1;
                        s.q = q;
                        ASSERT_TRUE(compare(g, q < 3e7f ? buckets : fromLarge, heap, s, i,
                                            "seed " + std::to_string(seed) + "\n" +
                                                mapText(model)));
                    }
                }
            }
    }
    // Many random maps have a link whose Q is 0, and so no buckets at all.
    std::cout << inBuckets << " runs from the bucket queue, " << gaveWay << " from the heap\n";
    EXPECT_GT(inBuckets, 0);
    EXPECT_GT(gaveWay, 0);

    // A chain of five single-switch sites, the seed at the second; the first is configured.
    struct Case {
        const char* name;
        float q, oneQ;  // every link's Q but the third's
        float start;
        bool inBuckets;
    };
    const Case cases[] = {
        {"a chain in tenths", 0.7f, 1.3f, 0.7f, true},
        {"a start value far above the steps", 0.7f, 1.3f, 3e5f, true},
        {"a step that costs nothing", 0.7f, 0.0f, 0.7f, false},
        {"walks that run past the last bucket", 5.0f, 0.001f, 5.0f, false},
        {"steps lost to rounding against the start value", 1.0f, 1.0f, 3e8f, false},
    };
    for (const Case& c : cases) {
        MapBuilder b;
        for (int k = 1; k <= 5; ++k)
            b.numberedSite(SiteKind::SITE, {1});
        for (int k = 1; k < 5; ++k)
            b.link(k, 1, k + 1, 1, k == 3 ? c.oneQ : c.q);
        RouteGraph g;
        ASSERT_TRUE(g.build(b.model())) << c.name;
        SeedPaths buckets(g), heap(g);
        heap.keepToTheHeap();
        const Seed s{2, 1, 2, 1, c.start, -1};
        // Twice: a run that gave way leaves nothing behind for the next.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(compare(g, buckets, heap, s, 1, c.name));
            EXPECT_EQ(buckets.inBuckets, c.inBuckets) << c.name << ", run " << round + 1;
        }
        EXPECT_EQ(heap.lowestAt(5), buckets.lowestAt(5)) << c.name;
        EXPECT_LT(buckets.lowestAt(5), kInfinity) << c.name;
    }
}

// The random maps again, with no distinct arrival values kept: the way a near tie with very
// many values takes, on maps small enough for the exhaustive search.
TEST(RouteDifferential, TakingEveryArrivalMatchesTheExhaustiveSearch)
{
    routes_detail::setDistinctArrivalLimit(1);
    long fullLists = 0;
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        bool affordable = true;
        if (!compareMap(seed, false, affordable, fullLists))
            break;
    }
    routes_detail::setDistinctArrivalLimit(0);
}

}  // namespace
