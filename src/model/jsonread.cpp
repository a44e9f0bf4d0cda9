/*
 * Parses JSON text into a tree and turns tree values into the map's types, refusing what doesn't
 * fit with a JsonFault that carries a JSON path. Parsing hands its fault back as a result:
 * PathTrackingSax sits between the library's parser and its tree builder and keeps a stack of open
 * containers to build the path from. The typed readers work on the finished tree, take the path
 * from their caller and throw through refuse. Both sides spell object keys with keyStep, so their
 * paths look alike.
 */
#include "model/jsonread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "model/codepage.h"

namespace kestrel {

// A name of ASCII letters, digits and underscores that does not start with a digit becomes .name;
// others go in brackets, so "2nd" gives ["2nd"] and an empty key [""].
std::string keyStep(const std::string& key)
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
        // Control characters and double quotes are replaced, so a key can neither break the
        // message line nor seem to end its own quotes.
        shown += b < 0x20 || b == 0x7F ? '?' : c == '"' ? '\'' : c;
    }
    return "[\"" + shown + "\"]";
}

namespace {

// Keeps the path of the value being parsed, so that a syntax fault (a bad string, a number out
// of range) names where it is; refuses a key given twice and nesting no document has, and
// hands every event on to the library's tree builder.
class PathTrackingSax {
public:
    // The false keeps the tree builder from throwing by itself; faults come back through fault().
    // The text is only viewed, so it must outlive this object.
    explicit PathTrackingSax(Json& root, std::string_view text) : dom_(root, false), text_(text) {}

    // The value is counted in its list before the builder sees it, so once a list's first value
    // has begun, next is 1 and that value's index is next - 1.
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
        // A key arrives only inside an open object, so there is a frame. It is stored before the
        // duplicate test so that the fault's path ends in the repeated key itself.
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
        // The library's own position is cut off, since line and column are added below; a message
        // without one loses just its bracketed prefix.
        if (const std::size_t c = what.find("column "); c != std::string::npos) {
            if (const std::size_t colon = what.find(": ", c); colon != std::string::npos)
                what.erase(0, colon + 2);
        } else if (const std::size_t b = what.find("] "); b != std::string::npos) {
            what.erase(0, b + 2);
        }
        // `position` counts the characters read, the faulty one included.
        std::size_t line = 1, column = 1;
        // Walks the characters before the faulty one: position 5 on the first line passes four and
        // gives column 5. Columns count bytes, so a two-byte character moves on by two.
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
        // The faulty token never reached value(), so its list has not counted it yet: in [1, 2, x]
        // next is 2 and the path must be $[2].
        fault_ = JsonFault{path(true),
                       "line " + std::to_string(line) + ", column " + std::to_string(column) +
                           ": " + printableText(what)};
        return false;
    }

    const std::optional<JsonFault>& fault() const { return fault_; }

private:
    // One open object or list; the stack runs from the outermost inwards.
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
        // The container is itself a value of the list around it, so it is counted there before its
        // own frame goes on top.
        value();
        // Sixteen containers may be open at once; the seventeenth is refused before it gets a
        // frame.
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
        // Returning false stops the parser, so the first fault is the one kept.
        fault_ = JsonFault{path(false), std::move(what)};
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
                // An outer list has already counted the value being read inside it, so its index
                // is next - 1; only the innermost can be pending. When next is 0 and nothing is
                // pending, the wrapped result is not used.
                const std::size_t at = inner && pending ? f.next : f.next - 1;
                if (f.next > 0 || (inner && pending))
                    p += "[" + std::to_string(at) + "]";
            } else if (f.haveKey) {
                p += keyStep(f.key);
            }
        }
        return p;
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::string_view text_;
    std::vector<Frame> frames_;
    std::optional<JsonFault> fault_;
};

}  // namespace

// Being noreturn, it lets the readers below carry on after a refused branch without a dummy value.
[[noreturn]] void refuse(const std::string& path, std::string what)
{
    throw JsonFault{path, std::move(what)};
}

std::string keyPath(const std::string& path, const char* key) { return path + keyStep(key); }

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

void checkObject(const Json& v, const std::string& path, const char* what,
                 std::span<const char* const> keys, std::span<const char* const> optional)
{
    if (!v.is_object())
        refuse(path, std::string("must be an object (") + what + "), not " + typeName(v));
    // Unknown keys are looked for before missing ones, so a misspelt field is named as written
    // instead of its correct name being reported as absent.
    for (const auto& [key, value] : v.items()) {
        bool known = false;
        for (const char* k : keys)
            known = known || key == k;
        for (const char* k : optional)
            known = known || key == k;
        if (!known)
            refuse(path + keyStep(key), std::string("is not a field of ") + what);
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
        // The lead byte gives the length and the top bits, and each further byte adds six: E2 82
        // AC is three long and goes 2, 0x82, 0x20AC, the euro sign.
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t u = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int i = 1; i < len && k + i < s.size(); ++i)
            u = u << 6 | (static_cast<unsigned char>(s[k + i]) & 0x3F);
        k += len;
        // Tested before the code page lookup, because Windows-1252 does have both characters.
        if (u == '\r' || u == '\n')
            refuse(path, "must not hold a line break: the map file holds one value a line");
        // Above 0xFFFF the cast would drop the high bits and look up another character, U+1F600 as
        // U+F600, so these count as absent.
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

float readSingle(const Json& v, const std::string& path)
{
    double d = 0;
    // Unsigned values are integers to the library too; reading one above the signed 64-bit range
    // as signed would turn it negative.
    if (v.is_number_integer())
        d = v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>())
                                   : static_cast<double>(v.get<std::int64_t>());
    else if (v.is_number_float())
        d = v.get<double>();
    else
        refuse(path, std::string("must be a number, not ") + typeName(v));
    const float f = static_cast<float>(d);
    // 1e39 becomes infinity as a float and is refused, while 1e-50 becomes 0 and passes.
    if (!std::isfinite(f))
        refuse(path, "is beyond the map's numbers (at most about 3.4E+38 either way)");
    return f;
}

std::int16_t readInteger(const Json& v, const std::string& path, long low, long high)
{
    const std::string range =
        "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // Huge integers are first brought to a value that still fails the range test, so low and high
    // must stay well within a million; they must also fit 16 bits for the final cast.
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
    // Written as a negated "within" so that a NaN would be refused as well. 5.0 passes as 5, 5.5
    // does not.
    if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || d != std::floor(d))
        refuse(path, range);
    return static_cast<std::int16_t>(d);
}

std::optional<JsonFault> parseJsonStrictly(std::string_view text, Json& root)
{
    PathTrackingSax sax(root, text);
    // The library's default also refuses text after the document's end. After a fault, root may
    // hold a partly built tree.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (!parsed || sax.fault())
        return sax.fault().value_or(JsonFault{"$", "is not a JSON document"});
    return std::nullopt;
}

}  // namespace kestrel
