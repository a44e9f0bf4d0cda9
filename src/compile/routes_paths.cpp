#include "compile/routes_paths.h"

namespace kestrel::routes_detail {

DistanceCache& threadDistanceCache()
{
    static thread_local DistanceCache cache;
    return cache;
}

}  // namespace kestrel::routes_detail
