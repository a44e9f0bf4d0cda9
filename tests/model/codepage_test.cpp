// The Windows-1252 table as reports show map text, and file names as the system gave them: the
// bytes that can drive a terminal never reach it raw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/codepage.h"

namespace kestrel {
namespace {

struct TextCase {
    std::string bytes;
    std::string text;  // terminalText
    std::string path;  // terminalPath
};

TEST(Codepage, TerminalTextIsUtf8WithEveryControlByteEscaped)
{
    const std::vector<TextCase> cases = {
        {"HILLTOP", "HILLTOP", "HILLTOP"},
        {"M\xdcNCHEN", "M\xc3\x9cNCHEN", "M\\xdcNCHEN"},          // 1252 Ü; not UTF-8 as a name
        {"Z\xc3\xbcrich", "Z\xc3\x83\xc2\xbcrich", "Z\xc3\xbcrich"},  // UTF-8 name kept
        {"\x80 5", "\xe2\x82\xac 5", "\\x80 5"},                   // the euro sign of 0x80
        {"a\x9b" "b", "a\xe2\x80\xba" "b", "a\\x9bb"},            // 0x9B is a quotation mark in 1252
        {"a\x9d" "b", "a\\x9db", "a\\x9db"},                        // 0x9D is undefined: C1, escaped
        {"\x81\x8d\x8f\x90", "\\x81\\x8d\\x8f\\x90", "\\x81\\x8d\\x8f\\x90"},
        {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a", "tab\\x09here\\x0d\\x0a"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"\xc2\x9b" "x", "\xc3\x82\xe2\x80\xbax", "\\xc2\\x9bx"},  // UTF-8 CSI in a name: escaped
        {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a", "\\xe2\\x82"},        // a cut UTF-8 sequence
        {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\\xc0\\xaf"},            // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xf0\x9f\x93\xa1", "\xc3\xb0\xc5\xb8\xe2\x80\x9c\xc2\xa1", "\xf0\x9f\x93\xa1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(terminalText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(terminalPath(c.bytes), c.path) << c.bytes;
    }
}

TEST(Codepage, EveryByteOfTheTableComesOutAsItsCharacter)
{
    for (int b = 0x20; b <= 0xff; ++b) {
        const std::string one(1, static_cast<char>(b));
        const char32_t u = windows1252CodePoint(static_cast<unsigned char>(b));
        std::string expected;
        if (u == 0x7f || (u >= 0x80 && u <= 0x9f)) {
            static const char* const hex = "0123456789abcdef";
            expected = std::string("\\x") + hex[b >> 4] + hex[b & 15];
        } else {
            appendUtf8(expected, u);
        }
        EXPECT_EQ(terminalText(one), expected) << b;
        char32_t back = 0;
        if (expected.size() > 1 && expected[0] != '\\') {
            EXPECT_EQ(utf8SequenceAt(expected, back), expected.size()) << b;
            EXPECT_EQ(back, u) << b;
        }
    }
}

// A message that names files (as the system gave them) beside map text (Windows-1252).
TEST(Codepage, TerminalMessageKeepsTheNamesAndConvertsTheRest)
{
    const std::string path = "/maps/Z\xc3\xbcrich-Ost.map";
    EXPECT_EQ(terminalMessage("The map file '" + path + "' can not be read: line 3: M\xdcNCHEN.",
                              {path}),
              "The map file '" + path + "' can not be read: line 3: M\xc3\x9cNCHEN.");
    EXPECT_EQ(terminalMessage("x \x1b y", {}), "x \\x1b y");
    EXPECT_EQ(terminalMessage("a/b and a", {"a", "a/b"}), "a/b and a");
    EXPECT_EQ(terminalMessage("", {"a"}), "");
}

}  // namespace
}  // namespace kestrel
