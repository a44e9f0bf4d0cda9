#pragma once
// The free-text values of a site and of a switch slot, with the names messages give them. One
// table serves the map writer (every value is a line of the file and must not hold a line break)
// and the build (the values a .CNF carries must not hold a control character), so a field added
// to the model is checked by both or by neither.

#include <string>

#include "model/network.h"

namespace kestrel {

// Whether a value is written into the .CNF files.
enum class CnfUse {
    Never,      // kept in the map only (file names read by the build, reserved lines, version)
    Always,
    MapKindOnly  // written into neighbours' route sections for an interface to another map
};

struct SiteTextField {
    const char* name;
    std::string Site::*value;
    CnfUse cnf;
};

struct SlotTextField {
    const char* name;
    std::string SwitchSlot::*value;
    CnfUse cnf;
};

// In the order messages report them.
inline constexpr SiteTextField kSiteTextFields[] = {
    {"name", &Site::name, CnfUse::Always},
    {"DNIC", &Site::dnic, CnfUse::Always},
    {"location", &Site::location, CnfUse::Always},
    {"password file", &Site::passwordFile, CnfUse::Always},
    {"default L3W", &Site::defaultL3W, CnfUse::Always},
    {"default timeout", &Site::defaultTimeout, CnfUse::Always},
    {"default max VC", &Site::defaultMaxVC, CnfUse::Always},
    {"default info text file name", &Site::defaultInfoFile, CnfUse::MapKindOnly},
    {"reserved line", &Site::reserved2, CnfUse::Never},
    {"reserved line", &Site::reserved3, CnfUse::Never},
    {"reserved line", &Site::reserved4, CnfUse::Never},
};

inline constexpr SlotTextField kSlotTextFields[] = {
    {"callsign", &SwitchSlot::callsign, CnfUse::Always},
    {"address", &SwitchSlot::address, CnfUse::Always},
    {"digi call", &SwitchSlot::digiCall, CnfUse::Always},
    {"frequency", &SwitchSlot::frequency, CnfUse::Always},
    {"L3W", &SwitchSlot::l3w, CnfUse::Always},
    {"timeout", &SwitchSlot::timeout, CnfUse::Always},
    {"max VC", &SwitchSlot::maxVC, CnfUse::Always},
    {"coverage", &SwitchSlot::coverage, CnfUse::Always},
    {"info text file name", &SwitchSlot::infoFile, CnfUse::Never},
    {"version", &SwitchSlot::version, CnfUse::Never},
    {"reserved line", &SwitchSlot::reserved3, CnfUse::Never},
    {"reserved line", &SwitchSlot::reserved4, CnfUse::Never},
    {"reserved line", &SwitchSlot::reserved5, CnfUse::Never},
};

}  // namespace kestrel
