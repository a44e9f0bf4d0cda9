/*
 * Turns a network model into a JSON document and back. Tables pair each JSON key with a member
 * pointer, and the writer and the reader both walk them, so one entry serves both directions.
 * Writing goes from networkDocumentText through writeNetworkDocument to the put functions. Reading
 * parses the text first, then readDocument checks and stores options, sites and links in that
 * order, straight into the caller's model. readNetworkDocument keeps the old contents aside
 * meanwhile and puts them back when a JsonFault is thrown.
 */
#include "model/networkdoc.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <variant>
#include <vector>

#include "model/codepage.h"
#include "model/invariants.h"
#include "model/jsonread.h"
#include "model/linkfigures.h"
#include "model/mapfile.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

// A field of a record as the document names it. The tables are in the map file's order.
template <class Record>
struct DocField {
    const char* key;
    // The type of the member pointer picks the conversion: putValue and readFields visit the
    // variant and branch on text, single, integer or kind.
    std::variant<std::string Record::*, float Record::*, std::int16_t Record::*,
                 SiteKind Record::*>
        member;
    // Null means both forms use the same key; keyIn makes the choice.
    const char* formerKey = nullptr;  // its name in kestrel-network/1, where that differs
};

// Holds every field of Site except switches, which is written and read separately. A field added
// to Site but not here would be lost on the way through the document.
const DocField<Site> kSiteFields[] = {
    {"name", &Site::name},
    {"dnic", &Site::dnic},
    {"passwordFile", &Site::passwordFile},
    {"location", &Site::location},
    {"x", &Site::x},
    {"y", &Site::y},
    {"labelDx", &Site::labelDx},
    {"labelDy", &Site::labelDy},
    {"defaultL3W", &Site::defaultL3W},
    {"defaultTimeout", &Site::defaultTimeout},
    {"defaultMaxVC", &Site::defaultMaxVC},
    {"defaultInfoFile", &Site::defaultInfoFile},
    {"primarySlot", &Site::primarySlot},
    {"noBuild", &Site::noBuild},
    {"matrixQ", &Site::matrixQ},
    {"kind", &Site::kind},
    {"reserved1", &Site::reserved1},
    // The site's place (model/place): the one reserved field with a use, named for it.
    {"place", &Site::reserved2, "reserved2"},
    {"reserved3", &Site::reserved3},
    {"reserved4", &Site::reserved4},
};

const DocField<SwitchSlot> kSlotFields[] = {
    {"callsign", &SwitchSlot::callsign},
    {"address", &SwitchSlot::address},
    {"digiCall", &SwitchSlot::digiCall},
    {"frequency", &SwitchSlot::frequency},
    {"l3w", &SwitchSlot::l3w},
    {"timeout", &SwitchSlot::timeout},
    {"maxVC", &SwitchSlot::maxVC},
    {"infoFile", &SwitchSlot::infoFile},
    {"version", &SwitchSlot::version},
    {"coverage", &SwitchSlot::coverage},
    {"flag", &SwitchSlot::flag},
    {"reserved1", &SwitchSlot::reserved1},
    {"reserved2", &SwitchSlot::reserved2},
    {"reserved3", &SwitchSlot::reserved3},
    {"reserved4", &SwitchSlot::reserved4},
    {"reserved5", &SwitchSlot::reserved5},
};

// These members lie in NetworkModel itself, so the model is passed as the record when the options
// are written or read.
const DocField<NetworkModel> kOptionFields[] = {
    {"maxQDifference", &NetworkModel::maxQDifference},
    {"maxQChangePercent", &NetworkModel::maxQChangePercent},
    {"maxAlternateQ", &NetworkModel::maxAlternateQ},
    {"maxSecondaryRoutes", &NetworkModel::maxSecondaryRoutes},
};

// Link ends and Q: the link record's numbers, which the document groups by end.
const char* const kLinkKeys[] = {"from", "to", "q", "digi"};
const char* const kEndKeys[] = {"site", "slot"};
const char* const kSiteOptionalKeys[] = {"number"};
// The writer puts the entry's own number in these optional keys for people to read. The reader
// takes a document without them, but a number that is there must fit (checkPlace).
const char* const kSlotOptionalKeys[] = {"slot"};

// The link figures a document may carry (the current form only). They are derived from the
// sites' places and frequencies, so the reader takes them as numbers and leaves them: the map
// holds no field for them, and a tool that rounds or drops them changes nothing.
constexpr auto kFigureKeys = [] {
    // Built at compile time from the table the writer uses, so a figure added there is accepted by
    // the reader as well.
    std::array<const char*, std::size(kLinkFigureFields)> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = kLinkFigureFields[k].key;
    return keys;
}();

// The order must follow the values of SiteKind: the writer uses the kind as an index here, and the
// reader casts the index back to a kind.
constexpr const char* kKindNames[kSiteKindCount] = {"SITE", "USER", "GHOST", "MAP", "TNC",
                                                    "DR200"};

// ---------------------------------------------------------------------------------------------
// Writing

// UTF-8 through the code page; control characters (C1 included) escaped, so that the
// document is safe on a terminal and in any editor.
void putString(std::ostream& out, const std::string& bytes)
{
    static const char* const hex = "0123456789abcdef";
    std::string s = "\"";
    for (const char ch : bytes) {
        // The cast to unsigned char matters: where char is signed, a byte from 0x80 up would
        // otherwise arrive as a negative number.
        const char16_t u = windows1252CodePoint(static_cast<unsigned char>(ch));
        switch (u) {
        case '"': s += "\\\""; continue;
        case '\\': s += "\\\\"; continue;
        case '\t': s += "\\t"; continue;
        case '\n': s += "\\n"; continue;
        case '\r': s += "\\r"; continue;
        default: break;
        }
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            s += "\\u00";
            s += hex[u >> 4];
            s += hex[u & 0xF];
        } else {
            appendUtf8(s, u);
        }
    }
    out << s << '"';
}

// Compares bits because == takes 0 and -0 as equal, and the document has to keep them apart.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value as the map reader takes a number: decimal text to double, then to single.
bool readsBackAs(const std::string& text, float value)
{
    // Going through double is deliberate: rounding twice can end on a neighbouring single, so
    // parsing straight to float would not prove what the map reader gets.
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    return r.ec == std::errc() && sameBits(static_cast<float>(d), value);
}

template <class Record>
void putValue(std::ostream& out, const Record& r, const DocField<Record>& f)
{
    // The lambda is compiled once for each pointer type in the variant, and if constexpr keeps
    // only the branch that fits the type. The last branch is therefore SiteKind alone.
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(r.*member)>;
            if constexpr (std::is_same_v<T, std::string>)
                putString(out, r.*member);
            else if constexpr (std::is_same_v<T, float>)
                out << jsonSingle(r.*member);
            else if constexpr (std::is_same_v<T, std::int16_t>)
                out << r.*member;
            else
                out << '"' << kKindNames[static_cast<int>(r.*member)] << '"';
        },
        f.member);
}

// The fields of a record, one a line, each ending with a comma but the last when `last`.
template <class Record, std::size_t N>
void putFields(std::ostream& out, const Record& r, const DocField<Record> (&fields)[N],
               const char* indent, bool last)
{
    for (std::size_t k = 0; k < N; ++k) {
        out << indent << '"' << fields[k].key << "\": ";
        putValue(out, r, fields[k]);
        // JSON allows no comma after the last member. Site fields are written with last false
        // because the switches list follows them; options and slots end their object, so they pass
        // true.
        out << (k + 1 < N || !last ? ",\n" : "\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

// The documents the reader takes: the current form, and the first, which named the site's place
// `reserved2` and carried no link figures.
enum class DocVersion { First = 1, Current = 2 };

template <class Record>
const char* keyIn(const DocField<Record>& f, DocVersion version)
{
    // Only the site's place has a former key: it is looked up as reserved2 in a document of the
    // first form and as place in the current one.
    return version == DocVersion::First && f.formerKey ? f.formerKey : f.key;
}

// Fills one record from one JSON object, field by field in table order. Callers first run
// checkObject with the keys of the same table and version, so that a missing key is reported there
// before at() looks it up. Fields ahead of a faulty one are already stored when the fault is
// thrown.
template <class Record, std::size_t N>
void readFields(const Json& v, const std::string& path, Record& r,
                const DocField<Record> (&fields)[N], DocVersion version)
{
    for (const DocField<Record>& f : fields) {
        const std::string at = keyPath(path, keyIn(f, version));
        const Json& value = v.at(keyIn(f, version));
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(r.*member)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    r.*member = readText(value, at);
                } else if constexpr (std::is_same_v<T, float>) {
                    r.*member = readSingle(value, at);
                } else if constexpr (std::is_same_v<T, std::int16_t>) {
                    r.*member = readInteger(value, at);
                } else {
                    std::string names;
                    for (int k = 0; k < kSiteKindCount; ++k) {
                        if (value.is_string() && value.get_ref<const std::string&>() ==
                                                     kKindNames[k]) {
                            r.*member = static_cast<SiteKind>(k);
                            // Leaves the lambda only, so the loop goes on with the next field.
                            // Without a match the loop runs to its end, and names then lists all
                            // the kinds for the message.
                            return;
                        }
                        names += std::string(k == 0 ? "" : ", ") + kKindNames[k];
                    }
                    refuse(at, "must be one of " + names);
                }
            },
            f.member);
    }
}

// The pointers lead to the string literals in the tables, so the list stays valid after the call.
// `extra` adds a key that has no table entry, such as switches.
template <class Record, std::size_t N>
std::vector<const char*> keysOf(const DocField<Record> (&fields)[N], DocVersion version,
                                const char* extra = nullptr)
{
    std::vector<const char*> keys;
    for (const DocField<Record>& f : fields)
        keys.push_back(keyIn(f, version));
    if (extra)
        keys.push_back(extra);
    return keys;
}

// An optional "number"/"slot" key must name the entry's own place.
void checkPlace(const Json& v, const std::string& path, const char* key, std::size_t place,
                const char* what)
{
    if (!v.contains(key))
        return;
    const std::string at = keyPath(path, key);
    // Places count from 1 while JSON lists count from 0: the entry $.sites[0] may carry only the
    // number 1. This catches a list reordered by hand, where links would point at the wrong sites.
    if (readInteger(v.at(key), at) != static_cast<long>(place))
        refuse(at, "must be " + std::to_string(place) + ", the " + what + "'s place in the list");
}

// Stores each part as soon as it is checked, so a fault leaves m half filled. It must be called
// through readNetworkDocument, which restores the old contents.
void readDocument(const Json& doc, NetworkModel& m)
{
    static const char* const kDocumentKeys[] = {"format", "options", "sites", "links"};
    checkObject(doc, "$", "a network document", kDocumentKeys);
    const Json& format = doc.at("format");
    const std::string_view name =
        format.is_string() ? std::string_view(format.get_ref<const std::string&>()) : "";
    if (name != kNetworkDocumentFormat && name != kFirstNetworkDocumentFormat)
        refuse("$.format", std::string("must be \"") + kNetworkDocumentFormat + "\" (or \"" +
                               kFirstNetworkDocumentFormat + "\", which is read as well)");
    // The check above let only two names through, so whatever is not the current form is the
    // first.
    const DocVersion version =
        name == kNetworkDocumentFormat ? DocVersion::Current : DocVersion::First;

    const Json& options = doc.at("options");
    checkObject(options, "$.options", "the build options", keysOf(kOptionFields, version));
    readFields(options, "$.options", m, kOptionFields, version);
    // As the map reader: a stored 0 is one secondary route.
    if (m.maxSecondaryRoutes == 0)
        m.maxSecondaryRoutes = 1;

    const Json& sites = doc.at("sites");
    if (!sites.is_array())
        refuse("$.sites", std::string("must be a list, not ") + typeName(sites));
    // Must come before the loop: it keeps i + 1 within the table, whose last entry is kMaxSites,
    // and the count within 16 bits.
    if (sites.size() > static_cast<std::size_t>(kMaxSites))
        refuse("$.sites", "holds " + std::to_string(sites.size()) + " sites; a map can hold 0 to " +
                              std::to_string(kMaxSites));
    const std::vector<const char*> siteKeys = keysOf(kSiteFields, version, "switches");
    const std::vector<const char*> slotKeys = keysOf(kSlotFields, version);
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string path = "$.sites[" + std::to_string(i) + "]";
        const Json& v = sites[i];
        checkObject(v, path, "a site", siteKeys, kSiteOptionalKeys);
        checkPlace(v, path, "number", i + 1, "site");
        Site& s = m.sites[i + 1];
        // The document has no entry for switches[0], so without this the icon-centre record of the
        // map held before would stay in the new site.
        s = Site{};
        readFields(v, path, s, kSiteFields, version);
        // As the map reader: the switch defaults new nodes once got are not a map's data.
        if (s.kind == SiteKind::MAP) {
            if (s.defaultInfoFile == "DEFAULT.TXT")
                s.defaultInfoFile.clear();
            if (s.defaultMaxVC == "20")
                s.defaultMaxVC.clear();
        }
        const Json& switches = v.at("switches");
        // Exactly eight are needed, empty slots included, because the position in the list decides
        // the slot: element 0 goes to switches[1], element 7 to switches[8].
        if (!switches.is_array() || switches.size() != kSlotsPerSite)
            refuse(path + ".switches", "must be a list of " + std::to_string(kSlotsPerSite) +
                                           " switches, one a slot");
        for (std::size_t j = 0; j < switches.size(); ++j) {
            const std::string at = path + ".switches[" + std::to_string(j) + "]";
            checkObject(switches[j], at, "a switch", slotKeys, kSlotOptionalKeys);
            checkPlace(switches[j], at, "slot", j + 1, "switch");
            readFields(switches[j], at, s.switches[j + 1], kSlotFields, version);
        }
    }
    // Must be set before the links are read, since their ends are checked against this count.
    m.siteCount = static_cast<std::int16_t>(sites.size());

    const Json& links = doc.at("links");
    if (!links.is_array())
        refuse("$.links", std::string("must be a list, not ") + typeName(links));
    if (links.size() > static_cast<std::size_t>(kMaxLinks))
        refuse("$.links", "holds " + std::to_string(links.size()) + " links; a map can hold 0 to " +
                              std::to_string(kMaxLinks));
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string path = "$.links[" + std::to_string(i) + "]";
        const Json& v = links[i];
        // The first form had no figures, so its links get an empty list of optional keys.
        checkObject(v, path, "a link", kLinkKeys,
                    version == DocVersion::Current ? std::span<const char* const>(kFigureKeys)
                                                   : std::span<const char* const>());
        // Checks the type only. The values are not stored, and the writer asks its
        // LinkFiguresSource for them anew.
        for (const char* key : kFigureKeys)
            if (v.contains(key) && !v.at(key).is_number())
                refuse(keyPath(path, key),
                       std::string("must be a number, not ") + typeName(v.at(key)));
        Link& l = m.links[i + 1];
        l = Link{};
        // Reads one end into the two members handed in, both as 1-based numbers. With three sites
        // in the map, site may be 1 to 3, and slot is 1 to 8 whether or not that slot is occupied.
        auto end = [&](const char* key, std::int16_t& site, std::int16_t& slot) {
            const std::string at = keyPath(path, key);
            const Json& e = v.at(key);
            checkObject(e, at, "a link end", kEndKeys);
            // Without sites the range would be 1 to 0, which no number meets, so this case gets a
            // message of its own.
            if (m.siteCount == 0)
                refuse(at + ".site", "names a site, but the map has none");
            site = readInteger(e.at("site"), at + ".site", 1, m.siteCount);
            slot = readInteger(e.at("slot"), at + ".slot", 1, kSlotsPerSite);
        };
        end("from", l.fromSite, l.fromSlot);
        end("to", l.toSite, l.toSlot);
        l.q = readSingle(v.at("q"), path + ".q");
        l.digi = readText(v.at("digi"), path + ".digi");
    }
    m.linkCount = static_cast<std::int16_t>(links.size());

    // Rules that span several entries can only be checked once both tables and both counts are in
    // place.
    if (const std::string broken = modelInvariantViolation(m); !broken.empty())
        refuse("$", broken);
    // Builds the whole map text just to measure it, so that a document is refused here and not
    // later, when the saved map is opened. The shift by 20 turns bytes into MiB for the message.
    if (mapFileText(m).size() > kMaxMapFileBytes)
        refuse("$", "the map would be larger than " + std::to_string(kMaxMapFileBytes >> 20) +
                        " MiB, more than the map reader takes");
}

}  // namespace

std::string jsonSingle(float v)
{
    // Catches both zeros, as -0 equals 0. The fraction in -0.0 keeps a JSON parser from taking it
    // for an integer, which has no negative zero.
    if (v == 0)
        return std::signbit(v) ? "-0.0" : "0";
    std::string t = singleText(v);
    // JSON wants a digit before the decimal point: .5 becomes 0.5, and -.5 becomes -0.5 with the
    // zero put in after the sign.
    if (t[0] == '.')
        t.insert(0, "0");
    else if (t[0] == '-' && t[1] == '.')
        t.insert(1, "0");
    if (readsBackAs(t, v))
        return t;
    // The double of the value is exact, and so is the single it gives back.
    char buf[40];
    // to_chars without a precision gives the shortest text that reads back as the same double, at
    // most 24 characters, so the buffer is large enough.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    return std::string(buf, r.ptr);
}

// Writes a fixed layout, two spaces a level and one link a line, with everything in table order,
// so equal models and figures give equal text. Sites and links go out by ascending index, which
// keeps the site numbers in the links right.
void writeNetworkDocument(std::ostream& out, const NetworkModel& m, LinkFiguresSource figures)
{
    out << "{\n  \"format\": \"" << kNetworkDocumentFormat << "\",\n  \"options\": {\n";
    putFields(out, m, kOptionFields, "    ", true);
    out << "  },\n  \"sites\": [";
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // The comma goes in front of each entry but the first, so the loop needs no look ahead.
        // With no sites the bracket closes at once and the list reads [].
        out << (i == 1 ? "\n" : ",\n") << "    {\n      \"number\": " << i << ",\n";
        putFields(out, s, kSiteFields, "      ", false);
        out << "      \"switches\": [\n";
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            out << "        {\n          \"slot\": " << j << ",\n";
            putFields(out, s.switches[j], kSlotFields, "          ", true);
            out << (j < kSlotsPerSite ? "        },\n" : "        }\n");
        }
        out << "      ]\n    }";
    }
    out << (m.siteCount > 0 ? "\n  ],\n" : "],\n") << "  \"links\": [";
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        out << (i == 1 ? "\n" : ",\n") << "    {\"from\": {\"site\": " << l.fromSite
            << ", \"slot\": " << l.fromSlot << "}, \"to\": {\"site\": " << l.toSite
            << ", \"slot\": " << l.toSlot << "}, \"q\": " << jsonSingle(l.q) << ", \"digi\": ";
        putString(out, l.digi);
        const LinkFigures f = figuresOf(figures, m, i);
        // A figure without a value is left out altogether, not written as null, which the reader
        // would refuse as not a number.
        for (const LinkFigureField& field : kLinkFigureFields)
            if (const std::optional<std::string> t = linkFigureText(f, field))
                out << ", \"" << field.key << "\": " << *t;
        out << "}";
    }
    out << (m.linkCount > 0 ? "\n  ]\n}\n" : "]\n}\n");
}

std::string networkDocumentText(const NetworkModel& model, LinkFiguresSource figures)
{
    std::ostringstream out(std::ios::binary);
    writeNetworkDocument(out, model, figures);
    // Calling str() on the moved stream lets the text be taken over instead of copied.
    return std::move(out).str();
}

// Reports the first fault as path and reason, such as "$.sites: must be a list, not ...". A text
// that does not parse is turned down before the model is touched.
NetworkDocumentRead readNetworkDocument(std::string_view text, NetworkModel& model)
{
    NetworkDocumentRead result;
    Json doc;
    if (const std::optional<JsonFault> f = parseJsonStrictly(text, doc)) {
        result.problem = f->path + ": " + f->what;
        return result;
    }
    // The document is read into the model itself; what it held is kept aside and put back
    // on a fault (only the live entries: a model holds far more than a map uses).
    struct Kept {
        // The initializer below fills these by position, so a new member must be added in the same
        // place in both. An option added to kOptionFields also needs a copy here and a line in the
        // catch block.
        float maxQDifference, maxQChangePercent, maxAlternateQ;
        std::int16_t maxSecondaryRoutes, siteCount, linkCount;
        std::vector<Site> sites;
        std::vector<Link> links;
    } kept{model.maxQDifference, model.maxQChangePercent, model.maxAlternateQ,
           model.maxSecondaryRoutes, model.siteCount, model.linkCount,
           std::vector<Site>(model.sites.begin() + 1, model.sites.begin() + 1 + model.siteCount),
           std::vector<Link>(model.links.begin() + 1, model.links.begin() + 1 + model.linkCount)};
    try {
        readDocument(doc, model);
    } catch (const JsonFault& f) {
        model.maxQDifference = kept.maxQDifference;
        model.maxQChangePercent = kept.maxQChangePercent;
        model.maxAlternateQ = kept.maxAlternateQ;
        model.maxSecondaryRoutes = kept.maxSecondaryRoutes;
        model.siteCount = kept.siteCount;
        model.linkCount = kept.linkCount;
        // Element 0 goes back to entry 1. Entries above the restored counts may keep what the
        // failed read stored; they are no longer live and are overwritten before they are used
        // again.
        std::move(kept.sites.begin(), kept.sites.end(), model.sites.begin() + 1);
        std::move(kept.links.begin(), kept.links.end(), model.links.begin() + 1);
        result.problem = f.path + ": " + f.what;
        return result;
    }
    // Neither mapDirty nor currentFileName is set here, so marking the map as changed or naming it
    // is left to the caller.
    result.ok = true;
    return result;
}

}  // namespace kestrel
