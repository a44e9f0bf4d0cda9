/*
 * Finds the links whose Q factor no text of kQBoxCharacters characters can give and that take part
 * in nearly equal routes. Each usable link is first tested for a typable Q, and if all pass no
 * search is run. Otherwise a shortest-path search starts at every relaying site, and each link
 * left out of its tree is tried as another last hop to see how little longer it makes the route.
 * The remaining functions turn the resulting link numbers into text.
 */
#include "compile/neartie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <string>

#include "compile/routes_detail.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

// The texts a box of kQBoxCharacters takes that could give q: the value rounded to each
// number of decimals, without the leading zero the dialogs leave out, and in exponent form.
bool typedAs(float q, const char* text)
{
    std::string t = text;
    if (t.rfind("0.", 0) == 0)
        t.erase(0, 1);
    else if (t.rfind("-0.", 0) == 0)
        t.erase(1, 1);
    // Trailing zeros go before the length is measured, so "2.500" counts as "2.5". Text with an
    // exponent is left alone, because its last zeros may belong to the exponent, as in "1.5e10".
    if (t.find('.') != std::string::npos && t.find('e') == std::string::npos) {
        while (t.back() == '0')
            t.pop_back();
        if (t.back() == '.')
            t.pop_back();
    }
    if (t.empty() || t.size() > static_cast<std::size_t>(kQBoxCharacters))
        return false;
    const std::optional<double> v = parseWholeNumber(t);
    // Compared as float: 0.1 read as a double differs from the float 0.1 widened to double, yet
    // typing it gives the same stored Q.
    return v && static_cast<float>(*v) == q;
}

struct Edge {
    int to;
    int link;
    double q;
};

}  // namespace

bool qTypable(float q)
{
    if (!std::isfinite(q))
        return false;
    char text[64];
    // With 0.25, no decimals and one decimal round to other values; two decimals give "0.25",
    // shortened to ".25", which reads back exactly.
    for (int decimals = 0; decimals <= kQBoxCharacters; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(q));
        if (typedAs(q, text))
            return true;
    }
    for (int digits = 0; digits <= 2; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits, static_cast<double>(q));
        // "1.5e+07" as the shortest a user would type it: "1.5e7".
        std::string t = text;
        const std::size_t e = t.find('e');
        std::string mantissa = t.substr(0, e);
        int exponent = std::stoi(t.substr(e + 1));
        const std::string shortForm = mantissa + "e" + std::to_string(exponent);
        if (typedAs(q, shortForm.c_str()))
            return true;
    }
    return false;
}

std::vector<int> untypableNearTieLinks(const NetworkModel& model)
{
    const int sites = routes_detail::usableSiteCount(model);
    const int links = routes_detail::usableLinkCount(model);
    std::vector<std::vector<Edge>> out(static_cast<std::size_t>(sites) + 1);
    std::vector<char> untypable(static_cast<std::size_t>(links) + 1, 0);
    bool any = false;
    for (int l = 1; l <= links; ++l) {
        const Link& k = model.links[l];
        // Written as !(q >= 0) so that NaN is dropped along with negative values; the search below
        // relies on Q never lowering a distance.
        if (!routes_detail::linkUsable(k, sites) || k.fromSite == k.toSite || !(k.q >= 0))
            continue;
        untypable[l] = !qTypable(k.q);
        any = any || untypable[l];
        out[k.fromSite].push_back({k.toSite, l, k.q});
        out[k.toSite].push_back({k.fromSite, l, k.q});
    }
    if (!any)
        return {};
    const auto relays = [&](int s) {
        return isSwitchBearing(model.sites[s].kind) && model.sites[s].kind != SiteKind::USER;
    };
    const double tolerance = routes_detail::tieTolerance(1);
    std::vector<char> named(untypable.size(), 0);
    std::vector<double> dist(out.size());
    std::vector<int> viaLink(out.size());
    using Item = std::pair<double, int>;
    for (int s = 1; s <= sites; ++s) {
        if (!relays(s))
            continue;
        std::fill(dist.begin(), dist.end(), std::numeric_limits<double>::infinity());
        std::fill(viaLink.begin(), viaLink.end(), 0);
        std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
        dist[s] = 0;
        heap.push({0, s});
        while (!heap.empty()) {
            const auto [d, u] = heap.top();
            heap.pop();
            // A site is pushed again whenever its distance improves, so an entry that no longer
            // matches dist is stale. Sites that do not relay can be reached but are not passed
            // through, unless they are the start.
            if (d != dist[u] || (u != s && !relays(u)))
                continue;
            for (const Edge& e : out[u])
                if (d + e.q < dist[e.to]) {
                    dist[e.to] = d + e.q;
                    viaLink[e.to] = e.link;
                    heap.push({dist[e.to], e.to});
                }
        }
        // The links of the shortest path to v, with a Q that cannot be typed, marked in `into`.
        const auto markPath = [&](int v, std::vector<int>& into) {
            // Follows viaLink back from v towards s, crossing each link to its other end. The step
            // count bounds the walk.
            for (int steps = 0; v != s && viaLink[v] != 0 && steps <= sites; ++steps) {
                const int l = viaLink[v];
                if (untypable[l])
                    into.push_back(l);
                const Link& k = model.links[l];
                v = k.fromSite == v ? k.toSite : k.fromSite;
            }
        };
        for (int t = 1; t <= sites; ++t) {
            if (t == s || !std::isfinite(dist[t]))
                continue;
            for (const Edge& e : out[t]) {
                const int u = e.to;
                // Compares link numbers, not sites, so a second link between the same two sites
                // still counts as an alternative.
                if (e.link == viaLink[t] || !std::isfinite(dist[u]) || (u != s && !relays(u)))
                    continue;
                // The extra Q of arriving at t over this link: with dist[u] 0.6, Q 0.40005 and
                // dist[t] 1.0 the gap is about 0.00005. Exact ties, with gap 0, are not reported.
                const double gap = dist[u] + e.q - dist[t];
                if (!(gap > 0 && gap <= tolerance))
                    continue;
                std::vector<int> found;
                markPath(t, found);
                markPath(u, found);
                if (untypable[e.link])
                    found.push_back(e.link);
                for (int l : found)
                    named[l] = 1;
            }
        }
    }
    std::vector<int> result;
    for (int l = 1; l <= links; ++l)
        if (named[l])
            result.push_back(l);
    return result;
}

std::string linkNumbersText(const std::vector<int>& links, std::size_t named)
{
    std::string text = links.size() == 1 ? "link " : "links ";
    const std::size_t shown = std::min(links.size(), named);
    for (std::size_t k = 0; k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == links.size() ? " and " : ", ") + std::to_string(links[k]);
    // When the list is cut, no " and " has been used yet: six links with four named end as "1, 2,
    // 3, 4 and 2 more".
    if (links.size() > shown)
        text += " and " + std::to_string(links.size() - shown) + " more";
    return text;
}

std::string nearTieProgressNote(const std::vector<int>& links)
{
    return "the map has near ties no Q box can type (" + linkNumbersText(links, 4) +
           "), which can make the route search very long (check: near-tie-q)";
}

}  // namespace kestrel
