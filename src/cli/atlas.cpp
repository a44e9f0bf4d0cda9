// kestrel-netman-cli atlas: neighbouring maps checked against each other.

#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/jsonformat.h"
#include "cli/report.h"
#include "compile/atlas.h"
#include "model/codepage.h"
#include "model/mapfile.h"

namespace kestrel {

namespace {

// Site 0 stands for no slot and becomes a JSON null, so a reader can tell an absent slot from one
// with empty fields.
std::string jsonSlot(const AtlasSlot& s)
{
    if (s.site == 0)
        return "null";
    return "{\"site\": " + std::to_string(s.site) + ", \"siteName\": " + jsonString(s.siteName) +
           ", \"slot\": " + std::to_string(s.slot) + ", \"name\": " + jsonString(s.switchName) +
           ", \"address\": " + jsonString(s.address) + ", \"callsign\": " +
           jsonString(s.callsign) + "}";
}

// Writes one end of a finding. Each of its four parts may be null on its own: a map index outside
// maps, a slot without a site, or link 0.
std::string jsonSide(const AtlasSide& side, const std::vector<AtlasMap>& maps)
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    const bool known = side.map >= 0 && static_cast<std::size_t>(side.map) < maps.size();
    return "{\"map\": " +
           (known ? jsonPathString(maps[static_cast<std::size_t>(side.map)].file) : "null") +
           ", \"interface\": " + jsonSlot(side.interfaceSlot) +
           ", \"switch\": " + jsonSlot(side.realSwitch) +
           ", \"link\": " + (side.link == 0 ? "null" : std::to_string(side.link)) + "}";
}

// Prints the findings first, then a line for each interface slot that could not be checked, and
// the summary last. Every line but the summary goes through terminalMessage, because it carries
// text from the maps.
void writeAtlasText(std::ostream& out, const std::vector<AtlasMap>& maps, const AtlasReport& r)
{
    // The lines name the map files (as the system gave them) beside the maps' own text.
    std::vector<std::string> files;
    for (const AtlasMap& m : maps)
        files.push_back(m.file);
    for (const AtlasFinding& f : r.findings)
        out << terminalMessage(atlasFindingText(f, maps), files) << "\n";
    for (const AtlasSlotResult& s : r.interfaceSlots)
        if (s.state == AtlasSlotState::NotChecked)
            out << terminalMessage(atlasNotCheckedText(s, maps), files) << "\n";
    out << atlasSummaryText(r) << "\n";
}

// Writes the report by hand as one object. Map text goes through jsonString and file names through
// jsonPathString; numbers are written bare. Keys have a fixed order.
void writeAtlasJson(std::ostream& out, const std::vector<AtlasMap>& maps, const AtlasReport& r)
{
    out << "{\n"
        << "  \"format\": " << jsonString(kAtlasJsonFormat) << ",\n"
        << "  \"maps\": [";
    // sep goes before each element: a newline for the first, a comma and newline from then on, so
    // no comma trails the last one.
    const char* sep = "\n";
    for (const AtlasMap& m : maps) {
        out << sep << "    {\"file\": " << jsonPathString(m.file) << ", \"sites\": "
            << m.model->siteCount << ", \"links\": " << m.model->linkCount << "}";
        sep = ",\n";
    }
    // The bracket closes on its own line without an empty case, as cmdAtlas never gets here with
    // fewer than two maps.
    out << "\n  ],\n"
        << "  \"interfaces\": " << r.interfaces << ",\n"
        << "  \"slotsChecked\": " << r.slotsChecked << ",\n"
        << "  \"slotsNotChecked\": " << r.slotsNotChecked << ",\n"
        << "  \"errors\": " << r.errors() << ",\n"
        << "  \"warnings\": " << r.warnings() << ",\n"
        << "  \"findings\": [";
    sep = "\n";
    for (const AtlasFinding& f : r.findings) {
        out << sep << "    {\"severity\": " << jsonString(severityName(f.severity))
            << ", \"code\": " << jsonString(f.code) << ", \"message\": " << jsonString(f.message)
            << ",\n     \"here\": " << jsonSide(f.here, maps)
            << ",\n     \"there\": " << jsonSide(f.there, maps) << "}";
        sep = ",\n";
    }
    // With no findings the bracket closes at once, giving "[]"; otherwise it goes on a line of its
    // own.
    out << (r.findings.empty() ? "],\n" : "\n  ],\n") << "  \"notChecked\": [";
    sep = "\n";
    // interfaceSlots also holds slots in other states, so its being non-empty does not tell
    // whether anything was written; any records that for the closing bracket.
    bool any = false;
    for (const AtlasSlotResult& s : r.interfaceSlots) {
        if (s.state != AtlasSlotState::NotChecked)
            continue;
        out << sep << "    {\"map\": " << jsonPathString(maps[static_cast<std::size_t>(s.map)].file)
            << ", \"interface\": " << jsonSlot(s.interfaceSlot)
            << ", \"dnic\": " << jsonString(s.dnic) << "}";
        sep = ",\n";
        any = true;
    }
    out << (any ? "\n  ]\n" : "]\n") << "}\n";
}

}  // namespace

// Settles all usage questions before reading a map, then reads every map before checking, since
// checkAtlas needs them together. Nothing reaches out until the check is done, so a failed read
// leaves no partial report there.
int cmdAtlas(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() < 2)
        return usage(err, "atlas takes two or more map files", call);
    if (p.positional.size() > kMaxAtlasMaps)
        return usage(err, "atlas takes at most " + std::to_string(kMaxAtlasMaps) + " map files",
                     call);
    bool json = false;
    // Without --format the report is text. Any word but the two known ones is a usage error, found
    // before any file is opened.
    if (auto o = p.options.find("--format"); o != p.options.end()) {
        if (o->second != "text" && o->second != "json")
            return usage(err, "--format takes text or json, not '" + o->second + "'", call);
        json = o->second == "json";
    }

    // The same file twice would check a map against itself: every address a clash, every
    // interface matched by its own side.
    if (const auto twice = repeatedFile(p.positional))
        return usage(err,
                     "'" + p.positional[twice->second] + "' is the same map file as '" +
                         p.positional[twice->first] + "'; give each map once",
                     call);
    // models owns the networks, while maps holds plain pointers into them, so models must live
    // until the report has been written.
    std::vector<std::unique_ptr<NetworkModel>> models;
    std::vector<AtlasMap> maps;
    for (const std::string& path : p.positional) {
        auto model = std::make_unique<NetworkModel>();
        const MapReadResult r = readMapFile(path, *model);
        // The first unreadable map ends the command, and the maps after it are not tried.
        if (!r.ok) {
            err << terminalMessage(r.message, {path}) << "\n";
            return kExitUnreadableMap;
        }
        // The pointer is taken before the move below empties model. It stays valid afterwards,
        // because moving a unique_ptr, or growing the vector, does not move the network itself.
        maps.push_back({path, model.get()});
        models.push_back(std::move(model));
    }

    const AtlasReport report = checkAtlas(maps);
    if (json)
        writeAtlasJson(out, maps, report);
    else
        writeAtlasText(out, maps, report);
    // Warnings and unchecked slots alone still give kExitOk; only errors make the command fail.
    return report.errors() > 0 ? kExitFailed : kExitOk;
}

}  // namespace kestrel
