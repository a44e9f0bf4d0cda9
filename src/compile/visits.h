#pragma once
// The visiting rules of the configuration build: which switches it takes and in which order.
// One unit for the build, the check, the call model and the windows, so all of them agree.

#include <vector>

#include "model/network.h"

namespace kestrel {

// Which switches the build takes, in one place for the build, the check and every other part
// that has to agree with them. The build visits a switch when neither its site nor the switch
// is marked "do not build" and it has an address; it writes the file of a visited switch whose
// address can be a file name (the others are skipped, write nothing and route nothing).
bool buildVisitsSite(const Site& site);
bool buildVisits(const NetworkModel& model, int site, int slot);
bool switchIsBuilt(const NetworkModel& model, int site, int slot);

// The switches the build visits, in order.
struct SwitchRef {
    int site = 0;
    int slot = 0;
    bool operator==(const SwitchRef&) const = default;
};
std::vector<SwitchRef> buildVisitingOrder(const NetworkModel& model);
// The switches whose files the build writes (switchIsBuilt), in visiting order.
std::vector<SwitchRef> builtSwitches(const NetworkModel& model);

}  // namespace kestrel
