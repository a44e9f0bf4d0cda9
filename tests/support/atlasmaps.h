#pragma once
// Neighbouring maps that agree with each other: regions in a chain or a ring, each pair of
// neighbours joined by a few border links drawn on both maps, each map's interface to its
// neighbour holding the neighbour's border switches. For the atlas tests and its benchmark.
//
// Every border switch serves one border link, and no site holds more than one border switch,
// so a fault injected at one border link touches nothing else.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compile/atlas.h"
#include "model/network.h"

namespace kestrel::testing {

// One border link as both maps hold it.
struct BorderEnd {
    int map = 0;
    int site = 0;  // the real switch
    int slot = 0;
    int iface = 0;  // this map's interface to the other map
    int ifaceSlot = 0;  // its slot holding the other side's switch
    int link = 0;
};
struct BorderLink {
    BorderEnd a;  // a.map < b.map
    BorderEnd b;
};

struct NeighbouringMaps {
    std::vector<std::unique_ptr<NetworkModel>> models;
    std::vector<std::string> files;
    std::vector<BorderLink> borders;
    int interfaces = 0;
    int interfaceSlots = 0;

    std::vector<AtlasMap> atlas() const
    {
        std::vector<AtlasMap> out;
        for (std::size_t n = 0; n < models.size(); ++n)
            out.push_back({files[n], models[n].get()});
        return out;
    }
    NetworkModel& operator[](int map) { return *models[static_cast<std::size_t>(map)]; }
};

struct NeighbourShape {
    int regions = 3;
    bool ring = false;       // the last region borders the first too (from three regions)
    int sitesPerRegion = 8;  // real switch sites; the interfaces come on top
    int linksPerRegion = 0;  // at least a tree joining the sites; 0: just the tree
    int maxBorderLinks = 3;  // per pair of neighbours, at least 1, at most 8
    bool oneDnic = false;    // every region in DNIC 3100 (one country), else each its own
};

inline std::string regionDnic(const NeighbourShape& shape, int region)
{
    return std::to_string(shape.oneDnic ? 3100 : 3101 + region);
}

inline NeighbouringMaps neighbouringMaps(const NeighbourShape& shape, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    NeighbouringMaps out;
    const int n = shape.regions;
    // Two neighbours' border sites must fit among the real sites, the interfaces beside them.
    if (shape.sitesPerRegion < 2 * shape.maxBorderLinks ||
        shape.sitesPerRegion + 2 > kMaxSites || shape.maxBorderLinks > kSlotsPerSite)
        return out;
    std::vector<std::vector<bool>> borderSiteUsed(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        auto m = std::make_unique<NetworkModel>();
        for (int i = 1; i <= shape.sitesPerRegion; ++i) {
            Site& s = m->sites[i];
            s = Site{};
            const int kind = pick(0, 9);
            s.kind = kind == 0 ? SiteKind::TNC : kind == 1 ? SiteKind::DR200 : SiteKind::SITE;
            s.name = "R" + std::to_string(r) + "S" + std::to_string(i);
            s.dnic = regionDnic(shape, r);
            const int switches = isSingleNode(s.kind) ? 1 : pick(1, 3);
            for (int j = 1; j <= switches; ++j) {
                SwitchSlot& sw = s.switches[j];
                sw.callsign = "R" + std::to_string(r) + "C" + std::to_string(i) + "-" +
                              std::to_string(j);
                sw.address = std::to_string(r + 1) + std::to_string(1000 + i).substr(1) +
                             std::to_string(j);
            }
            if (isSingleNode(s.kind)) {
                s.primarySlot = 1;
                s.switches[3] = s.switches[1];
                s.switches[3].flag = 1;
            }
        }
        m->siteCount = static_cast<std::int16_t>(shape.sitesPerRegion);
        auto link = [&m](int fs, int fl, int ts, int tl, float q, const std::string& digi) {
            const int l = ++m->linkCount;
            m->links[l] = Link{static_cast<std::int16_t>(fs), static_cast<std::int16_t>(fl),
                               static_cast<std::int16_t>(ts), static_cast<std::int16_t>(tl), q,
                               digi};
            return l;
        };
        for (int i = 2; i <= shape.sitesPerRegion; ++i)
            link(i, 1, pick(1, i - 1), 1, static_cast<float>(pick(1, 50)) / 10.0f, "");
        for (int l = m->linkCount; l < shape.linksPerRegion; ++l) {
            const int a = pick(1, shape.sitesPerRegion);
            const int b = pick(1, shape.sitesPerRegion);
            if (a != b)
                link(a, 1, b, 1, static_cast<float>(pick(1, 50)) / 10.0f, "");
        }
        borderSiteUsed[static_cast<std::size_t>(r)].assign(
            static_cast<std::size_t>(shape.sitesPerRegion) + 1, false);
        out.models.push_back(std::move(m));
        out.files.push_back("region" + std::to_string(r) + ".map");
    }

    std::vector<std::pair<int, int>> pairs;
    for (int r = 0; r + 1 < n; ++r)
        pairs.push_back({r, r + 1});
    if (shape.ring && n >= 3)
        pairs.push_back({0, n - 1});
    auto addInterface = [&out, &shape](int map, int other) {
        NetworkModel& m = out[map];
        const int i = ++m.siteCount;
        Site& s = m.sites[i];
        s = Site{};
        s.kind = SiteKind::MAP;
        s.noBuild = 1;
        s.name = "TO" + std::to_string(other);
        s.dnic = regionDnic(shape, other);
        ++out.interfaces;
        return i;
    };
    // A border site of `map` not used yet, and a built switch on it.
    auto borderSwitch = [&](int map) {
        const NetworkModel& m = out[map];
        auto& used = borderSiteUsed[static_cast<std::size_t>(map)];
        int site = pick(1, shape.sitesPerRegion);
        while (used[static_cast<std::size_t>(site)])
            site = site % shape.sitesPerRegion + 1;
        used[static_cast<std::size_t>(site)] = true;
        std::vector<int> slots;
        for (int j = 1; j <= kSlotsPerSite; ++j)
            if (!m.sites[site].switches[j].address.empty() && m.sites[site].switches[j].flag == 0)
                slots.push_back(j);
        return std::make_pair(site, slots[static_cast<std::size_t>(
                                        pick(0, static_cast<int>(slots.size()) - 1))]);
    };
    for (const auto& [ra, rb] : pairs) {
        const int ia = addInterface(ra, rb);
        const int ib = addInterface(rb, ra);
        const int count = pick(1, shape.maxBorderLinks);
        for (int k = 1; k <= count; ++k) {
            BorderLink border;
            border.a.map = ra;
            border.b.map = rb;
            std::tie(border.a.site, border.a.slot) = borderSwitch(ra);
            std::tie(border.b.site, border.b.slot) = borderSwitch(rb);
            const float q = static_cast<float>(pick(1, 50)) / 10.0f;
            const std::string digi = pick(0, 2) == 0 ? "DIGI" + std::to_string(k) : "";
            for (BorderEnd* e : {&border.a, &border.b}) {
                const BorderEnd& other = e == &border.a ? border.b : border.a;
                NetworkModel& m = out[e->map];
                e->iface = e == &border.a ? ia : ib;
                e->ifaceSlot = k;
                const SwitchSlot& far = out[other.map].sites[other.site].switches[other.slot];
                SwitchSlot& held = m.sites[e->iface].switches[k];
                held.callsign = far.callsign;
                held.address = far.address;
                e->link = ++m.linkCount;
                Link& l = m.links[e->link];
                l = Link{static_cast<std::int16_t>(e->site), static_cast<std::int16_t>(e->slot),
                         static_cast<std::int16_t>(e->iface), static_cast<std::int16_t>(k), q,
                         digi};
                // Links are undirected: either end may come first.
                if (pick(0, 1) == 1) {
                    std::swap(l.fromSite, l.toSite);
                    std::swap(l.fromSlot, l.toSlot);
                }
                ++out.interfaceSlots;
            }
            out.borders.push_back(border);
        }
    }
    return out;
}

}  // namespace kestrel::testing
