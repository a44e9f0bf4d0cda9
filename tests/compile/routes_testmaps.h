/*
 * Fills a NetworkModel in code: site() and link() each append one entry and return its index,
 * counted from 1, and link() takes the indices site() gave.
 */
#pragma once
// Small maps for the route tests, built in code.

#include <initializer_list>
#include <string>

#include "model/network.h"

namespace kestrel::testmaps {

struct MapBuilder {
    NetworkModel model;

    // A site of the given kind whose listed slots hold switches (address "<site><slot>").
    int site(SiteKind kind, std::initializer_list<int> slots = {1}, float matrixQ = 0)
    {
        const int n = ++model.siteCount;
        Site& s = model.sites[n];
        s = Site{};
        s.kind = kind;
        s.name = std::string(kindNameWord(kind)) + std::to_string(n);
        s.matrixQ = matrixQ;
        // Site 2 with slot 3 gets "23", so an address tells where it belongs.
        for (int slot : slots)
            s.switches[slot].address = std::to_string(n * 10 + slot);
        if (kind == SiteKind::USER || kind == SiteKind::GHOST)
            s.switches[6].address = std::to_string(n * 10 + 6);
        // Slot 3 mirrors slot 1, replacing anything the list put there: as site 5, both hold "51".
        if (isSingleNode(kind))
            s.switches[3] = s.switches[1];
        return n;
    }
    int link(int fromSite, int fromSlot, int toSite, int toSlot, float q)
    {
        const int n = ++model.linkCount;
        Link& l = model.links[n];
        // Clears fields no argument sets, such as digi.
        l = Link{};
        l.fromSite = static_cast<std::int16_t>(fromSite);
        l.fromSlot = static_cast<std::int16_t>(fromSlot);
        l.toSite = static_cast<std::int16_t>(toSite);
        l.toSlot = static_cast<std::int16_t>(toSlot);
        l.q = q;
        return n;
    }
};

}  // namespace kestrel::testmaps
