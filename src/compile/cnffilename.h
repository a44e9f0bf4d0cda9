#pragma once
// How a switch's address names its configuration file, and which addresses can: the map file
// can hold any text there, and it must never name a path outside the output folder.

#include <string>
#include <string_view>

namespace kestrel {

// True when `address` can name a file inside the output folder: not empty, "." or "..", no
// path separator or control character, and short enough for any file system with ".CNF".
bool addressUsableAsFileName(std::string_view address);

// The name of the configuration file of an address: address + ".CNF".
std::string cnfFileName(const std::string& address);

// Lower case for A..Z only; other bytes (Windows-1252 letters included) stay as they are.
std::string asciiLowerCase(std::string_view text);

}  // namespace kestrel
