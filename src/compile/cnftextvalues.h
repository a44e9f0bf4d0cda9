#pragma once
// The map texts that configuration files carry. No such value may hold a control character: a
// line break would split a command, and the switches read no others.

#include <string>
#include <string_view>
#include <vector>

#include "model/network.h"

namespace kestrel {

struct CnfTextValue {
    int site = 0;  // the site holding it, or 0 for a link's
    int slot = 0;  // 1..8 for a switch's value, 0 for the site's own
    int link = 0;  // the link holding it, or 0
    const char* field = "";  // "callsign", "location", ...
    const std::string* value = nullptr;
};
// The values of one site (slot 0) or of one of its slots.
std::vector<CnfTextValue> cnfTextValuesOf(const NetworkModel& model, int site, int slot);
// Every such value of the map: each site's, each slot's, each link's digi.
std::vector<CnfTextValue> cnfTextValues(const NetworkModel& model);
// A byte below 0x20, or 0x7F.
bool holdsControlCharacter(std::string_view text);
// "the location of site 3 (NAME)", "the digi of link 5".
std::string textValueName(const NetworkModel& model, const CnfTextValue& value);

}  // namespace kestrel
