// Any bytes as an information text: splitting and placeholder expansion never crash, and a text
// without a dollar sign comes out unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compile/infotext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    InfoPlaceholders values;
    values.callsign = "$a$c";  // inserted text holding placeholders of its own
    values.address = "311001";
    values.name = "$n";
    values.time = "21:05:09";
    values.date = "14Jul1995";
    for (const std::string& line : splitTextLines(text)) {
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
            std::abort();
        const std::string out = expandInfoLine(line, values);
        if (line.find('$') == std::string::npos && out != line)
            std::abort();
    }
    return 0;
}
