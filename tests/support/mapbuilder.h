#pragma once
// The one builder of maps in code for the tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "model/network.h"
#include "support/links.h"

namespace kestrel::testing {

// Builds a model. The model lives on the heap: it is far too big for a test's stack.
class MapBuilder {
public:
    MapBuilder() : m_(std::make_unique<NetworkModel>()) {}
    MapBuilder(const MapBuilder& other) : m_(std::make_unique<NetworkModel>(*other.m_)) {}
    MapBuilder& operator=(const MapBuilder& other)
    {
        m_ = std::make_unique<NetworkModel>(*other.m_);
        return *this;
    }
    MapBuilder(MapBuilder&&) = default;
    MapBuilder& operator=(MapBuilder&&) = default;

    // A site with the defaults new sites get, named and in a DNIC.
    int site(SiteKind kind, const std::string& name, const std::string& dnic = "3100")
    {
        const AddResult r = addSite(*m_, kind);
        EXPECT_TRUE(r.ok) << r.message;
        Site& s = m_->sites[r.index];
        s.name = name;
        s.dnic = dnic;
        return r.index;
    }
    // A bare site named by its kind and index whose listed slots hold switches with address
    // "<site><slot>" (users and ghosts at slot 6; a single node copies slot 1 to slot 3): all
    // the route search needs, nothing more.
    int numberedSite(SiteKind kind, std::initializer_list<int> slots = {1}, float matrixQ = 0)
    {
        const int n = ++m_->siteCount;
        Site& s = m_->sites[n];
        s = Site{};
        s.kind = kind;
        s.name = std::string(kindNameWord(kind)) + std::to_string(n);
        s.matrixQ = matrixQ;
        for (int slot : slots)
            s.switches[slot].address = std::to_string(n * 10 + slot);
        if (kind == SiteKind::USER || kind == SiteKind::GHOST)
            s.switches[6].address = std::to_string(n * 10 + 6);
        if (isSingleNode(kind))
            s.switches[3] = s.switches[1];
        return n;
    }
    // A switch whose callsign is also its digi call, so only the messages a case is about arise.
    SwitchSlot& slot(int site, int slot, const std::string& callsign, const std::string& address)
    {
        SwitchSlot& s = m_->sites[site].switches[slot];
        s.callsign = callsign;
        s.address = address;
        s.digiCall = callsign;
        return s;
    }
    int link(int fromSite, int fromSlot, int toSite, int toSlot, float q,
             const std::string& digi = "")
    {
        return appendLink(*m_, fromSite, fromSlot, toSite, toSlot, q, digi);
    }
    Site& operator[](int site) { return m_->sites[site]; }
    NetworkModel& model() { return *m_; }
    const NetworkModel& model() const { return *m_; }
    std::unique_ptr<NetworkModel> take() { return std::move(m_); }

private:
    std::unique_ptr<NetworkModel> m_;
};

// A ring of `sites` sites (S1, S2, ...) with two switches each (310011, 310012, 310021, ...),
// linked by their first switches with Q factors 2, 3, ... and 1 to close it: every table has
// a way round either side.
inline MapBuilder switchRing(int sites)
{
    MapBuilder b;
    int first = 0, prev = 0;
    for (int k = 1; k <= sites; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        b.slot(s, 1, "Q" + std::to_string(k) + "A", std::to_string(310000 + 10 * k + 1));
        b.slot(s, 2, "Q" + std::to_string(k) + "B", std::to_string(310000 + 10 * k + 2));
        if (prev)
            b.link(prev, 1, s, 1, static_cast<float>(k));
        else
            first = s;
        prev = s;
    }
    b.link(prev, 1, first, 1, 1);
    return b;
}

}  // namespace kestrel::testing
