#pragma once
// The one in-memory picture of the network: sites with their eight switch slots, the links
// between slots, the four build options and the file's name and changed marker.
//
// Tables are indexed from 1 with fixed capacities; index 0 is never used. Removing an entry
// closes the gap and lowers every stored index above it: the map file and the route tables
// depend on that numbering.
//
// Text values are bytes (Windows-1252) and are never converted in the core, so every value
// round-trips through the map file byte for byte.

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

inline constexpr int kMaxSites = 100;
inline constexpr int kMaxLinks = 500;
inline constexpr int kSlotsPerSite = 8;

enum class SiteKind : std::int16_t {
    SITE = 0,
    USER = 1,
    GHOST = 2,
    MAP = 3,
    TNC = 4,
    DR200 = 5,
};
inline constexpr int kSiteKindCount = 6;

// True for the kinds that carry switches of their own and relay routes.
inline bool isSwitchBearing(SiteKind k)
{
    return k == SiteKind::SITE || k == SiteKind::TNC || k == SiteKind::DR200;
}
inline bool isSingleNode(SiteKind k) { return k == SiteKind::TNC || k == SiteKind::DR200; }

struct SwitchSlot {
    std::string callsign;
    std::string address;   // a slot is occupied when this is not empty
    std::string digiCall;
    std::string frequency;
    std::string l3w;
    std::string timeout;
    std::string maxVC;
    std::string infoFile;
    std::string version;
    std::string coverage;
    std::int16_t flag = 0;  // switch: do not build; user (slot 6): access disallowed
    std::int16_t reserved1 = 0;
    std::int16_t reserved2 = 0;
    std::string reserved3;
    std::string reserved4;
    std::string reserved5;

    bool operator==(const SwitchSlot&) const = default;
};

struct Site {
    std::array<SwitchSlot, 9> switches;  // 0 is the icon's centre and never holds a switch
    std::string dnic;
    std::string name;
    std::string passwordFile;  // MAP: include file for the map
    float matrixQ = 0;
    std::string location;      // MAP: the map's coverage text
    float labelDx = 0;
    float labelDy = 0;
    std::string defaultL3W;
    std::string defaultTimeout;
    std::string defaultMaxVC;     // MAP: other DNICs to route to the map
    std::string defaultInfoFile;  // MAP: include file of DNICs for the map
    std::int16_t primarySlot = 0;
    std::int16_t noBuild = 0;
    SiteKind kind = SiteKind::SITE;
    std::int16_t reserved1 = 0;
    std::string reserved2;
    std::string reserved3;
    std::string reserved4;
    // Icon position (left, top) on the map board, in twips.
    float x = 0;
    float y = 0;

    bool operator==(const Site&) const = default;
};

struct Link {
    std::int16_t fromSite = 0;
    std::int16_t fromSlot = 0;
    std::int16_t toSite = 0;
    std::int16_t toSlot = 0;
    float q = 0;
    std::string digi;  // digipeater callsign; empty = direct

    bool operator==(const Link&) const = default;
};

struct NetworkModel {
    std::array<Site, kMaxSites + 1> sites{};
    std::array<Link, kMaxLinks + 1> links{};
    std::int16_t siteCount = 0;
    std::int16_t linkCount = 0;

    // Build options. For the three limits a value below 0.000001 means "no limit".
    float maxQDifference = 0;
    float maxQChangePercent = 0;
    float maxAlternateQ = 0;
    std::int16_t maxSecondaryRoutes = 1;  // 1..9

    float positionScale = 1;  // applied by the map reader to icon positions (Reduce Map)
    std::string currentFileName = "UNTITLED.MAP";
    std::int16_t mapDirty = 0;

    Site blankSite{};
    Link blankLink{};
};

inline constexpr const char* kUntitledMap = "UNTITLED.MAP";

// Icon sizes by kind, in twips. The slot geometry and the new-site label offsets follow them.
float iconWidth(SiteKind kind);
float iconHeight(SiteKind kind);
inline constexpr float kLabelWidth = 960;
inline constexpr float kLabelHeight = 615;

// The map's name word for new sites of a kind ("SITE", "USER", ...).
const char* kindNameWord(SiteKind kind);

// Switch name of a slot: the site's name followed by the slot's digit (ALPHA, 3 -> "ALPHA3").
std::string switchName(const NetworkModel& model, int site, int slot);

// The text of a site's map label; lines are separated by carriage return plus line feed.
std::string siteLabelText(const NetworkModel& model, int site);

struct AddResult {
    bool ok = false;
    int index = 0;        // the new entry when ok
    std::string message;  // why it was refused otherwise
};

// Appends a site of the given kind with the defaults new sites get, at the given icon position,
// and sets mapDirty. Refused (nothing changes) when the table is full.
AddResult addSite(NetworkModel& model, SiteKind kind, float x = 150, float y = 500);

// Empties the tables' counts and the three limits, and clears mapDirty; maxSecondaryRoutes stays.
// Table entries are not erased: any operation that uses an entry again overwrites it first.
void resetModel(NetworkModel& model);

inline bool siteIndexValid(const NetworkModel& m, int s) { return s >= 1 && s <= m.siteCount; }
inline bool slotIndexValid(int slot) { return slot >= 1 && slot <= kSlotsPerSite; }

}  // namespace kestrel
