#include "compile/cnffilename.h"

namespace kestrel {

std::string cnfFileName(const std::string& address) { return address + ".CNF"; }

std::string asciiLowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool addressUsableAsFileName(std::string_view address)
{
    if (address.empty() || address == "." || address == "..")
        return false;
    // No file system takes a name longer than 255 bytes; such an address (only a damaged map
    // holds one) is skipped like any other unusable one rather than failing the whole build.
    if (address.size() + std::string_view(".CNF").size() > 255)
        return false;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace kestrel
