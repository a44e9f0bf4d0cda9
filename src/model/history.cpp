#include "model/history.h"

#include <algorithm>

#include "model/maintenance.h"

namespace kestrel {

MapState captureState(const NetworkModel& m, const Drawing& d)
{
    MapState s;
    s.sites.assign(m.sites.begin() + 1, m.sites.begin() + 1 + m.siteCount);
    s.links.assign(m.links.begin() + 1, m.links.begin() + 1 + m.linkCount);
    s.maxQDifference = m.maxQDifference;
    s.maxQChangePercent = m.maxQChangePercent;
    s.maxAlternateQ = m.maxAlternateQ;
    s.maxSecondaryRoutes = m.maxSecondaryRoutes;
    s.icons = d.icons;
    // A ghost's animation frame is passing; the state holds the kind's own picture.
    for (int i = 1; i <= m.siteCount && i < static_cast<int>(s.icons.size()); ++i)
        s.icons[i].picture = pictureFor(m.sites[i].kind);
    s.labels = d.labels;
    const std::size_t lines = std::min<std::size_t>(d.lines.size(), m.linkCount + 1u);
    s.lines.assign(d.lines.begin(), d.lines.begin() + static_cast<std::ptrdiff_t>(lines));
    for (const ElementRef& ref : d.zOrder)
        if (ref.type != ElementType::Line || ref.index < static_cast<int>(lines))
            s.zOrder.push_back(ref);
    return s;
}

void restoreState(const MapState& s, NetworkModel& m, Drawing& d)
{
    const int oldSites = m.siteCount;
    m.siteCount = static_cast<std::int16_t>(s.sites.size());
    m.linkCount = static_cast<std::int16_t>(s.links.size());
    std::copy(s.sites.begin(), s.sites.end(), m.sites.begin() + 1);
    std::copy(s.links.begin(), s.links.end(), m.links.begin() + 1);
    // Entries that fell out of use go back to blank, as a deleted site's entry does.
    for (int i = m.siteCount + 1; i <= oldSites; ++i)
        m.sites[i] = m.blankSite;
    m.maxQDifference = s.maxQDifference;
    m.maxQChangePercent = s.maxQChangePercent;
    m.maxAlternateQ = s.maxAlternateQ;
    m.maxSecondaryRoutes = s.maxSecondaryRoutes;

    d.icons = s.icons;
    d.labels = s.labels;
    d.lines = s.lines;
    d.zOrder = s.zOrder;
}

std::size_t stateBytes(const MapState& s)
{
    std::size_t n = sizeof(MapState) + s.sites.size() * sizeof(Site) +
                    s.links.size() * sizeof(Link) + s.icons.size() * sizeof(IconElement) +
                    s.labels.size() * sizeof(LabelElement) + s.lines.size() * sizeof(LineElement) +
                    s.zOrder.size() * sizeof(ElementRef);
    // Long texts live outside the records.
    const auto text = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() : 0; };
    for (const Site& site : s.sites) {
        n += text(site.name) + text(site.location) + text(site.reserved2);
        for (const SwitchSlot& w : site.switches)
            n += text(w.coverage) + text(w.frequency) + text(w.reserved3);
    }
    for (const LabelElement& l : s.labels)
        n += text(l.text);
    return n;
}

History::History(std::size_t stepLimit, std::size_t byteLimit)
    : stepLimit_(std::max<std::size_t>(stepLimit, 1)), byteLimit_(byteLimit)
{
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
    const std::size_t b = stateBytes(after);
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
    while (entries_.size() > pos_ + 1) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
    while (pos_ > stepLimit_ || (bytes_ > byteLimit_ && pos_ > 1))
        dropOldest();
}

void History::replaceLast(MapState after)
{
    if (!canUndo() || canRedo()) {
        record(std::string(), std::move(after));
        return;
    }
    const std::size_t b = stateBytes(after);
    Entry& e = entries_[pos_];
    bytes_ -= e.bytes;
    e.state = std::move(after);
    e.bytes = b;
    bytes_ += b;
    if (saved_ == static_cast<std::ptrdiff_t>(pos_))
        saved_ = -1;  // the saved state is gone
}

void History::dropOldest()
{
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
    entries_.front().action.clear();
    --pos_;
    saved_ = saved_ > 0 ? saved_ - 1 : -1;
}

std::string History::undoName() const { return canUndo() ? entries_[pos_].action : std::string(); }

std::string History::redoName() const
{
    return canRedo() ? entries_[pos_ + 1].action : std::string();
}

const MapState& History::undo() noexcept
{
    if (canUndo())
        --pos_;
    return entries_[pos_].state;
}

const MapState& History::redo() noexcept
{
    if (canRedo())
        ++pos_;
    return entries_[pos_].state;
}

}  // namespace kestrel
