#pragma once
// What the map's tooltip says in the normal view: a node's name, kind and switches, a link's two
// ends, Q factor and digipeater. The texts are lists of lines so that other views can add their
// own lines before they are joined.

#include <QString>
#include <QStringList>

#include "model/document.h"

namespace kestrel {

// The kind as the add commands name it ("Site", "User", "Map interface", ...).
QString siteKindText(SiteKind kind);
// "NAME", "Kind: ...", then one line per occupied slot: "Slot N: CALLSIGN, ADDRESS".
QStringList siteTooltipLines(const NetworkModel& m, int site);
// "A1 - B3" (switch names of the two ends), "Q factor: ...", "Digipeater: ..." (or "direct").
QStringList linkTooltipLines(const NetworkModel& m, int link);

// What lies under a point of the drawing (map units): the icon or label of a site first, then a
// link near the point. `site` and `link` receive the element's index (0 for none).
struct TooltipTarget {
    int site = 0;
    int link = 0;
};
TooltipTarget tooltipTargetAt(const Document& doc, float x, float y);
// The tooltip's lines for what lies at the point (empty over the empty map).
QStringList mapTooltipLines(const Document& doc, float x, float y);

}  // namespace kestrel
