// Any bytes handed to the map reader: no crash, no read out of bounds, and a map that was read
// writes out a text that reads back to the same map.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "model/mapfile.h"
#include "model/network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    static auto model = std::make_unique<NetworkModel>();
    resetModel(*model);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    const MapReadResult r = readMapStream(in, *model, "fuzz.map");
    if (!r.ok) {
        if (model->siteCount != 0 || model->linkCount != 0 || r.message.empty())
            std::abort();
        return 0;
    }
    const std::string text = mapFileText(*model);
    static auto again = std::make_unique<NetworkModel>();
    resetModel(*again);
    std::istringstream in2(text, std::ios::binary);
    if (!readMapStream(in2, *again, "fuzz.map").ok || mapFileText(*again) != text)
        std::abort();
    return 0;
}
