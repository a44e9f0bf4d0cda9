/*
 * Collects the model's texts that end up in configuration files, so the writer can test them for
 * control characters and name the offending one in a message. The field tables decide which
 * members count, and the entries point into the model, which must outlive them unchanged.
 */
#include "compile/cnftextvalues.h"

#include "model/textfields.h"

namespace kestrel {

bool holdsControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, byte 0xE9 would be -23 and pass for a control character without
        // this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

std::vector<CnfTextValue> cnfTextValuesOf(const NetworkModel& m, int site, int slot)
{
    std::vector<CnfTextValue> v;
    const Site& s = m.sites[site];
    auto add = [&](const char* field, const std::string& value) {
        v.push_back({site, slot, 0, field, &value});
    };
    if (slot == 0) {
        // MapKindOnly fields count only for MAP sites, the kind whose extra fields are written as
        // route lines.
        for (const SiteTextField& f : kSiteTextFields)
            if (f.cnf == CnfUse::Always ||
                (f.cnf == CnfUse::MapKindOnly && s.kind == SiteKind::MAP))
                add(f.name, s.*f.value);
        return v;
    }
    for (const SlotTextField& f : kSlotTextFields)
        if (f.cnf == CnfUse::Always)
            add(f.name, s.switches[slot].*f.value);
    return v;
}

std::vector<CnfTextValue> cnfTextValues(const NetworkModel& m)
{
    std::vector<CnfTextValue> v;
    // Slot 0 yields the site's own texts, so the loop starts there.
    for (int i = 1; i <= m.siteCount; ++i)
        for (int j = 0; j <= kSlotsPerSite; ++j) {
            const std::vector<CnfTextValue> more = cnfTextValuesOf(m, i, j);
            v.insert(v.end(), more.begin(), more.end());
        }
    for (int l = 1; l <= m.linkCount; ++l)
        v.push_back({0, 0, l, "digi", &m.links[l].digi});
    return v;
}

std::string textValueName(const NetworkModel& m, const CnfTextValue& v)
{
    std::string text = std::string("the ") + v.field + " of ";
    if (v.link != 0)
        return text + "link " + std::to_string(v.link);
    text += "site " + std::to_string(v.site);
    if (v.slot != 0)
        text += ", slot " + std::to_string(v.slot);
    // A name that itself holds a control character is left out, as it would break the message
    // line.
    const std::string& name = m.sites[v.site].name;
    if (!name.empty() && !holdsControlCharacter(name))
        text += " (" + name + ")";
    return text;
}

}  // namespace kestrel
