/*
 * Turns a model and its drawing into states that share unchanged records, puts such states back,
 * and keeps them in a bounded list for undo and redo. captureState makes a state, record or
 * replaceLast stores it, and undo or redo hands one back for restoreState to apply. Entry pos_ is
 * the current state, and those after it can be redone. Byte counts are relative to the entry
 * before, so adding or dropping entries must keep them and their sum bytes_ in step.
 */
#include "model/history.h"

#include <algorithm>
#include <type_traits>

#include "model/maintenance.h"

namespace kestrel {

MapState captureState(const NetworkModel& m, const Drawing& d, const MapState* previous)
{
    MapState s;
    // Tables in a state count from 0, while the model's entries count from 1.
    const auto site = [&](std::size_t i) -> const Site& { return m.sites[i + 1]; };
    s.sites = decltype(s.sites)::capture(static_cast<std::size_t>(m.siteCount), site,
                                         previous ? &previous->sites : nullptr);
    const auto link = [&](std::size_t i) -> const Link& { return m.links[i + 1]; };
    s.links = decltype(s.links)::capture(static_cast<std::size_t>(m.linkCount), link,
                                         previous ? &previous->links : nullptr);
    s.maxQDifference = m.maxQDifference;
    s.maxQChangePercent = m.maxQChangePercent;
    s.maxAlternateQ = m.maxAlternateQ;
    s.maxSecondaryRoutes = m.maxSecondaryRoutes;
    // A ghost's animation frame is passing; the state holds the kind's own picture.
    const auto icon = [&](std::size_t i) {
        // Changed on a copy, so the drawing keeps its frame. Without this, captures taken at
        // different frames would differ and could not share those icon chunks.
        IconElement e = d.icons[i];
        if (i >= 1 && i <= static_cast<std::size_t>(m.siteCount))
            e.picture = pictureFor(m.sites[i].kind);
        return e;
    };
    s.icons = decltype(s.icons)::capture(d.icons.size(), icon, previous ? &previous->icons : nullptr);
    const auto label = [&](std::size_t i) -> const LabelElement& { return d.labels[i]; };
    s.labels =
        decltype(s.labels)::capture(d.labels.size(), label, previous ? &previous->labels : nullptr);
    // Entry 0 is unused, so 3 links keep at most 4 line entries, 0 to 3; leftovers past them are
    // cut.
    const std::size_t lines = std::min<std::size_t>(d.lines.size(), m.linkCount + 1u);
    const auto line = [&](std::size_t i) -> const LineElement& { return d.lines[i]; };
    s.lines = decltype(s.lines)::capture(lines, line, previous ? &previous->lines : nullptr);
    // References to the lines cut above are left out, or the restored order would point past the
    // end of the line table.
    std::vector<ElementRef> order;
    order.reserve(d.zOrder.size());
    for (const ElementRef& ref : d.zOrder)
        if (ref.type != ElementType::Line || ref.index < static_cast<int>(lines))
            order.push_back(ref);
    const auto ref = [&](std::size_t i) -> const ElementRef& { return order[i]; };
    s.zOrder =
        decltype(s.zOrder)::capture(order.size(), ref, previous ? &previous->zOrder : nullptr);
    return s;
}

ModelPatch ModelPatch::countsOf(const NetworkModel& m)
{
    ModelPatch p;
    p.siteCount = m.siteCount;
    p.linkCount = m.linkCount;
    p.maxQDifference = m.maxQDifference;
    p.maxQChangePercent = m.maxQChangePercent;
    p.maxAlternateQ = m.maxAlternateQ;
    p.maxSecondaryRoutes = m.maxSecondaryRoutes;
    return p;
}

void ModelPatch::apply(NetworkModel& m) noexcept
{
    // apply is noexcept, so a move that threw would end the program; this turns that into a
    // compile error.
    static_assert(std::is_nothrow_move_assignable_v<Site> &&
                  std::is_nothrow_move_assignable_v<Link>);
    // Moves the records out, so a patch can be applied only once.
    for (auto& [i, site] : sites)
        m.sites[i] = std::move(site);
    for (auto& [i, link] : links)
        m.links[i] = std::move(link);
    m.siteCount = siteCount;
    m.linkCount = linkCount;
    m.maxQDifference = maxQDifference;
    m.maxQChangePercent = maxQChangePercent;
    m.maxAlternateQ = maxAlternateQ;
    m.maxSecondaryRoutes = maxSecondaryRoutes;
}

StateRestore::StateRestore(const MapState& s, const NetworkModel& m)
    : icons_(s.icons.toVector()), labels_(s.labels.toVector()), lines_(s.lines.toVector()),
      zOrder_(s.zOrder.toVector())
{
    model_.siteCount = static_cast<std::int16_t>(s.sites.size());
    model_.linkCount = static_cast<std::int16_t>(s.links.size());
    model_.maxQDifference = s.maxQDifference;
    model_.maxQChangePercent = s.maxQChangePercent;
    model_.maxAlternateQ = s.maxAlternateQ;
    model_.maxSecondaryRoutes = s.maxSecondaryRoutes;
    // Only the records that differ are copied; the rest of the model stays where it is.
    for (int i = 1; i <= model_.siteCount; ++i)
        if (!(m.sites[i] == s.sites[i - 1]))
            model_.sites.emplace_back(i, s.sites[i - 1]);
    // Entries that fall out of use go back to blank, as a deleted site's entry does.
    for (int i = model_.siteCount + 1; i <= m.siteCount; ++i)
        if (!(m.sites[i] == m.blankSite))
            model_.sites.emplace_back(i, m.blankSite);
    // Links past the restored count are not blanked as sites are: going from 5 links to 3 leaves
    // entries 4 and 5 in place, out of use through linkCount alone.
    for (int i = 1; i <= model_.linkCount; ++i)
        if (!(m.links[i] == s.links[i - 1]))
            model_.links.emplace_back(i, s.links[i - 1]);
}

void StateRestore::apply(NetworkModel& m, Drawing& d) noexcept
{
    model_.apply(m);
    d.icons = std::move(icons_);
    d.labels = std::move(labels_);
    d.lines = std::move(lines_);
    d.zOrder = std::move(zOrder_);
}

void restoreState(const MapState& s, NetworkModel& m, Drawing& d)
{
    StateRestore r(s, m);
    r.apply(m, d);
}

namespace {

// Long texts live outside the records.
std::size_t textBytes(const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; }

std::size_t outside(const Site& site)
{
    // A text of capacity 15 or less counts 0, as it is taken to lie inside the string object;
    // capacity 40 counts 41 with the terminator.
    std::size_t n = textBytes(site.dnic) + textBytes(site.name) + textBytes(site.passwordFile) +
                    textBytes(site.location) + textBytes(site.defaultL3W) +
                    textBytes(site.defaultTimeout) + textBytes(site.defaultMaxVC) +
                    textBytes(site.defaultInfoFile) + textBytes(site.reserved2) +
                    textBytes(site.reserved3) + textBytes(site.reserved4);
    for (const SwitchSlot& w : site.switches)
        n += textBytes(w.callsign) + textBytes(w.address) + textBytes(w.digiCall) +
             textBytes(w.frequency) + textBytes(w.l3w) + textBytes(w.timeout) +
             textBytes(w.maxVC) + textBytes(w.infoFile) + textBytes(w.version) +
             textBytes(w.coverage) + textBytes(w.reserved3) + textBytes(w.reserved4) +
             textBytes(w.reserved5);
    return n;
}
std::size_t outside(const Link& l) { return textBytes(l.digi); }
std::size_t outside(const LabelElement& l) { return textBytes(l.text); }
// Chosen for records with no overload above. A record type that gains a text needs its own
// overload, or the history's byte bound will not see that text.
template <class T>
std::size_t outside(const T&)
{
    return 0;
}

std::size_t bytesBeyond(const MapState& s, const MapState* p)
{
    const auto rec = [](const auto& r) { return outside(r); };
    return sizeof(MapState) + s.sites.bytesBeyond(p ? &p->sites : nullptr, rec) +
           s.links.bytesBeyond(p ? &p->links : nullptr, rec) +
           s.icons.bytesBeyond(p ? &p->icons : nullptr, rec) +
           s.labels.bytesBeyond(p ? &p->labels : nullptr, rec) +
           s.lines.bytesBeyond(p ? &p->lines : nullptr, rec) +
           s.zOrder.bytesBeyond(p ? &p->zOrder : nullptr, rec);
}

}  // namespace

std::size_t stateBytes(const MapState& s) { return bytesBeyond(s, nullptr); }

std::size_t stateBytes(const MapState& s, const MapState& previous)
{
    return bytesBeyond(s, &previous);
}

History::History(std::size_t stepLimit, std::size_t byteLimit)
    : stepLimit_(std::max<std::size_t>(stepLimit, 1)), byteLimit_(byteLimit)
{
    // Gives the list its first entry; from here on it is never empty, so entries_[pos_] stays
    // valid.
    reset(MapState{});
}

void History::reset(MapState initial)
{
    // The new list is made aside: out of memory leaves the history as it was.
    const std::size_t b = stateBytes(initial);
    std::deque<Entry> fresh;
    fresh.push_back({std::string(), std::move(initial), b});
    entries_.swap(fresh);
    bytes_ = b;
    pos_ = 0;
    saved_ = 0;
}

void History::record(std::string action, MapState after)
{
    // The saved state was a redo that can no longer be reached.
    const bool savedDropped = saved_ > static_cast<std::ptrdiff_t>(pos_);
    const std::size_t b = stateBytes(after, entries_[pos_].state);
    // The first redo entry, if any, is overwritten rather than dropped before the new one is
    // appended: appending is the one step that can run out of memory, and a failure there
    // must not cost the redo steps.
    Entry e{std::move(action), std::move(after), b};
    if (entries_.size() > pos_ + 1) {
        bytes_ -= entries_[pos_ + 1].bytes;
        entries_[pos_ + 1] = std::move(e);
    } else {
        entries_.push_back(std::move(e));
    }
    if (savedDropped)
        saved_ = -1;
    bytes_ += b;
    ++pos_;
    // With entries 0 to 4 and pos_ at 2, the new state has replaced entry 3, pos_ is now 3, and
    // entry 4 goes here.
    while (entries_.size() > pos_ + 1) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
    // A step limit of 200 allows 201 entries, as the first is no step. The byte limit stops at one
    // step, so the latest action can be undone however large its states are.
    while (pos_ > stepLimit_ || (bytes_ > byteLimit_ && pos_ > 1))
        dropOldest();
}

void History::replaceLast(MapState after)
{
    // With no step to replace, or with redo steps that follow, this becomes a new step without a
    // name.
    if (!canUndo() || canRedo()) {
        record(std::string(), std::move(after));
        return;
    }
    // Counted beyond the entry before the one it replaces, which stays.
    const std::size_t b = stateBytes(after, entries_[pos_ - 1].state);
    // This is the last entry, so no later byte count was measured against it. Its action name
    // stays.
    Entry& e = entries_[pos_];
    bytes_ -= e.bytes;
    e.state = std::move(after);
    e.bytes = b;
    bytes_ += b;
    if (saved_ == static_cast<std::ptrdiff_t>(pos_))
        saved_ = -1;  // the saved state is gone
}

void History::dropOldest() noexcept
{
    // Needs a second entry to become the first; record calls this only while pos_ is at least 2.
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
    // The new first entry now holds on its own what it shared with the one forgotten.
    Entry& first = entries_.front();
    // If the dropped entry counted 1000 bytes and this one 50 beyond it, this one may now count
    // about 1000 by itself, so the total falls by only about 50.
    bytes_ -= first.bytes;
    first.bytes = stateBytes(first.state);
    bytes_ += first.bytes;
    first.action.clear();
    --pos_;
    // Positions moved down by one: 3 becomes 2, while 0 was the entry just dropped and becomes -1.
    saved_ = saved_ > 0 ? saved_ - 1 : -1;
}

// A name is kept on the entry its action led to: undo reads it from the current entry, redo from
// the next.
std::string History::undoName() const { return canUndo() ? entries_[pos_].action : std::string(); }

std::string History::redoName() const
{
    return canRedo() ? entries_[pos_ + 1].action : std::string();
}

const MapState& History::undo() noexcept
{
    if (canUndo())
        --pos_;
    // The reference points into the list and must not be used once that entry is dropped or
    // replaced.
    return entries_[pos_].state;
}

const MapState& History::redo() noexcept
{
    if (canRedo())
        ++pos_;
    return entries_[pos_].state;
}

}  // namespace kestrel
