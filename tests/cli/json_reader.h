/*
 * Parses one JSON text into a tree of Json values by recursive descent, and stops at the first
 * thing it does not accept with a message and a byte offset. parse() calls value(), which looks at
 * the first byte and passes control to the method for that kind; array() and object() share
 * sequence() and come back to value() for what they hold. The methods move one cursor over the
 * text, and a false from any of them ends the whole parse. A JsonReader is good for one parse,
 * since neither the cursor nor the error is reset.
 */
#pragma once
// A strict JSON reader for the command-line tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing {

// A strict JSON reader (RFC 8259): anything a conforming parser would refuse fails here too, so
// the check's output is known to be valid JSON. Strings come back as UTF-8.
struct Json {
    // Says which of the fields below was filled; the others keep their defaults, so reading number
    // from a string gives 0 and not an error.
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Sorted by name, so the order of the members in the text is not kept.
    std::map<std::string, Json> members;

    // An absent key is recorded as a test failure and answered with a shared Null value, so a
    // chain of lookups can go on. Values that are not objects have no members and end up here too.
    const Json& operator[](const std::string& key) const
    {
        static const Json missing;
        const auto it = members.find(key);
        if (it == members.end())
            ADD_FAILURE() << "no member '" << key << "'";
        return it == members.end() ? missing : it->second;
    }
};

// Holds a view and not a copy, so the text must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // Only white space may follow the value: "{} {}" fails at byte 3. When this returns false, out
    // may be partly filled.
    bool parse(Json& out)
    {
        if (!value(out))
            return false;
        space();
        return at_ == s_.size() || fail("text after the value");
    }
    const std::string& error() const { return error_; }

private:
    // Keeps the first message, which comes from the innermost method; a caller that fails in turn
    // does not replace it. Returns false so that a method can report and leave in one statement.
    bool fail(const std::string& why)
    {
        if (error_.empty())
            error_ = why + " at byte " + std::to_string(at_);
        return false;
    }
    // JSON allows just these four characters; isspace would also let form feed and vertical tab
    // through.
    void space()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' ||
                                   s_[at_] == '\r'))
            ++at_;
    }
    // substr stops at the end of the text, so a word cut short, such as "tru", compares unequal
    // and nothing is read past the end. What follows the word is left to the caller: "truex" fails
    // there on the x.
    bool literal(std::string_view word)
    {
        if (s_.substr(at_, word.size()) != word)
            return fail("bad literal");
        at_ += word.size();
        return true;
    }
    // Chooses by the first byte without consuming it, as each branch reads it again. Whatever no
    // branch knows goes to number(), so a stray letter is reported as a bad number.
    bool value(Json& v)
    {
        space();
        if (at_ >= s_.size())
            return fail("value expected");
        const char c = s_[at_];
        if (c == '{')
            return object(v);
        if (c == '[')
            return array(v);
        if (c == '"') {
            v.type = Json::String;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.type = Json::Bool;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.type = Json::Null;
            return literal("null");
        }
        return number(v);
    }
    bool digits()
    {
        const std::size_t from = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
            ++at_;
        return at_ > from;
    }
    // Checks the JSON grammar before strtod sees the text, because strtod alone would also take
    // "+1", ".5", "0x10" or "inf".
    bool number(Json& v)
    {
        const std::size_t from = at_;
        // value() has made sure that there is a byte here, so no bounds check is needed.
        if (s_[at_] == '-')
            ++at_;
        // A leading zero stands alone: "012" ends after the 0, and the caller then fails on the 1.
        if (at_ < s_.size() && s_[at_] == '0')
            ++at_;
        else if (!digits())
            return fail("bad number");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits())
                return fail("digits expected after the point");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (!digits())
                return fail("digits expected in the exponent");
        }
        v.type = Json::Number;
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        v.number = std::strtod(std::string(s_.substr(from, at_ - from)).c_str(), nullptr);
        return true;
    }
    // Reads four digits, highest first, so "00e9" gives 0xE9.
    bool hex4(unsigned& u)
    {
        if (at_ + 4 > s_.size())
            return fail("short \\u escape");
        u = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            u <<= 4;
            if (c >= '0' && c <= '9')
                u |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                u |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u |= static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("bad hex digit");
        }
        return true;
    }
    // Appends one code point in one to four bytes. 0xE9 is below 0x800 and becomes 0xC0 | 3 = 0xC3
    // and 0x80 | 0x29 = 0xA9. Surrogates do not get here, as string() joins or refuses them first.
    static void utf8(std::string& out, unsigned u)
    {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    // Raw bytes of 0x80 and above must form valid UTF-8; only ASCII is checked byte by byte.
    bool string(std::string& out)
    {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= s_.size())
                return fail("unterminated string");
            // Without the unsigned type, bytes from 0x80 up could be negative and be taken for
            // control characters below.
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail("raw control character in a string");
            if (c >= 0x80)
                return fail("byte above ASCII (the output is meant to be ASCII only)");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= s_.size())
                return fail("unterminated escape");
            const char e = s_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned u = 0;
                if (!hex4(u))
                    return false;
                // A character above U+FFFF is written as two escapes, a high half and then a low
                // one; either half alone is refused.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    unsigned low = 0;
                    if (s_.substr(at_, 2) != "\\u")
                        return fail("lone high surrogate");
                    at_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("bad low surrogate");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return fail("lone low surrogate");
                }
                utf8(out, u);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
    }
    // The items of an array or the members of an object, up to `close`.
    template <class Item>
    bool sequence(char close, Item item)
    {
        ++at_;  // the opening bracket
        space();
        // The closing bracket may come without an item only here. After a comma the loop demands
        // another item, so "[1,]" fails.
        if (at_ < s_.size() && s_[at_] == close) {
            ++at_;
            return true;
        }
        for (;;) {
            if (!item())
                return false;
            space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == close) {
                ++at_;
                return true;
            }
            return fail(std::string("',' or '") + close + "' expected");
        }
    }
    bool array(Json& v)
    {
        v.type = Json::Array;
        return sequence(']', [&] {
            Json item;
            if (!value(item))
                return false;
            v.items.push_back(std::move(item));
            return true;
        });
    }
    bool object(Json& v)
    {
        v.type = Json::Object;
        return sequence('}', [&] {
            // sequence() skips white space after the opening bracket but not after a comma, so the
            // name needs this call; array items get it from value().
            space();
            if (at_ >= s_.size() || s_[at_] != '"')
                return fail("member name expected");
            std::string key;
            if (!string(key))
                return false;
            space();
            if (at_ >= s_.size() || s_[at_] != ':')
                return fail("':' expected");
            ++at_;
            Json item;
            if (!value(item))
                return false;
            // emplace leaves an existing member alone and says so in second. The key is copied,
            // not moved, as the message still needs it.
            if (!v.members.emplace(key, std::move(item)).second)
                return fail("member '" + key + "' twice");
            return true;
        });
    }

    std::string_view s_;
    // The next byte to read. It never passes s_.size(), which the substr calls need, since they
    // throw beyond that.
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace kestrel::testing
