/*
 * Builds the text of map tooltips: the model's place lines are joined, converted once from bytes
 * to a QString and, for a map point, set under a heading with the site's or link's name. Whatever
 * the point hits directly takes precedence over a link near it.
 */
#include "ui/placetips.h"

#include "editor/mapeditor.h"
#include "geo/geodesy.h"
#include "model/maintenance.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

QString joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : "\n") + l;
    return fromBytes(text);
}

}  // namespace

QString sitePlaceTooltip(const NetworkModel& m, int site) { return joinedLines(sitePlaceLines(m, site)); }

QString linkPlaceTooltip(const NetworkModel& m, int link) { return joinedLines(linkPlaceLines(m, link)); }

QString placeTooltip(const Document& doc, float x, float y)
{
    const NetworkModel& m = doc.model;
    const MapTarget t = targetAt(doc.drawing, x, y);
    // Any target other than the background ends the search here, even one without place lines, so
    // a link passing close by is not named in its stead.
    if (t.type != MapTarget::Background) {
        const QString lines = siteIndexValid(m, t.index) ? sitePlaceTooltip(m, t.index) : QString();
        return lines.isEmpty() ? QString() : fromBytes(m.sites[t.index].name) + "\n" + lines;
    }
    const int link = findLinkNear(m, doc.drawing, x, y);
    const QString lines = link == 0 ? QString() : linkPlaceTooltip(m, link);
    if (lines.isEmpty())
        return {};
    const Link& l = m.links[link];
    return fromBytes(switchName(m, l.fromSite, l.fromSlot)) + QStringLiteral(" \u2013 ") +
           fromBytes(switchName(m, l.toSite, l.toSlot)) + "\n" + lines;
}

}  // namespace kestrel
