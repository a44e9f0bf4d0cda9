#pragma once
// The atlas: neighbouring maps checked against each other.
//
// A region's map reaches a neighbouring region through a map interface (a site of kind MAP):
// its slots hold the switches of the other map that this map's links reach (callsign and
// address), and its DNIC names the other map's DNIC. The check finds where the two sides
// disagree.
//
// Contract:
//  - Reads the models given (never changes them); the caller owns them and keeps them alive
//    while the report is used only through its own copies of names (the report holds no
//    pointer into a model).
//  - A real switch is a slot the build writes a file for (switchIsBuilt) on a site of kind
//    SITE, TNC or DR200. An interface slot is a slot with an address of a MAP site.
//  - For every interface slot I:k of map A, with address a:
//      the real switch F with address a is looked for in the other maps (exact bytes; among
//      several, one whose site has I's DNIC, else the first in map and visiting order);
//      none, while some other map has sites (not interfaces) of I's DNIC: atlas-switch-missing;
//      none, and no other map has that DNIC: the slot is not checked (the neighbour was not
//      given), which is no finding;
//      F's callsign other than the slot's: atlas-callsign-differs;
//      F's site's DNIC other than I's: atlas-dnic-differs (a warning);
//      for every link L of A between a real switch S and I:k, map B (F's) must have a link L'
//      between F and a slot with S's address of one of B's MAP sites: atlas-link-not-mirrored;
//      L' found but its Q factor (compared as the map file writes it) or its digi differ:
//      atlas-q-differs, atlas-digi-differs (a warning). A pair of links is compared once,
//      from the side of the map given first. Where B has several such links, one that agrees
//      wins, else one with the same Q factor, else the first.
//  - Two real switches of different maps whose addresses name the same .CNF file as the build
//    compares names (ASCII letters folded): atlas-address-clash, each other map's first such
//    switch against the first map's. Repeats inside one map are the map check's.
//  - DNICs are compared as the build compares them: by the value of their leading digits; a
//    DNIC without leading digits matches none.
//  - Findings come out by map, then by interface site and slot in index order, then the
//    address clashes in the order of their later switches. Text is bytes (Windows-1252).
//  - Nothing throws but std::bad_alloc.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compile/findingcodes.h"
#include "compile/mapcheck.h"
#include "model/network.h"

namespace kestrel {

// Maps checked at once at most: each is a whole model in memory.
inline constexpr std::size_t kMaxAtlasMaps = 1000;

struct AtlasMap {
    std::string file;                    // as given; names the map in findings
    const NetworkModel* model = nullptr;  // not owned
};

// One slot of one map, named as findings name it.
struct AtlasSlot {
    int site = 0;            // 0: none
    int slot = 0;
    std::string siteName;
    std::string switchName;  // site name and slot digit
    std::string address;
    std::string callsign;

    bool operator==(const AtlasSlot&) const = default;
};

// What a finding names on one side: the map, its interface slot, its real switch, its link.
struct AtlasSide {
    int map = -1;              // index into the maps given; -1: no map
    AtlasSlot interfaceSlot;   // site 0: none
    AtlasSlot realSwitch;      // site 0: none
    int link = 0;              // 0: none

    bool operator==(const AtlasSide&) const = default;
};

struct AtlasFinding {
    CheckSeverity severity = CheckSeverity::Error;
    std::string code;     // "atlas-switch-missing", ...
    AtlasSide here;       // the side the finding was met from
    AtlasSide there;      // the neighbour's side
    std::string message;  // one line, without the places (which the sides give)

    bool operator==(const AtlasFinding&) const = default;
};

// The codes, for scripts that act on them; each has its row in the one table of finding codes.
//  errors:   atlas-switch-missing, atlas-callsign-differs, atlas-link-not-mirrored,
//            atlas-q-differs, atlas-address-clash
//  warnings: atlas-dnic-differs, atlas-digi-differs
inline constexpr const char* kAtlasSwitchMissing = FindingCode("atlas-switch-missing").text;
inline constexpr const char* kAtlasCallsignDiffers = FindingCode("atlas-callsign-differs").text;
inline constexpr const char* kAtlasDnicDiffers = FindingCode("atlas-dnic-differs").text;
inline constexpr const char* kAtlasLinkNotMirrored = FindingCode("atlas-link-not-mirrored").text;
inline constexpr const char* kAtlasQDiffers = FindingCode("atlas-q-differs").text;
inline constexpr const char* kAtlasDigiDiffers = FindingCode("atlas-digi-differs").text;
inline constexpr const char* kAtlasAddressClash = FindingCode("atlas-address-clash").text;

// How an interface slot came out of the check.
enum class AtlasSlotState {
    Matched,     // its switch was found and nothing about it is wrong
    Warning,     // the worst finding naming it is a warning
    Error,       // some finding naming it is an error
    NotChecked,  // its neighbour map was not given
};

struct AtlasSlotResult {
    int map = 0;
    AtlasSlot interfaceSlot;
    std::string dnic;  // the interface's DNIC as the map holds it
    AtlasSlotState state = AtlasSlotState::Matched;
};

struct AtlasReport {
    std::vector<AtlasFinding> findings;
    // Every interface slot of every map, by map, site and slot.
    std::vector<AtlasSlotResult> interfaceSlots;
    int maps = 0;
    int interfaces = 0;       // MAP sites
    int slotsChecked = 0;     // interface slots whose neighbour was given
    int slotsNotChecked = 0;  // those whose neighbour was not
    int errors() const;
    int warnings() const;
};

AtlasReport checkAtlas(const std::vector<AtlasMap>& maps);

// Where two of the files given are one file (the same device and inode: the same path again,
// another path to it, a symbolic or a hard link): their positions, the earlier first. Nothing
// when all differ; a name that cannot be looked at (none given, no such file) is passed over.
std::optional<std::pair<std::size_t, std::size_t>> repeatedFile(
    const std::vector<std::string>& files);

// What the command line and the window show, as bytes of the maps (Windows-1252):
// "switch ALPHA1 (site 1, address 11), interface slot TOB2 (site 2, address 21), link 3"
std::string atlasPlacesText(const AtlasSide& side);
// "a.map: switch ALPHA1 (site 1, address 11), interface slot TOB2 (site 2, address 21), link 3"
std::string atlasSideText(const AtlasSide& side, const std::vector<AtlasMap>& maps);
// "error: SIDE; SIDE: MESSAGE [CODE]"
std::string atlasFindingText(const AtlasFinding& f, const std::vector<AtlasMap>& maps);
// "not checked: a.map: interface slot TOC1 (site 3, address 31): no map given has sites of
// DNIC '3103'"
std::string atlasNotCheckedText(const AtlasSlotResult& s, const std::vector<AtlasMap>& maps);
// "3 maps, 5 interfaces, 12 interface slots checked, 2 not checked, 1 finding (1 error,
// 0 warnings)"
std::string atlasSummaryText(const AtlasReport& r);

}  // namespace kestrel
