#pragma once
// Nodes copied as text: the selected nodes and the links between them in the map file's own
// layout, after a first line that marks the text as a copy. Any program that reads text can
// carry it (a second window, a second running program); pasting it reads it back.

#include <string>
#include <vector>

#include "model/network.h"

namespace kestrel {

inline constexpr const char* kCopyMarker = "KESTREL NODES 1";

// The copy of `sites` (ascending indices) and of every link with both ends among them.
std::string copyText(const NetworkModel& m, const std::vector<int>& sites);

struct CopiedNodes {
    bool ok = false;
    std::string message;      // why the text holds no copy
    std::vector<Site> sites;  // as copied
    std::vector<Link> links;  // ends numbered 1.. within `sites`
};
CopiedNodes readCopyText(const std::string& text);

// A name for a pasted node that none of `taken` has (compared ignoring case): the name itself
// when free, else the name with a number, within eight characters ("ALPHA" -> "ALPHA1",
// "NORTHERN" -> "NORTHER1", "ALPHA1" -> "ALPHA2").
std::string uniqueNodeName(const std::string& name, const std::vector<std::string>& taken);

}  // namespace kestrel
