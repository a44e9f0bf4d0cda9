#pragma once
// Link figures for the export writers' tests, without measuring anything (the model's tests do
// not link the geodesics).

#include "model/linkfigures.h"

namespace kestrel::testing {

// Figures for the writers without measuring anything: link 1 fully known, link 2 a length at
// one point (no bearings, no loss), the rest unknown.
inline LinkFigures madeUpFigures(const NetworkModel&, int link)
{
    LinkFigures f;
    if (link == 1) {
        f.lengthKm = 12.0516;
        f.bearing = 359.996;  // rounds to north, written as 0
        f.bearingBack = 179.996;
        f.pathLossDb = 97.3;
    } else if (link == 2) {
        f.lengthKm = 0;
    }
    return f;
}

}  // namespace kestrel::testing
