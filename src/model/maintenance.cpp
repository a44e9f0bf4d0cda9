#include "model/maintenance.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "model/mapfile.h"
#include "model/slots.h"

namespace kestrel {

void clearMap(NetworkModel& m, Drawing& d)
{
    resetModel(m);
    clearDrawing(d);
    m.mapDirty = 0;
}

int deleteLink(NetworkModel& m, Drawing& d, int link)
{
    m.mapDirty = 1;
    if (m.linkCount == 0)
        return 0;
    // An index outside the table would copy stale entries over live ones; refuse it like an
    // empty table rather than corrupt the numbering.
    if (link < 1 || link > m.linkCount)
        return 0;
    const int n = m.linkCount;
    restyleAfterDelete(m, d, link, n);
    for (int v = link; v < n; ++v) {
        m.links[v] = m.links[v + 1];
        d.lines[v] = d.lines[v + 1];
    }
    removeLastLine(d);
    m.linkCount = static_cast<std::int16_t>(n - 1);
    return 1;
}

int addLink(NetworkModel& m, Drawing& d, int fromSite, int fromSlot, int toSite, int toSlot)
{
    const int n = m.linkCount + 1;
    Link& link = m.links[n];
    link = m.blankLink;
    link.fromSite = static_cast<std::int16_t>(fromSite);
    link.fromSlot = static_cast<std::int16_t>(fromSlot);
    link.toSite = static_cast<std::int16_t>(toSite);
    link.toSlot = static_cast<std::int16_t>(toSlot);
    link.q = 1;
    m.linkCount = static_cast<std::int16_t>(n);
    if (lineCount(d) == n - 1)
        addLineAtTop(d, anchorX(m, fromSite, fromSlot), anchorY(m, fromSite, fromSlot),
                     anchorX(m, toSite, toSlot), anchorY(m, toSite, toSlot));
    styleLink(m, d, n, m.linkCount, 0);
    return n;
}

void removeSwitch(NetworkModel& m, Drawing& d, int site, int slot)
{
    for (int i = m.linkCount; i >= 1; --i) {
        const Link& l = m.links[i];
        const bool endsHere =
            (l.fromSite == site && l.fromSlot == slot) || (l.toSite == site && l.toSlot == slot);
        if (endsHere)
            deleteLink(m, d, i);
    }
    Site& s = m.sites[site];
    s.switches[slot] = m.blankSite.switches[slot];
    if (s.primarySlot == slot)
        s.primarySlot = 0;
    d.labels[site].text = siteLabelText(m, site);
}

void deleteSite(NetworkModel& m, Drawing& d, int site)
{
    m.mapDirty = 1;
    if (site < 1 || site > m.siteCount)
        return;
    for (int i = m.linkCount; i >= 1; --i) {
        const Link& l = m.links[i];
        if (l.fromSite == site || l.toSite == site)
            deleteLink(m, d, i);
    }
    const int n = m.siteCount;
    if (site != n) {
        for (int k = 1; k <= m.linkCount; ++k) {
            Link& l = m.links[k];
            if (l.fromSite >= site)
                --l.fromSite;
            if (l.toSite >= site)
                --l.toSite;
        }
        for (int i = site; i < n; ++i) {
            m.sites[i] = m.sites[i + 1];
            // The elements keep their places in the drawing order; only what they show moves.
            IconElement& icon = d.icons[i];
            const IconElement& nextIcon = d.icons[i + 1];
            icon.picture = nextIcon.picture;
            icon.left = nextIcon.left;
            icon.top = nextIcon.top;
            icon.width = nextIcon.width;
            icon.height = nextIcon.height;
            LabelElement& label = d.labels[i];
            const LabelElement& nextLabel = d.labels[i + 1];
            label.text = nextLabel.text;
            label.left = nextLabel.left;
            label.top = nextLabel.top;
        }
    }
    removeLastLabel(d);
    removeLastIcon(d);
    m.sites[n] = m.blankSite;
    m.siteCount = static_cast<std::int16_t>(n - 1);
}

int findLinkNear(const NetworkModel& m, const Drawing& d, float px, float py)
{
    if (m.siteCount < 1 || m.linkCount < 1)
        return 0;
    // The tolerance follows the first site's icon, whatever the kinds of the sites a line joins.
    const double tol = iconWidth(m.sites[1].kind) / 10.0;
    double best = tol;
    int result = 0;
    for (int i = 1; i <= m.linkCount; ++i) {
        const LineElement& l = d.lines[i];
        const double x1 = l.x1, y1 = l.y1, x2 = l.x2, y2 = l.y2;
        // Distance to the infinite line through both ends, from the angles of the line and of
        // the point seen from end A. The small constant keeps a horizontal line (and a point
        // level with end A) from dividing by zero; it biases the angle very slightly, which
        // is why exact ties are settled by the index below, not by the distance.
        auto distance = [&] {
            const double a = std::atan((x1 - x2) / (y1 - y2 + 0.00001));
            const double b = std::atan((x1 - px) / (y1 - py + 0.00001));
            const double r = std::sqrt((x1 - px) * (x1 - px) + (y1 - py) * (y1 - py));
            return std::fabs(std::sin(a - b) * r);
        };
        // Only the horizontal extent is tested, in both directions of drawing. Only a strictly
        // smaller distance replaces the best, so a tie keeps the lower link index.
        if (x1 + tol > px && x2 - tol < px) {
            const double dist = distance();
            if (dist < best) {
                best = dist;
                result = i;
            }
        }
        if (x1 - tol < px && x2 + tol > px) {
            const double dist = distance();
            if (dist < best) {
                best = dist;
                result = i;
            }
        }
    }
    return result;
}

ReduceResult reduceMap(NetworkModel& m, Drawing& d, const std::string& scratchFolder)
{
    ReduceResult result;
    if (const std::string where = mapValueWithLineBreak(m); !where.empty()) {
        result.message = "Can not reduce the map: " + where + " holds a line break.";
        return result;
    }
    const std::string text = mapFileText(m);

    // The scratch map is the temporary file of a save that is never committed: a unique name,
    // so two programs reducing at once never read each other's, and removed on every path.
    AtomicFileOptions options;
    options.syncData = false;
    options.syncFolder = false;
    AtomicFile scratch(options);
    const std::string scratchName = (std::filesystem::path(scratchFolder) / "maptemp.$$$").string();
    if (!scratch.create(scratchName)) {
        result.message = "Can not create the temporary map file in " + scratchFolder + ": " +
                         scratch.problem();
        return result;
    }
    if (!scratch.write(text) || !scratch.close()) {
        result.message = "Can not write the temporary map file " + scratchName + ": " +
                         scratch.problem();
        return result;
    }
    const std::string path = scratch.temporaryPath();

    // Kept whole so that a failed read leaves the map exactly as it was.
    const NetworkModel savedModel = m;
    const Drawing savedDrawing = d;

    clearMap(m, d);
    m.positionScale = 0.75f;
    const MapReadResult read = readMapFile(path, m);
    m.positionScale = 1;
    scratch.discard();
    if (!read.ok) {
        m = savedModel;
        d = savedDrawing;
        result.message = read.message;
        return result;
    }
    showMap(m, d);
    m.currentFileName = savedModel.currentFileName;
    m.mapDirty = 0;
    result.ok = true;
    return result;
}

}  // namespace kestrel
