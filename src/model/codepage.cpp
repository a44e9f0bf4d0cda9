/*
 * Converts between Windows-1252 bytes, code points and UTF-8, and builds on that the escaped forms
 * for terminals and JSON. The single-byte mapping goes through one table in both directions, so a
 * byte turned into a character comes back as the same byte. Map text is decoded byte by byte,
 * while file names are read as UTF-8 sequences; terminalMessage splits a mixed message and sends
 * each piece down the right path. The functions share no state beyond constant tables.
 */
#include "model/codepage.h"

namespace kestrel {

namespace {

// 0x80..0x9F; 0 marks the bytes the code page leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char16_t windows1252CodePoint(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    return b;  // Latin-1 and the undefined bytes map to the code point of the same value
}

// The inverse of windows1252CodePoint: U+20AC gives 0x80, and U+0100 gives -1.
int windows1252Byte(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // Only the undefined bytes own a code point in this range. U+0081 gives 0x81, but U+0080 gives
    // -1, because byte 0x80 already stands for U+20AC.
    if (u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] == 0)
        return u;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == u)
            return 0x80 + i;
    return -1;
}

std::string utf8FromWindows1252(std::string_view bytes)
{
    std::string out;
    // A lower bound only: a byte beyond ASCII grows to two or three bytes of UTF-8.
    out.reserve(bytes.size());
    for (const char c : bytes)
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string printableText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

namespace {

void appendByteEscape(std::string& to, unsigned char b)
{
    static const char* const hex = "0123456789abcdef";
    to += "\\x";
    to += hex[b >> 4];
    to += hex[b & 0xf];
}

// Takes a code point, not a byte: byte 0x80 is U+20AC and printable, while byte 0x81 is U+0081 and
// counts as a control character.
bool isControl(char32_t u) { return u < 0x20 || (u >= 0x7f && u <= 0x9f); }

}  // namespace

// The caller must pass a valid code point, as surrogates and values above U+10FFFF are not checked
// here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& to, char32_t u)
{
    if (u < 0x80) {
        to += static_cast<char>(u);
    } else if (u < 0x800) {
        to += static_cast<char>(0xc0 | (u >> 6));
        to += static_cast<char>(0x80 | (u & 0x3f));
    } else if (u < 0x10000) {
        to += static_cast<char>(0xe0 | (u >> 12));
        to += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        to += static_cast<char>(0x80 | (u & 0x3f));
    } else {
        to += static_cast<char>(0xf0 | (u >> 18));
        to += static_cast<char>(0x80 | ((u >> 12) & 0x3f));
        to += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        to += static_cast<char>(0x80 | (u & 0x3f));
    }
}

// The lead byte gives the length and the first bits, then each continuation byte adds six more: C3
// A9 starts with 3 and ends as 0xE9. codePoint is written only on success, so after a 0 it holds
// what the caller put there.
std::size_t utf8SequenceAt(std::string_view bytes, char32_t& codePoint)
{
    if (bytes.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t u = 0;
    char32_t least = 0;  // the smallest code point of that length: shorter forms are overlong
    if ((b0 & 0xe0) == 0xc0) {
        length = 2;
        u = b0 & 0x1f;
        least = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        length = 3;
        u = b0 & 0x0f;
        least = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        length = 4;
        u = b0 & 0x07;
        least = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return 0;
    }
    // Must come before the loop, which reads length bytes without checking the end again.
    if (bytes.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        u = (u << 6) | (b & 0x3f);
    }
    // These can only be judged on the finished value: C0 AF decodes to 0x2F, which is below the
    // least value for two bytes and so overlong.
    if (u < least || u > 0x10ffff || (u >= 0xd800 && u <= 0xdfff))
        return 0;
    codePoint = u;
    return length;
}

std::string terminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // The test is made on the decoded character, but the escape shows the original byte, so a
        // reader can find it in the map text.
        const char32_t u = windows1252CodePoint(b);
        if (isControl(u))
            appendByteEscape(out, b);
        else
            appendUtf8(out, u);
    }
    return out;
}

std::string terminalPath(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        char32_t u = 0;
        const std::size_t n = utf8SequenceAt(path.substr(at), u);
        if (n == 0 || isControl(u)) {
            // An invalid byte is skipped alone, so reading picks up again at the next one: a stray
            // 0xFF between two letters costs neither letter. A control character is escaped whole,
            // so U+0085 becomes \xc2\x85.
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < bytes; ++k)
                appendByteEscape(out, static_cast<unsigned char>(path[at + k]));
            at += bytes;
        } else {
            out.append(path.substr(at, n));
            at += n;
        }
    }
    return out;
}

// Names and map text use different encodings, so one conversion for the whole message would garble
// one of them. The message is cut at each known name and the pieces are joined in order.
std::string terminalMessage(std::string_view message, const std::vector<std::string>& paths)
{
    std::string out;
    std::size_t at = 0;
    while (at < message.size()) {
        // The earliest known name from here on, the longest where two start at one place.
        std::size_t found = std::string_view::npos;
        std::size_t length = 0;
        for (const std::string& p : paths) {
            // An empty name would match at once with length 0, and the outer loop would never
            // advance.
            if (p.empty())
                continue;
            const std::size_t f = message.find(p, at);
            // npos is the largest value, so the first real match always beats it. With "map" and
            // "map.bak" both starting at one place, the longer name wins and its ending is not
            // treated as map text.
            if (f < found || (f == found && f != std::string_view::npos && p.size() > length)) {
                found = f;
                length = p.size();
            }
        }
        if (found == std::string_view::npos) {
            out += terminalText(message.substr(at));
            break;
        }
        out += terminalText(message.substr(at, found - at));
        out += terminalPath(message.substr(found, length));
        at = found + length;
    }
    return out;
}

std::string jsonString(const std::string& bytes)
{
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"':
            out += "\\\"";
            // Goes on with the next byte of the for loop, past the general handling below the
            // switch.
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (b >= 0x20 && b < 0x7f) {
            out += static_cast<char>(b);
            continue;
        }
        const char16_t u = windows1252CodePoint(b);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 0xf];
    }
    return out + "\"";
}

}  // namespace kestrel
