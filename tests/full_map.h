#pragma once
// The largest map there is, shared by the core, command-line and window tests: 100 sites with
// eight switches each and 500 links, the long text fields filled. Every switch reads INFO.TXT.

#include <cstdio>
#include <memory>
#include <string>

#include "model/network.h"

namespace kestrel::testing {

inline std::unique_ptr<NetworkModel> fullCapacityMap()
{
    auto m = std::make_unique<NetworkModel>();
    for (int i = 1; i <= kMaxSites; ++i) {
        addSite(*m, SiteKind::SITE, 150.0f + 140 * (i % 10), 500.0f + 900 * (i / 10));
        Site& s = m->sites[i];
        s.location = "Hill " + std::to_string(i) + std::string(60, 'L');
        s.matrixQ = static_cast<float>(i % 3);
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            SwitchSlot& w = s.switches[j];
            char address[16];
            std::snprintf(address, sizeof address, "1%03d%02d", i, j);
            w.address = address;
            w.callsign = "K" + std::to_string(i) + "S" + std::to_string(j);
            w.digiCall = w.callsign;
            w.frequency = "145.0" + std::to_string(j);
            w.infoFile = "INFO.TXT";
            w.coverage = std::string(72, 'C');
        }
    }
    for (int k = 0; k < kMaxLinks; ++k) {
        const int a = k % kMaxSites + 1;
        const int step = k / kMaxSites + 1;  // 1..5
        Link& l = m->links[k + 1];
        l.fromSite = static_cast<std::int16_t>(a);
        l.fromSlot = static_cast<std::int16_t>(step);
        l.toSite = static_cast<std::int16_t>((a - 1 + 7 * step) % kMaxSites + 1);
        l.toSlot = static_cast<std::int16_t>(step + 1);
        l.q = static_cast<float>(1 + k % 5);
    }
    m->linkCount = kMaxLinks;
    return m;
}

}  // namespace kestrel::testing
