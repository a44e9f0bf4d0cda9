#pragma once
// Numbers the random tests take from the environment (how many maps, which seed to replay).

#include <cstdlib>

namespace kestrel::testing {

inline long envNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

}  // namespace kestrel::testing
