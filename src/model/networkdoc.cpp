#include "model/networkdoc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/codepage.h"
#include "model/invariants.h"
#include "model/mapfile.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

using Json = nlohmann::json;

// A field of a record as the document names it. The tables are in the map file's order.
template <class Record>
struct DocField {
    const char* key;
    std::variant<std::string Record::*, float Record::*, std::int16_t Record::*,
                 SiteKind Record::*>
        member;
};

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
    {"reserved2", &Site::reserved2},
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

const DocField<NetworkModel> kOptionFields[] = {
    {"maxQDifference", &NetworkModel::maxQDifference},
    {"maxQChangePercent", &NetworkModel::maxQChangePercent},
    {"maxAlternateQ", &NetworkModel::maxAlternateQ},
    {"maxSecondaryRoutes", &NetworkModel::maxSecondaryRoutes},
};

// Link ends and Q: the link record's numbers, which the document groups by end.
const char* const kLinkKeys[] = {"from", "to", "q", "digi"};
const char* const kEndKeys[] = {"site", "slot"};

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

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value as the map reader takes a number: decimal text to double, then to single.
bool readsBackAs(const std::string& text, float value)
{
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    return r.ec == std::errc() && sameBits(static_cast<float>(d), value);
}

template <class Record>
void putValue(std::ostream& out, const Record& r, const DocField<Record>& f)
{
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
        out << (k + 1 < N || !last ? ",\n" : "\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

struct Fault {
    std::string path;
    std::string what;
};

// Keeps the path of the value being parsed, so that a syntax fault (a bad string, a number out
// of range) names where it is; refuses a key given twice and nesting no document has, and
// hands every event on to the library's tree builder.
class PathTrackingSax {
public:
    explicit PathTrackingSax(Json& root, std::string_view text) : dom_(root, false), text_(text) {}

    bool null() { return value() && dom_.null(); }
    bool boolean(bool v) { return value() && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return value() && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s)
    {
        return value() && dom_.number_float(v, s);
    }
    bool string(std::string& v) { return value() && dom_.string(v); }
    bool binary(Json::binary_t& v) { return value() && dom_.binary(v); }
    bool start_object(std::size_t n) { return open(false) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(true) && dom_.start_array(n); }
    bool end_object() { return close() && dom_.end_object(); }
    bool end_array() { return close() && dom_.end_array(); }
    bool key(std::string& k)
    {
        Frame& f = frames_.back();
        f.key = k;
        f.haveKey = true;
        if (!f.seen.insert(k).second)
            return fail("is given twice");
        return dom_.key(k);
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..."
        std::string what = e.what();
        if (const std::size_t c = what.find("column "); c != std::string::npos) {
            if (const std::size_t colon = what.find(": ", c); colon != std::string::npos)
                what.erase(0, colon + 2);
        } else if (const std::size_t b = what.find("] "); b != std::string::npos) {
            what.erase(0, b + 2);
        }
        // `position` counts the characters read, the faulty one included.
        std::size_t line = 1, column = 1;
        for (std::size_t k = 0; k + 1 < position && k < text_.size(); ++k) {
            if (text_[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        // What was last read may be any bytes: only plain ASCII of it is shown.
        for (char& c : what)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        fault_ = Fault{path(true),
                       "line " + std::to_string(line) + ", column " + std::to_string(column) +
                           ": " + printableText(what)};
        return false;
    }

    const std::optional<Fault>& fault() const { return fault_; }

private:
    struct Frame {
        bool array = false;
        std::size_t next = 0;  // arrays: values begun so far
        std::string key;       // objects: the key last read
        bool haveKey = false;
        std::set<std::string> seen;
    };

    // A value begins.
    bool value()
    {
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.array)
                ++f.next;
        }
        return true;
    }
    bool open(bool array)
    {
        value();
        if (frames_.size() >= 16)
            return fail("is nested deeper than a network document goes");
        frames_.push_back(Frame{array, 0, {}, false, {}});
        return true;
    }
    bool close()
    {
        frames_.pop_back();
        return true;
    }
    bool fail(std::string what)
    {
        fault_ = Fault{path(false), std::move(what)};
        return false;
    }

    // `pending`: the innermost list's value being read has not begun yet.
    std::string path(bool pending) const
    {
        std::string p = "$";
        for (std::size_t k = 0; k < frames_.size(); ++k) {
            const Frame& f = frames_[k];
            if (f.array) {
                const bool inner = k + 1 == frames_.size();
                const std::size_t at = inner && pending ? f.next : f.next - 1;
                if (f.next > 0 || (inner && pending))
                    p += "[" + std::to_string(at) + "]";
            } else if (f.haveKey) {
                p += keyStep(f.key);
            }
        }
        return p;
    }

public:
    // ".name", or ["odd key"] for a key that is no plain name.
    static std::string keyStep(const std::string& key)
    {
        bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
        for (const char c : key)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_');
        if (plain)
            return "." + key;
        std::string shown;
        for (const char c : key) {
            const auto b = static_cast<unsigned char>(c);
            shown += b < 0x20 || b == 0x7F ? '?' : c == '"' ? '\'' : c;
        }
        return "[\"" + shown + "\"]";
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::string_view text_;
    std::vector<Frame> frames_;
    std::optional<Fault> fault_;
};

[[noreturn]] void refuse(const std::string& path, std::string what)
{
    throw Fault{path, std::move(what)};
}

std::string keyPath(const std::string& path, const char* key)
{
    return path + PathTrackingSax::keyStep(key);
}

const char* typeName(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "a number";
    }
}

// An object holding exactly `keys`, and maybe the optional ones.
template <class Keys>
void checkObject(const Json& v, const std::string& path, const char* what, const Keys& keys,
                 std::initializer_list<const char*> optional = {})
{
    if (!v.is_object())
        refuse(path, std::string("must be an object (") + what + "), not " + typeName(v));
    for (const auto& [key, value] : v.items()) {
        bool known = false;
        for (const char* k : keys)
            known = known || key == k;
        for (const char* k : optional)
            known = known || key == k;
        if (!known)
            refuse(path + PathTrackingSax::keyStep(key), std::string("is not a field of ") + what);
    }
    for (const char* k : keys)
        if (!v.contains(k))
            refuse(keyPath(path, k), "must be given");
}

std::string readText(const Json& v, const std::string& path)
{
    if (!v.is_string())
        refuse(path, std::string("must be text, not ") + typeName(v));
    const std::string& s = v.get_ref<const std::string&>();
    std::string out;
    out.reserve(s.size());
    // The library has checked the UTF-8.
    for (std::size_t k = 0; k < s.size();) {
        const auto b = static_cast<unsigned char>(s[k]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t u = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int i = 1; i < len && k + i < s.size(); ++i)
            u = u << 6 | (static_cast<unsigned char>(s[k + i]) & 0x3F);
        k += len;
        if (u == '\r' || u == '\n')
            refuse(path, "must not hold a line break: the map file holds one value a line");
        const int byte = u <= 0xFFFF ? windows1252Byte(static_cast<char16_t>(u)) : -1;
        if (byte < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
            refuse(path, std::string("holds the character ") + code +
                             ", which the map's code page (Windows-1252) does not have");
        }
        out += static_cast<char>(byte);
    }
    return out;
}

// As the map reader takes a number: to double, then to single; beyond the single's range is
// refused.
float readSingle(const Json& v, const std::string& path)
{
    double d = 0;
    if (v.is_number_integer())
        d = v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>())
                                   : static_cast<double>(v.get<std::int64_t>());
    else if (v.is_number_float())
        d = v.get<double>();
    else
        refuse(path, std::string("must be a number, not ") + typeName(v));
    const float f = static_cast<float>(d);
    if (!std::isfinite(f))
        refuse(path, "is beyond the map's numbers (at most about 3.4E+38 either way)");
    return f;
}

std::int16_t readInteger(const Json& v, const std::string& path, long low = -32768,
                         long high = 32767)
{
    const std::string range =
        "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    double d = 0;
    if (v.is_number_unsigned())
        d = v.get<std::uint64_t>() > 1'000'000 ? 1e9 : static_cast<double>(v.get<std::uint64_t>());
    else if (v.is_number_integer())
        d = static_cast<double>(std::clamp<std::int64_t>(v.get<std::int64_t>(), -1'000'000,
                                                         1'000'000));
    else if (v.is_number_float())
        d = v.get<double>();
    else
        refuse(path, range + ", not " + typeName(v));
    if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || d != std::floor(d))
        refuse(path, range);
    return static_cast<std::int16_t>(d);
}

template <class Record, std::size_t N>
void readFields(const Json& v, const std::string& path, Record& r,
                const DocField<Record> (&fields)[N])
{
    for (const DocField<Record>& f : fields) {
        const std::string at = keyPath(path, f.key);
        const Json& value = v.at(f.key);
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

template <class Record, std::size_t N>
std::vector<const char*> keysOf(const DocField<Record> (&fields)[N], const char* extra = nullptr)
{
    std::vector<const char*> keys;
    for (const DocField<Record>& f : fields)
        keys.push_back(f.key);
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
    if (readInteger(v.at(key), at) != static_cast<long>(place))
        refuse(at, "must be " + std::to_string(place) + ", the " + what + "'s place in the list");
}

void readDocument(const Json& doc, NetworkModel& m)
{
    static const char* const kDocumentKeys[] = {"format", "options", "sites", "links"};
    checkObject(doc, "$", "a network document", kDocumentKeys);
    if (!doc.at("format").is_string() || doc.at("format").get_ref<const std::string&>() !=
                                             kNetworkDocumentFormat)
        refuse("$.format", std::string("must be \"") + kNetworkDocumentFormat + "\"");

    const Json& options = doc.at("options");
    checkObject(options, "$.options", "the build options", keysOf(kOptionFields));
    readFields(options, "$.options", m, kOptionFields);
    // As the map reader: a stored 0 is one secondary route.
    if (m.maxSecondaryRoutes == 0)
        m.maxSecondaryRoutes = 1;

    const Json& sites = doc.at("sites");
    if (!sites.is_array())
        refuse("$.sites", std::string("must be a list, not ") + typeName(sites));
    if (sites.size() > static_cast<std::size_t>(kMaxSites))
        refuse("$.sites", "holds " + std::to_string(sites.size()) + " sites; a map can hold 0 to " +
                              std::to_string(kMaxSites));
    const std::vector<const char*> siteKeys = keysOf(kSiteFields, "switches");
    const std::vector<const char*> slotKeys = keysOf(kSlotFields);
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string path = "$.sites[" + std::to_string(i) + "]";
        const Json& v = sites[i];
        checkObject(v, path, "a site", siteKeys, {"number"});
        checkPlace(v, path, "number", i + 1, "site");
        Site& s = m.sites[i + 1];
        s = Site{};
        readFields(v, path, s, kSiteFields);
        // As the map reader: the switch defaults new nodes once got are not a map's data.
        if (s.kind == SiteKind::MAP) {
            if (s.defaultInfoFile == "DEFAULT.TXT")
                s.defaultInfoFile.clear();
            if (s.defaultMaxVC == "20")
                s.defaultMaxVC.clear();
        }
        const Json& switches = v.at("switches");
        if (!switches.is_array() || switches.size() != kSlotsPerSite)
            refuse(path + ".switches", "must be a list of " + std::to_string(kSlotsPerSite) +
                                           " switches, one a slot");
        for (std::size_t j = 0; j < switches.size(); ++j) {
            const std::string at = path + ".switches[" + std::to_string(j) + "]";
            checkObject(switches[j], at, "a switch", slotKeys, {"slot"});
            checkPlace(switches[j], at, "slot", j + 1, "switch");
            readFields(switches[j], at, s.switches[j + 1], kSlotFields);
        }
    }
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
        checkObject(v, path, "a link", kLinkKeys);
        Link& l = m.links[i + 1];
        l = Link{};
        auto end = [&](const char* key, std::int16_t& site, std::int16_t& slot) {
            const std::string at = keyPath(path, key);
            const Json& e = v.at(key);
            checkObject(e, at, "a link end", kEndKeys);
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

    if (const std::string broken = modelInvariantViolation(m); !broken.empty())
        refuse("$", broken);
    if (mapFileText(m).size() > kMaxMapFileBytes)
        refuse("$", "the map would be larger than " + std::to_string(kMaxMapFileBytes >> 20) +
                        " MiB, more than the map reader takes");
}

}  // namespace

std::string jsonSingle(float v)
{
    if (v == 0)
        return std::signbit(v) ? "-0.0" : "0";
    std::string t = singleText(v);
    if (t[0] == '.')
        t.insert(0, "0");
    else if (t[0] == '-' && t[1] == '.')
        t.insert(1, "0");
    if (readsBackAs(t, v))
        return t;
    // The double of the value is exact, and so is the single it gives back.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    return std::string(buf, r.ptr);
}

void writeNetworkDocument(std::ostream& out, const NetworkModel& m)
{
    out << "{\n  \"format\": \"" << kNetworkDocumentFormat << "\",\n  \"options\": {\n";
    putFields(out, m, kOptionFields, "    ", true);
    out << "  },\n  \"sites\": [";
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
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
        out << "}";
    }
    out << (m.linkCount > 0 ? "\n  ]\n}\n" : "]\n}\n");
}

std::string networkDocumentText(const NetworkModel& model)
{
    std::ostringstream out(std::ios::binary);
    writeNetworkDocument(out, model);
    return std::move(out).str();
}

NetworkDocumentRead readNetworkDocument(std::string_view text, NetworkModel& model)
{
    NetworkDocumentRead result;
    Json doc;
    PathTrackingSax sax(doc, text);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (!parsed || sax.fault()) {
        const Fault f = sax.fault().value_or(Fault{"$", "is not a JSON document"});
        result.problem = f.path + ": " + f.what;
        return result;
    }
    // The document is read into the model itself; what it held is kept aside and put back
    // on a fault (only the live entries: a model holds far more than a map uses).
    struct Kept {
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
    } catch (const Fault& f) {
        model.maxQDifference = kept.maxQDifference;
        model.maxQChangePercent = kept.maxQChangePercent;
        model.maxAlternateQ = kept.maxAlternateQ;
        model.maxSecondaryRoutes = kept.maxSecondaryRoutes;
        model.siteCount = kept.siteCount;
        model.linkCount = kept.linkCount;
        std::move(kept.sites.begin(), kept.sites.end(), model.sites.begin() + 1);
        std::move(kept.links.begin(), kept.links.end(), model.links.begin() + 1);
        result.problem = f.path + ": " + f.what;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kestrel
