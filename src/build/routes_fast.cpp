/*
 * Neither function looks at the network: the search returns false with the result untouched, the
 * measure 0.
 */
#include "build/routes_detail.h"

namespace kestrel::routes_detail {

bool computeRoutesFast(const NetworkModel&, int, int, const std::vector<int>&, RouteHost*,
                       RouteResult&)
{
    return false;
}

double shortestPathsPerSeed(const NetworkModel&, int, int) { return 0; }

}  // namespace kestrel::routes_detail
