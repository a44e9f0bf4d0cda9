#pragma once
// Maps the call-model tests share with the command-line tests.

#include <memory>
#include <string>

#include "cnf_testmaps.h"

namespace kestrel::testing {

// ALPHA, BRAVO and DELTA with one switch each (addresses 1001..1003), linked ALPHA-DELTA Q 1,
// BRAVO-DELTA Q 1 and ALPHA-BRAVO Q 0 in that order: the zero-Q link makes ALPHA and BRAVO hand
// calls for DELTA to each other.
inline std::unique_ptr<NetworkModel> threeSiteLoop()
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "ALPHA");
    const int br = b.site(SiteKind::SITE, "BRAVO");
    const int d = b.site(SiteKind::SITE, "DELTA");
    b.slot(a, 1, "QA", "1001");
    b.slot(br, 1, "QB", "1002");
    b.slot(d, 1, "QD", "1003");
    b.link(a, 1, d, 1, 1);
    b.link(br, 1, d, 1, 1);
    b.link(a, 1, br, 1, 0);
    return b.take();
}

// Sites A, B, C, ... with one switch each (addresses 1001, 1002, ...), each linked to the next
// with Q 1.
inline void chainOf(MapBuilder& b, int n)
{
    for (int k = 1; k <= n; ++k) {
        const int s = b.site(SiteKind::SITE, std::string(1, char('A' + k - 1)));
        b.slot(s, 1, "Q" + std::to_string(k), std::to_string(1000 + k));
    }
    for (int k = 1; k < n; ++k)
        b.link(k, 1, k + 1, 1, 1);
}

}  // namespace kestrel::testing
