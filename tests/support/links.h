#pragma once
// Appends a link to a model built in code, past the last one, as the map reader would have it.

#include <cstdint>
#include <string>

#include "model/network.h"

namespace kestrel::testing {

// The new link's index. The caller keeps within the map's link capacity.
inline int appendLink(NetworkModel& m, int fromSite, int fromSlot, int toSite, int toSlot,
                      float q, const std::string& digi = "")
{
    const int l = ++m.linkCount;
    m.links[l] = Link{static_cast<std::int16_t>(fromSite), static_cast<std::int16_t>(fromSlot),
                      static_cast<std::int16_t>(toSite), static_cast<std::int16_t>(toSlot), q,
                      digi};
    return l;
}

}  // namespace kestrel::testing
