/*
 * Turns the network model into the icons, labels and lines of a Drawing and keeps those in step as
 * sites and links change. Table indices match the model's site and link numbers, which start at 1,
 * while zOrder holds type and index references from bottom to top. showMap fills an empty drawing;
 * after that, the smaller functions add, remove, move or restyle single elements. Positions flow
 * one way, from the model to the drawing, so the model has to be updated before a refresh. Line
 * width and colour depend on which links share a slot, so styling one link can also change its
 * neighbours.
 */
#include "model/drawing.h"

#include <algorithm>

#include "model/slots.h"

namespace kestrel {

Picture pictureFor(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return Picture::Site;
    case SiteKind::USER: return Picture::User;
    case SiteKind::GHOST: return Picture::Ghost;
    case SiteKind::MAP: return Picture::Interface;
    case SiteKind::TNC: return Picture::Tnc;
    case SiteKind::DR200: return Picture::Dr200;
    }
    // Reached only when the kind holds a value outside the cases above; it is then drawn as a
    // site.
    return Picture::Site;
}

float pictureWidth(Picture p)
{
    switch (p) {
    case Picture::Site: return iconWidth(SiteKind::SITE);
    case Picture::User: return iconWidth(SiteKind::USER);
    // The three ghost pictures share one size, so switching between them needs no new layout.
    case Picture::Ghost:
    case Picture::Ghost1:
    case Picture::Ghost2: return iconWidth(SiteKind::GHOST);
    case Picture::Interface: return iconWidth(SiteKind::MAP);
    case Picture::Tnc: return iconWidth(SiteKind::TNC);
    case Picture::Dr200: return iconWidth(SiteKind::DR200);
    }
    return iconWidth(SiteKind::SITE);
}

float pictureHeight(Picture p)
{
    switch (p) {
    case Picture::Site: return iconHeight(SiteKind::SITE);
    case Picture::User: return iconHeight(SiteKind::USER);
    case Picture::Ghost:
    case Picture::Ghost1:
    case Picture::Ghost2: return iconHeight(SiteKind::GHOST);
    case Picture::Interface: return iconHeight(SiteKind::MAP);
    case Picture::Tnc: return iconHeight(SiteKind::TNC);
    case Picture::Dr200: return iconHeight(SiteKind::DR200);
    }
    return iconHeight(SiteKind::SITE);
}

int addIconAtBottom(Drawing& d, Picture picture, float left, float top)
{
    IconElement e;
    e.picture = picture;
    e.left = left;
    e.top = top;
    e.width = pictureWidth(picture);
    e.height = pictureHeight(picture);
    d.icons.push_back(e);
    const int n = static_cast<int>(d.icons.size()) - 1;
    // Inserting at the front puts the icon beneath everything else. References hold table indices,
    // not positions in zOrder, so the shift leaves the others valid.
    d.zOrder.insert(d.zOrder.begin(), ElementRef{ElementType::Icon, n});
    return n;
}

int addLabelAtBottom(Drawing& d, const std::string& text, float left, float top)
{
    LabelElement e;
    e.text = text;
    e.left = left;
    e.top = top;
    d.labels.push_back(e);
    const int n = static_cast<int>(d.labels.size()) - 1;
    d.zOrder.insert(d.zOrder.begin(), ElementRef{ElementType::Label, n});
    return n;
}

int addLineAtTop(Drawing& d, float x1, float y1, float x2, float y2)
{
    LineElement e;
    e.x1 = x1;
    e.y1 = y1;
    e.x2 = x2;
    e.y2 = y2;
    d.lines.push_back(e);
    const int n = static_cast<int>(d.lines.size()) - 1;
    d.zOrder.push_back(ElementRef{ElementType::Line, n});
    return n;
}

namespace {

// Only the last element can be dropped this way: no other index moves, so the remaining references
// in zOrder need no renumbering.
template <class T>
void removeLast(Drawing& d, std::vector<T>& table, ElementType type)
{
    // Entry 0 stands for no site or link and has to stay, or the numbering from 1 would shift.
    if (table.size() <= 1)
        return;
    const int n = static_cast<int>(table.size()) - 1;
    table.pop_back();
    const ElementRef ref{type, n};
    d.zOrder.erase(std::remove(d.zOrder.begin(), d.zOrder.end(), ref), d.zOrder.end());
}

// Appends without touching the order of what is already drawn (showMap builds an empty drawing
// in index order, so later sites lie above earlier ones and every line lies above all icons).
void appendToTop(Drawing& d, ElementRef ref) { d.zOrder.push_back(ref); }

}  // namespace

void removeLastIcon(Drawing& d) { removeLast(d, d.icons, ElementType::Icon); }
void removeLastLabel(Drawing& d) { removeLast(d, d.labels, ElementType::Label); }
void removeLastLine(Drawing& d) { removeLast(d, d.lines, ElementType::Line); }
int iconCount(const Drawing& d) { return static_cast<int>(d.icons.size()) - 1; }
int lineCount(const Drawing& d) { return static_cast<int>(d.lines.size()) - 1; }

// Assigning a fresh value resets the tables and zOrder together, so no reference outlives its
// element.
void clearDrawing(Drawing& d) { d = Drawing{}; }

float anchorX(const NetworkModel& m, int site, int slot)
{
    return m.sites[site].x + slotOffsetX(m, site, slot);
}

float anchorY(const NetworkModel& m, int site, int slot)
{
    return m.sites[site].y + slotOffsetY(m, site, slot);
}

// ---- line styles ----

namespace {

// An end is a site together with a slot: links at slots 1 and 2 of the same site do not share an
// end.
bool sameEnd(int siteA, int slotA, int siteB, int slotB)
{
    return siteA == siteB && slotA == slotB;
}

LineElement* lineAt(Drawing& d, int k) { return &d.lines[k]; }

void setNormal(LineElement* line)
{
    line->width = 1;
    line->color = kLinkGreen;
}

// True when links a and b have an end in common, over the four pairings of their ends.
bool shareAnEnd(const Link& a, const Link& b)
{
    return sameEnd(a.fromSite, a.fromSlot, b.fromSite, b.fromSlot) ||
           sameEnd(a.toSite, a.toSlot, b.fromSite, b.fromSlot) ||
           sameEnd(a.fromSite, a.fromSlot, b.toSite, b.toSlot) ||
           sameEnd(a.toSite, a.toSlot, b.toSite, b.toSlot);
}

}  // namespace

// Returns lines to normal when the deleted link was the only other one at their end. It reads the
// deleted link's record and the old numbering, so it has to run while m.links and d.lines still
// hold that link.
void restyleAfterDelete(const NetworkModel& m, Drawing& d, int link, int count)
{
    const Link& del = m.links[link];
    int firstEndCount = 0;
    int secondEndCount = 0;
    // Counts the other links at each end of the deleted one. With three links on a slot, deleting
    // one gives a count of 2: the two left still share the slot and keep their style. With two
    // links the count is 1, and the one left has lost its neighbour there.
    for (int k = 1; k <= count; ++k) {
        if (k == link)
            continue;
        const Link& l = m.links[k];
        if (sameEnd(l.fromSite, l.fromSlot, del.fromSite, del.fromSlot) ||
            sameEnd(l.toSite, l.toSlot, del.fromSite, del.fromSlot))
            ++firstEndCount;
        if (sameEnd(l.fromSite, l.fromSlot, del.toSite, del.toSlot) ||
            sameEnd(l.toSite, l.toSlot, del.toSite, del.toSlot))
            ++secondEndCount;
    }
    for (int k = 1; k <= count; ++k) {
        if (k == link)
            continue;
        const Link& l = m.links[k];
        // The pairings, each with the count of the deleted link's end that takes part in it.
        const bool pairings[4] = {
            sameEnd(del.fromSite, del.fromSlot, l.fromSite, l.fromSlot) && firstEndCount == 1,
            sameEnd(del.toSite, del.toSlot, l.fromSite, l.fromSlot) && secondEndCount == 1,
            sameEnd(del.fromSite, del.fromSlot, l.toSite, l.toSlot) && firstEndCount == 1,
            sameEnd(del.toSite, del.toSlot, l.toSite, l.toSlot) && secondEndCount == 1,
        };
        for (bool p : pairings) {
            if (p) {
                // The reset comes first because styleLink only adds emphasis and never takes it
                // away. Styling again, with the deleted link excluded, brings back width 3 if the
                // line still shares its other end, and purple if it has a digipeater.
                setNormal(lineAt(d, k));
                styleLink(m, d, k, count, link);
            }
        }
    }
}

// Compares the link with links 1 to count, skipping itself and `excluded`; 0 excludes none. A link
// that shares no end keeps its present width, so a line that may have been emphasised has to be
// reset beforehand.
void styleLink(const NetworkModel& m, Drawing& d, int link, int count, int excluded)
{
    LineElement* line = lineAt(d, link);
    const Link& l = m.links[link];
    for (int v = 1; v <= count; ++v) {
        if (v == link || v == excluded)
            continue;
        const Link& other = m.links[v];
        if (!shareAnEnd(l, other))
            continue;
        LineElement* otherLine = lineAt(d, v);
        otherLine->width = 3;
        // A neighbour with a digipeater is widened but keeps its colour.
        if (other.digi.empty())
            otherLine->color = kLinkRed;
        line->width = 3;
        line->color = kLinkRed;
    }
    // Comes after the loop so that purple wins over the red of a shared end; the width stays 3.
    if (!l.digi.empty())
        line->color = kLinkPurple;
}

std::uint32_t restingLinkColor(const NetworkModel& m, const Drawing& d, int link)
{
    if (!m.links[link].digi.empty())
        return kLinkPurple;
    // Width 3 is the drawing's record of a shared end, so the answer is only right while the
    // line's style is up to date.
    if (d.lines[link].width == 3)
        return kLinkRed;
    return kLinkGreen;
}

// Appends without clearing, so the drawing has to be empty for element numbers to match the site
// and link numbers.
void showMap(const NetworkModel& m, Drawing& d)
{
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        IconElement icon;
        icon.picture = pictureFor(s.kind);
        icon.left = s.x;
        icon.top = s.y;
        icon.width = pictureWidth(icon.picture);
        icon.height = pictureHeight(icon.picture);
        d.icons.push_back(icon);
        appendToTop(d, {ElementType::Icon, iconCount(d)});

        LabelElement label;
        label.text = siteLabelText(m, i);
        label.left = s.x + s.labelDx;
        label.top = s.y + s.labelDy;
        d.labels.push_back(label);
        appendToTop(d, {ElementType::Label, static_cast<int>(d.labels.size()) - 1});
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& k = m.links[i];
        addLineAtTop(d, anchorX(m, k.fromSite, k.fromSlot), anchorY(m, k.fromSite, k.fromSlot),
                     anchorX(m, k.toSite, k.toSlot), anchorY(m, k.toSite, k.toSlot));
        // Only earlier links have lines yet, hence the count i - 1. If links 1 and 2 share a slot,
        // link 1 is first drawn normal, then widened when link 2 is styled.
        styleLink(m, d, i, i - 1, 0);
    }
}

// The site has to be the newest in the model, so that the appended icon and label get its number.
// The label goes in after the icon, and so lies beneath it.
void addSiteElements(const NetworkModel& m, Drawing& d, int site)
{
    const Site& s = m.sites[site];
    addIconAtBottom(d, pictureFor(s.kind), s.x, s.y);
    addLabelAtBottom(d, s.name, s.x + s.labelDx, s.y + s.labelDy);
}

void reanchorLinks(const NetworkModel& m, Drawing& d, int site)
{
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        LineElement& line = d.lines[k];
        if (l.fromSite == site) {
            line.x1 = anchorX(m, site, l.fromSlot);
            line.y1 = anchorY(m, site, l.fromSlot);
        }
        // Not an else: a link with both ends at this site needs both of its ends moved.
        if (l.toSite == site) {
            line.x2 = anchorX(m, site, l.toSlot);
            line.y2 = anchorY(m, site, l.toSlot);
        }
    }
}

// Brings positions up to date from the model; picture and size stay as they are. The label is
// placed by its offset from the icon, so it follows a move.
void refreshSite(const NetworkModel& m, Drawing& d, int site, bool withText)
{
    const Site& s = m.sites[site];
    d.icons[site].left = s.x;
    d.icons[site].top = s.y;
    LabelElement& label = d.labels[site];
    label.left = s.x + s.labelDx;
    label.top = s.y + s.labelDy;
    if (withText)
        label.text = siteLabelText(m, site);
    reanchorLinks(m, d, site);
}

// The model is written first because refreshSite reads the new position from it. The label text
// does not depend on the move and is left alone.
void moveSite(NetworkModel& m, Drawing& d, int site, float left, float top)
{
    m.sites[site].x = left;
    m.sites[site].y = top;
    refreshSite(m, d, site, false);
}

}  // namespace kestrel
