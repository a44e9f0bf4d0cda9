#pragma once
// The Windows-1252 code page, for the places that show text values outside the program: the
// windows, the reports and messages. The mapping is lossless: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the code point of the same value.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The character of a byte.
char16_t windows1252CodePoint(unsigned char byte);

// The byte of a character, or -1 when the code page has none for it.
int windows1252Byte(char16_t codePoint);

// The text as UTF-8, every byte through the code page (lossless: each byte is one character).
std::string utf8FromWindows1252(std::string_view bytes);

// The text with every control character (below 0x20, and 0x7F) as '?': map text in a one-line
// message can then neither break the line nor drive a terminal.
std::string printableText(std::string_view text);

// Map text (Windows-1252 bytes) as UTF-8 for a terminal or a text report: every byte through the
// code page, and every control character (C0, DEL and the C1 range 0x80-0x9F, which a terminal
// may take as an escape introducer) written as \xNN of its byte instead.
std::string terminalText(std::string_view text);

// A file name as the system gave it, for a terminal: valid UTF-8 is kept as it is; control
// characters (C0, DEL, C1) and bytes that are not UTF-8 are written as \xNN.
std::string terminalPath(std::string_view path);

// A message made of map text and known file names (`paths`, as the system gave them): the
// names through terminalPath, the rest through terminalText.
std::string terminalMessage(std::string_view message, const std::vector<std::string>& paths);

// The length of the valid UTF-8 sequence at the start of `bytes` (1 to 4), 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short); its
// code point in `codePoint`.
std::size_t utf8SequenceAt(std::string_view bytes, char32_t& codePoint);

// Map text as a JSON string (with its quotes) in plain ASCII: every byte beyond ASCII through the
// code page and every control character as a \u escape, so any reader takes it whatever its
// encoding.
std::string jsonString(const std::string& bytes);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& to, char32_t codePoint);

}  // namespace kestrel
