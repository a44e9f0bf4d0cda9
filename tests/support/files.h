#pragma once
// Whole files as bytes, for every kind of test (nothing here needs a test framework).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::testing {

inline std::string readBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

}  // namespace kestrel::testing
