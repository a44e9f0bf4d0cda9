// The call model's texts for people: where a call ends and by which path, elements and pairs
// by name, the walks of one end grouped by switch and path, the summary of the counts, and one
// destination of a route table as the routes command prints it. Declared in callmodel.h.

#include <algorithm>
#include <string>
#include <vector>

#include "compile/callmodel.h"
#include "model/numbers.h"

namespace kestrel {

// Turns call ends, paths, elements and pairs into text, building longer lines from shorter ones: a
// path is joined from switch names, and an end puts its name before that path. For a grouped
// listing, groupCallEnds first gathers the walks of one end, and callGroupText then prints each
// group with the path of the walk it points to. Both therefore need the same walks, unchanged in
// between. Nothing is kept between calls; all texts are built from the model and walks passed in.
const char* callEndName(CallEnd end)
{
    switch (end) {
    case CallEnd::Delivered:
        return "delivered";
    case CallEnd::Loop:
        return "loop";
    case CallEnd::DeadEnd:
        return "dead end";
    case CallEnd::Unbuilt:
        return "unbuilt";
    }
    return "?";
}

const char* elementKindName(ElementKind kind)
{
    return kind == ElementKind::Link ? "link" : "site";
}

std::string callPathText(const NetworkModel& model, const CallPath& path)
{
    std::string text;
    // The arrow goes in only once text holds something, so a path of one switch has none and an
    // empty path gives an empty text.
    for (const SwitchRef& s : path.path)
        text += (text.empty() ? "" : " -> ") + switchName(model, s.site, s.slot);
    return text;
}

std::string callEndText(const NetworkModel& model, const CallPath& path)
{
    return std::string(callEndName(path.end)) + ": " + callPathText(model, path);
}

std::string elementText(const NetworkModel& model, const NetworkElement& e)
{
    if (e.kind == ElementKind::Site) {
        // The two arms have different types, so the result is a temporary string, which the
        // reference keeps alive to the end of the block.
        const std::string& name = siteIndexValid(model, e.index) ? model.sites[e.index].name : "";
        return "site " + std::to_string(e.index) + (name.empty() ? "" : " " + name);
    }
    // Links count from 1; a number outside the model still gets a text, but its ends are not
    // looked up.
    if (e.index < 1 || e.index > model.linkCount)
        return "link " + std::to_string(e.index);
    const Link& l = model.links[e.index];
    return "link " + std::to_string(e.index) + " " + switchName(model, l.fromSite, l.fromSlot) +
           " - " + switchName(model, l.toSite, l.toSlot);
}

// The pair's sites and slot index the model unchecked, so they must be valid in it.
std::string callPairText(const NetworkModel& model, const CallPair& c)
{
    const Site& dest = model.sites[c.destination];
    return switchName(model, c.from.site, c.from.slot) + " (" +
           model.sites[c.from.site].switches[c.from.slot].address + ") for " +
           (dest.name.empty() ? "site " + std::to_string(c.destination) : dest.name);
}

// Walks from one switch must stand together. If A reaches 1, 2 and 3 by paths P, Q and P, the
// groups are A with 1 and 3 (walk 0) and A with 2 (walk 1); a following B starts at group 2.
std::vector<CallGroup> groupCallEnds(const std::vector<CallPath>& walks, CallEnd kind)
{
    std::vector<CallGroup> groups;
    std::size_t firstOfSwitch = 0;  // the groups of the switch being gathered start here
    for (std::size_t k = 0; k < walks.size(); ++k) {
        const CallPath& p = walks[k];
        if (p.end != kind)
            continue;
        // The size test holds only before the first group exists and keeps the index after it in
        // range.
        if (firstOfSwitch == groups.size() || !(groups[firstOfSwitch].from == p.from))
            firstOfSwitch = groups.size();
        auto same = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(firstOfSwitch),
                                 groups.end(), [&](const CallGroup& g) {
                                     return g.from == p.from && walks[g.walk].path == p.path;
                                 });
        if (same == groups.end())
            groups.push_back({p.from, {p.destination}, k});
        else
            same->destinations.push_back(p.destination);
    }
    return groups;
}

namespace {

std::string countWords(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string destinationText(const NetworkModel& m, int t)
{
    return m.sites[t].name.empty() ? "site " + std::to_string(t) : m.sites[t].name;
}

}  // namespace

std::string callSummaryText(const std::vector<CallPath>& walks)
{
    std::size_t delivered = 0, loops = 0, deadEnds = 0;
    for (const CallPath& w : walks) {
        delivered += w.end == CallEnd::Delivered;
        loops += w.end == CallEnd::Loop;
        deadEnds += w.end == CallEnd::DeadEnd;
    }
    // Unbuilt is the remainder, so the four counts add up to the pairs: 10 walks with 7 delivered,
    // 1 loop and 0 dead ends leave 2.
    return countWords(walks.size(), "pair", "pairs") + ", " + std::to_string(delivered) +
           " delivered, " + countWords(loops, "loop", "loops") + ", " +
           countWords(deadEnds, "dead end", "dead ends") + ", " +
           std::to_string(walks.size() - delivered - loops - deadEnds) + " unbuilt";
}

std::string callGroupText(const NetworkModel& m, const std::vector<CallPath>& walks,
                          const CallGroup& g, CallEnd kind)
{
    std::string text = std::string(callEndName(kind)) + ": " +
                       switchName(m, g.from.site, g.from.slot) + " (" +
                       m.sites[g.from.site].switches[g.from.slot].address + ") for ";
    const char* sep = "";
    for (int t : g.destinations) {
        text += sep + destinationText(m, t);
        sep = ", ";
    }
    return text + ": " + callPathText(m, walks[g.walk]);
}

std::string destinationRoutesText(const NetworkModel& m, const RouteList& list, int t,
                                  const CallPath* walk)
{
    std::string text = m.sites[t].name + "\n";
    // The list must reach the last written position; a viaSite of 0 there marks a position without
    // a route, shown as a dash.
    for (int k = 1; k <= lastWrittenPosition(m); ++k) {
        text += "  " + std::to_string(k) + "  ";
        if (list[k].viaSite == 0)
            text += "-\n";
        else
            text += switchName(m, list[k].viaSite, list[k].viaSlot) + "  Q" +
                    signedSingleText(list[k].q) + "\n";
    }
    // A null walk just leaves out the call line.
    if (walk)
        text += "  call " + callEndText(m, *walk) + "\n";
    return text;
}

}  // namespace kestrel
