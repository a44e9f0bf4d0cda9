#pragma once
// The Windows-1252 code page, for the places that show text values outside the program: the
// windows, the reports and messages. The mapping is lossless: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the code point of the same value.

#include <string>
#include <string_view>

namespace kestrel {

// The character of a byte.
char16_t windows1252CodePoint(unsigned char byte);

// The byte of a character, or -1 when the code page has none for it.
int windows1252Byte(char16_t codePoint);

// The text with every control character (below 0x20, and 0x7F) as '?': map text in a one-line
// message can then neither break the line nor drive a terminal.
std::string printableText(std::string_view text);

}  // namespace kestrel
