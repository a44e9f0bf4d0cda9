/*
 * Turns a point on the map into the tooltip's lines. A hit test first settles on a site, a link or
 * nothing, and the index found then selects the function that reads the model and builds the text.
 * Sites, links and slots count from 1, so 0 can mean none, and an index outside the model gives an
 * empty list.
 */
#include "ui/maptooltip.h"

#include "editor/mapeditor.h"
#include "model/maintenance.h"
#include "model/numbers.h"
#include "ui/text1252.h"

namespace kestrel {

QString siteKindText(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return QStringLiteral("Site");
    case SiteKind::USER: return QStringLiteral("User");
    case SiteKind::GHOST: return QStringLiteral("Ghost site");
    case SiteKind::MAP: return QStringLiteral("Map interface");
    case SiteKind::TNC: return QStringLiteral("Single TNC");
    case SiteKind::DR200: return QStringLiteral("DR200");
    }
    // Reached only by a value outside the enumerators above; with no default case, the compiler
    // can warn when a new kind is not handled.
    return QStringLiteral("Site");
}

QStringList siteTooltipLines(const NetworkModel& m, int site)
{
    if (site < 1 || site > m.siteCount)
        return {};
    const Site& s = m.sites[site];
    QStringList lines{fromBytes(s.name), QStringLiteral("Kind: ") + siteKindText(s.kind)};
    for (int slot = 1; slot < static_cast<int>(s.switches.size()); ++slot) {
        const SwitchSlot& w = s.switches[slot];
        // The address alone decides whether a slot is occupied. Skipped slots keep their numbers,
        // so filled slots 1 and 3 read "Slot 1" and "Slot 3".
        if (w.address.empty())
            continue;
        lines << QStringLiteral("Slot %1: %2, %3")
                     .arg(slot)
                     .arg(w.callsign.empty() ? QStringLiteral("(no callsign)") : fromBytes(w.callsign),
                          fromBytes(w.address));
    }
    return lines;
}

QStringList linkTooltipLines(const NetworkModel& m, int link)
{
    if (link < 1 || link > m.linkCount)
        return {};
    const Link& l = m.links[link];
    // A link end naming a site outside the model shows as "?", and the rest of the tooltip still
    // appears.
    auto end = [&m](int site, int slot) {
        if (site < 1 || site > m.siteCount)
            return QStringLiteral("?");
        return fromBytes(switchName(m, site, slot));
    };
    return {end(l.fromSite, l.fromSlot) + QStringLiteral(" - ") + end(l.toSite, l.toSlot),
            QStringLiteral("Q factor: ") + QString::fromStdString(singleText(l.q)),
            QStringLiteral("Digipeater: ") +
                (l.digi.empty() ? QStringLiteral("direct") : fromBytes(l.digi))};
}

TooltipTarget tooltipTargetAt(const Document& doc, float x, float y)
{
    const MapTarget t = targetAt(doc.drawing, x, y);
    // A hit whose index is no site of the model falls through to the link search.
    if (t.type != MapTarget::Background && t.index >= 1 && t.index <= doc.model.siteCount)
        return {t.index, 0};
    return {0, findLinkNear(doc.model, doc.drawing, x, y)};
}

QStringList mapTooltipLines(const Document& doc, float x, float y)
{
    const TooltipTarget t = tooltipTargetAt(doc, x, y);
    if (t.site)
        return siteTooltipLines(doc.model, t.site);
    if (t.link)
        return linkTooltipLines(doc.model, t.link);
    return {};
}

}  // namespace kestrel
