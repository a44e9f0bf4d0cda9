#pragma once
// The fuzz input read as a map file named "fuzz.map", into one model kept for the whole run
// (a model is too large to build afresh for every input).

#include <cstddef>
#include <cstdint>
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

// The run's model, emptied for the next input by readFuzzedMap.
inline NetworkModel& runModel()
{
    static auto model = std::make_unique<NetworkModel>();
    return *model;
}

}  // namespace kestrel::fuzz
