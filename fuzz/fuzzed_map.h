#pragma once
// The fuzz input as a network, in one of two ways: read as map text (named "fuzz.map"), or
// built from a recipe of bytes. Map text reaches the reader; a recipe reaches what drawn maps
// rarely hold: links to empty slots or within one site, Q factors that are negative, negative
// zero, subnormal, huge or equal to within the route search's tolerance, odd route limits,
// missing and odd information-text names, empty callsigns and DNICs.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "model/mapfile.h"
#include "model/network.h"

namespace kestrel::fuzz {

inline MapReadResult readFuzzedMap(const std::uint8_t* data, std::size_t size, NetworkModel& model)
{
    resetModel(model);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    return readMapStream(in, model, "fuzz.map");
}

// The run's model, emptied for the next input (a model is too large to build for every input).
inline NetworkModel& runModel()
{
    static auto model = std::make_unique<NetworkModel>();
    return *model;
}

// Takes the recipe byte by byte; zeros once it is used up.
class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    int below(int n) { return byte() % n; }

    // Mostly values from a table of the cases that matter, sometimes any 32 bits (not NaN,
    // which the map reader never yields).
    float q()
    {
        static const float table[] = {1.0f,     2.0f,     0.5f,   0.1f,    0.2f,    0.3f,
                                      1.0001f,  0.9999f,  0.0f,   -0.0f,   -1.0f,   0.00005f,
                                      1e-40f,   1e30f,    3e38f,  10.0f,   100.0f,  7.25f,
                                      1.00005f, 0.00001f, 1e7f,   0.0001f, 2.0001f, 4.0f};
        const int pick = byte();
        if (pick < 240)
            return table[pick % std::size(table)];
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits = bits << 8 | static_cast<std::uint32_t>(byte());
        const float f = std::bit_cast<float>(bits);
        return f == f ? f : 1.0f;
    }

    // One of a few texts, the empty one among them.
    const char* pick(std::initializer_list<const char*> texts)
    {
        return texts.begin()[below(static_cast<int>(texts.size()))];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A network of 2 to 12 sites and up to 30 links from the recipe.
inline void makeNetwork(Recipe& r, NetworkModel& m)
{
    resetModel(m);
    const int sites = 2 + r.below(11);
    for (int i = 1; i <= sites; ++i) {
        addSite(m, static_cast<SiteKind>(r.below(kSiteKindCount)));
        Site& s = m.sites[i];
        s.matrixQ = r.below(3) == 0 ? r.q() : 0.0f;
        if (r.below(4) == 0)
            s.dnic = r.pick({"", "3101", "31", "ABCD"});
        if (r.below(4) == 0)
            s.defaultInfoFile = r.pick({"", "default.txt", "MISSING.TXT", "INFO/VALLEY.TXT"});
        const int used = r.byte();  // one bit a slot: occupied
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (!(used >> (j - 1) & 1))
                continue;
            SwitchSlot& sw = s.switches[j];
            sw.address = "3100" + std::to_string(i * 10 + j);
            sw.callsign = r.pick({"GB7AA", "", "G4XYZ-1"});
            if (r.below(4) == 0)
                sw.infoFile = r.pick({"ALPHA.TXT", "", "NOPE.TXT", "hub.txt"});
            sw.flag = static_cast<std::int16_t>(r.below(5) == 0);
        }
        if (s.kind == SiteKind::GHOST || s.kind == SiteKind::USER) {
            s.switches[6].address = "3100" + std::to_string(i * 10 + 6);
            s.switches[6].callsign = r.pick({"M0ABC", ""});
        }
    }
    const int links = r.below(31);
    for (int l = 1; l <= links; ++l) {
        Link& k = m.links[l];
        k.fromSite = static_cast<std::int16_t>(1 + r.below(sites));
        k.fromSlot = static_cast<std::int16_t>(1 + r.below(kSlotsPerSite));
        k.toSite = static_cast<std::int16_t>(1 + r.below(sites));
        k.toSlot = static_cast<std::int16_t>(1 + r.below(kSlotsPerSite));
        k.q = r.q();
        if (r.below(4) == 0)
            k.digi = "GB3DG";
        m.linkCount = static_cast<std::int16_t>(l);
    }
    const int limits = r.byte();
    m.maxQDifference = limits & 1 ? r.q() : 0.0f;
    m.maxAlternateQ = limits & 2 ? r.q() : 0.0f;
    m.maxQChangePercent = limits & 4 ? r.q() * 10 : 0.0f;
    m.maxSecondaryRoutes = static_cast<std::int16_t>(r.below(12) - 1);
    if (m.maxSecondaryRoutes == 0)
        m.maxSecondaryRoutes = 1;  // as the map reader has it
}

// An input starting with this byte is a recipe; any other is map text.
inline constexpr std::uint8_t kRecipeMark = 0xFF;

// The input as a network: false for map text the reader refuses.
inline bool fuzzedNetwork(const std::uint8_t* data, std::size_t size, NetworkModel& model)
{
    if (size > 0 && data[0] == kRecipeMark) {
        Recipe recipe(data + 1, size - 1);
        makeNetwork(recipe, model);
        return true;
    }
    return readFuzzedMap(data, size, model).ok;
}

}  // namespace kestrel::fuzz
