// Writes one of the benchmark maps as a map file, for timing the programs themselves:
//   kestrel_bench_map OUT.map mesh SITES LINKS whole|tenths
//   kestrel_bench_map OUT.map diamonds K
//   kestrel_bench_map OUT.map uneven-diamonds K
// Every built switch reads INFO.TXT, written beside the map.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mapgen.h"
#include "model/mapfile.h"

using namespace kestrel;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s OUT.map mesh SITES LINKS whole|tenths | diamonds K"
                     " | uneven-diamonds K\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[2];
    NetworkModel m;
    if (kind == "mesh" && argc == 6)
        m = bench::meshMap(std::atoi(argv[3]), std::atoi(argv[4]),
                           std::string(argv[5]) == "whole" ? bench::QUnits::Whole
                                                           : bench::QUnits::Tenths);
    else if (kind == "diamonds")
        m = bench::diamondChain(std::atoi(argv[3]));
    else if (kind == "uneven-diamonds")
        m = bench::unevenDiamondChain(std::atoi(argv[3]));
    else
        return 2;
    for (int s = 1; s <= m.siteCount; ++s)
        m.sites[s].defaultInfoFile = "INFO.TXT";
    if (!writeMapFile(argv[1], m).ok)
        return 1;
    std::ofstream(std::filesystem::path(argv[1]).parent_path() / "INFO.TXT", std::ios::binary)
        << "Switch $n\r\n";
    return 0;
}
