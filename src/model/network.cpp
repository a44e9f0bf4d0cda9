/*
 * Gives icon sizes, name words and label texts by site kind, appends sites to the model and
 * empties it. addSite builds on the size and word functions to place the new site's label and make
 * its name. The live sites are entries 1 to siteCount: addSite raises that count by one, and
 * resetModel sets it to 0 and leaves the entries as they are.
 */
#include "model/network.h"

namespace kestrel {

float iconWidth(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return 675;
    case SiteKind::USER: return 690;
    case SiteKind::GHOST: return 510;
    case SiteKind::MAP: return 510;
    case SiteKind::TNC: return 525;
    case SiteKind::DR200: return 495;
    }
    // Reached only by a value outside the enumeration, which is sized like a SITE.
    return 675;
}

float iconHeight(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return 675;
    case SiteKind::USER: return 660;
    case SiteKind::GHOST: return 570;
    case SiteKind::MAP: return 570;
    case SiteKind::TNC: return 360;
    case SiteKind::DR200: return 450;
    }
    return 675;
}

const char* kindNameWord(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return "SITE";
    case SiteKind::USER: return "USER";
    case SiteKind::GHOST: return "GHOST";
    case SiteKind::MAP: return "MAP";
    case SiteKind::TNC: return "TNC";
    case SiteKind::DR200: return "DR200";
    }
    return "SITE";
}

std::string switchName(const NetworkModel& model, int site, int slot)
{
    return model.sites[site].name + std::to_string(slot);
}

std::string siteLabelText(const NetworkModel& model, int site)
{
    const Site& s = model.sites[site];
    static const std::string nl = "\r\n";
    switch (s.kind) {
    case SiteKind::USER: return s.name + nl + s.switches[6].callsign;
    case SiteKind::GHOST: return s.name + nl + s.switches[6].address;
    case SiteKind::TNC:
    case SiteKind::DR200: return s.name + nl + s.switches[1].callsign + nl + s.switches[1].address;
    default: break;
    }
    // Only SITE and MAP get here. With primarySlot still 0, as a new site has it, the label is the
    // name alone.
    if (slotIndexValid(s.primarySlot)) {
        const SwitchSlot& p = s.switches[s.primarySlot];
        return s.name + nl + p.callsign + nl + p.address;
    }
    return s.name;
}

AddResult addSite(NetworkModel& model, SiteKind kind, float x, float y)
{
    AddResult r;
    if (model.siteCount >= kMaxSites) {
        r.message = "The map already holds " + std::to_string(kMaxSites) +
                    " nodes, the most it can hold. Delete a node before adding another.";
        return r;
    }
    const int n = model.siteCount + 1;
    model.siteCount = static_cast<std::int16_t>(n);
    Site& s = model.sites[n];
    // The entry may still hold a site from before a reset, so the blank copy must come before the
    // fields set below.
    s = model.blankSite;
    s.kind = kind;
    s.x = x;
    s.y = y;
    // Centres the label under the icon: a SITE gets 675 / 2 - 960 / 2 = -142.5 across and 675 *
    // 1.1 = 742.5 down.
    s.labelDx = iconWidth(kind) / 2 - kLabelWidth / 2;
    s.labelDy = iconHeight(kind) * 1.1f;
    s.name = std::string(kindNameWord(kind)) + std::to_string(n);
    s.dnic = "3100";
    s.defaultL3W = "2";
    s.defaultTimeout = "900";
    s.defaultMaxVC = "20";
    s.defaultInfoFile = "DEFAULT.TXT";
    switch (kind) {
    case SiteKind::USER:
    case SiteKind::GHOST: s.noBuild = 1; break;
    case SiteKind::MAP:
        s.noBuild = 1;
        s.defaultMaxVC.clear();
        s.defaultInfoFile.clear();
        break;
    case SiteKind::TNC:
    case SiteKind::DR200:
        // Slot 1 is also the one siteLabelText shows for these two kinds.
        s.primarySlot = 1;
        s.switches[3].flag = 1;
        break;
    case SiteKind::SITE: break;
    }
    model.mapDirty = 1;
    r.ok = true;
    r.index = n;
    return r;
}

void resetModel(NetworkModel& model)
{
    model.siteCount = 0;
    model.linkCount = 0;
    model.maxQDifference = 0;
    model.maxQChangePercent = 0;
    model.maxAlternateQ = 0;
    model.mapDirty = 0;
}

}  // namespace kestrel
