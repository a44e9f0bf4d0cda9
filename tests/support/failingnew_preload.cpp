// The failing allocator as a library for LD_PRELOAD, armed from the environment, so a test can
// fail one allocation of a whole program it starts:
//   KESTREL_FAIL_ALLOCATION=K    allocation K (0 the first) of the program's main thread fails
//   KESTREL_ALLOCATIONS_FILE=F   with no K, F receives the number of allocations at exit

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "support/failingnew.h"

namespace {

__attribute__((constructor)) void armFromTheEnvironment()
{
    const char* k = std::getenv("KESTREL_FAIL_ALLOCATION");
    kestrel::testing::failAfter(k ? std::strtol(k, nullptr, 10) : LONG_MAX);
}

__attribute__((destructor)) void reportAllocations()
{
    const char* file = std::getenv("KESTREL_ALLOCATIONS_FILE");
    if (!file || std::getenv("KESTREL_FAIL_ALLOCATION"))
        return;
    if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%ld\n", kestrel::testing::allocationsSinceArmedForNone());
        std::fclose(f);
    }
}

}  // namespace
