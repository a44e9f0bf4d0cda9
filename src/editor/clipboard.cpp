/*
 * Turns chosen sites and their links into marked text and back, and finds free names for nodes
 * added that way. copyText builds a small model of its own, renumbers the links to match and
 * writes it in the map file's layout; readCopyText checks the marker, reads the rest as a map and
 * hands back plain lists. A link end counts from 1 in both directions, so end 1 means the first
 * site of the copy.
 */
#include "editor/clipboard.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "model/mapfile.h"

namespace kestrel {

std::string copyText(const NetworkModel& m, const std::vector<int>& sites)
{
    auto copy = std::make_unique<NetworkModel>();
    // Maps an index in the source map to its index in the copy, with 0 for a site that is not
    // copied. Copying sites 3 and 7 sets newIndex[3] = 1 and newIndex[7] = 2, so a link from 7 to
    // 3 is written as one from 2 to 1.
    std::vector<int> newIndex(static_cast<std::size_t>(kMaxSites) + 1, 0);
    for (int s : sites) {
        if (!siteIndexValid(m, s) || copy->siteCount >= kMaxSites)
            continue;
        copy->sites[++copy->siteCount] = m.sites[s];
        newIndex[static_cast<std::size_t>(s)] = copy->siteCount;
    }
    if (copy->siteCount == 0)
        return {};
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        const int a = siteIndexValid(m, l.fromSite) ? newIndex[l.fromSite] : 0;
        const int b = siteIndexValid(m, l.toSite) ? newIndex[l.toSite] : 0;
        if (a == 0 || b == 0)
            continue;
        Link c = l;
        c.fromSite = static_cast<std::int16_t>(a);
        c.toSite = static_cast<std::int16_t>(b);
        copy->links[++copy->linkCount] = c;
    }
    return std::string(kCopyMarker) + "\r\n" + mapFileText(*copy);
}

CopiedNodes readCopyText(const std::string& text)
{
    CopiedNodes r;
    const std::string marker(kCopyMarker);
    // A text shorter than the marker compares as unequal here, so it needs no length test of its
    // own.
    if (text.compare(0, marker.size(), marker) != 0) {
        r.message = "The clipboard holds no copied nodes.";
        return r;
    }
    std::size_t start = marker.size();
    while (start < text.size() && (text[start] == '\r' || text[start] == '\n'))
        ++start;
    auto model = std::make_unique<NetworkModel>();
    std::istringstream in(text.substr(start));
    const MapReadResult read = readMapStream(in, *model, "the clipboard");
    if (!read.ok || model->siteCount == 0) {
        r.message = read.ok ? "The clipboard holds no copied nodes." : read.message;
        return r;
    }
    // The model's entry 0 is not a node, so the range starts one past begin().
    r.sites.assign(model->sites.begin() + 1, model->sites.begin() + 1 + model->siteCount);
    for (int k = 1; k <= model->linkCount; ++k) {
        const Link& l = model->links[k];
        if (l.fromSite >= 1 && l.fromSite <= model->siteCount && l.toSite >= 1 &&
            l.toSite <= model->siteCount)
            r.links.push_back(l);
    }
    r.ok = true;
    return r;
}

namespace {
std::string folded(std::string s)
{
    // std::toupper is undefined for negative values, which a plain char above 127 may have.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string uniqueNodeName(const std::string& name, const std::vector<std::string>& taken)
{
    std::vector<std::string> names;
    names.reserve(taken.size());
    for (const std::string& t : taken)
        names.push_back(folded(t));
    const auto free = [&names](const std::string& n) {
        return std::find(names.begin(), names.end(), folded(n)) == names.end();
    };
    if (!name.empty() && free(name))
        return name;
    // The number replaces a number the name already ends in, so copies count on.
    std::string base = name;
    while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back())))
        base.pop_back();
    // A name made of digits alone would leave nothing, so it is kept whole: "12" becomes "121". An
    // empty name gives "1".
    if (base.empty())
        base = name;
    for (int n = 1;; ++n) {
        const std::string digits = std::to_string(n);
        // The base gives up characters as the number grows: "NORTHERN" becomes "NORTHER1" at n = 1
        // and "NORTHE10" at n = 10.
        const std::size_t room = digits.size() >= 8 ? 0 : 8 - digits.size();
        const std::string candidate = base.substr(0, room) + digits;
        if (free(candidate))
            return candidate;
    }
}

}  // namespace kestrel
