#include "model/document.h"

#include <algorithm>

#include <filesystem>
#include <new>
#include <type_traits>
#include <utility>

#include "model/place.h"

namespace kestrel {

// ---- history ----

// What an edit may change of the model: the entries of a few sites (an entry just past the
// last, for an append) and a range of links, or, for an edit that renumbers, anything. Only
// that is kept aside against a shortage, so an edit of one site copies that site and not the
// whole model (a deletion keeps the sites after the first one deleted, and the links); the
// drawing, small beside the model's tables, is kept whole.
struct EditScope {
    std::vector<int> sites;
    int firstLink = 1;
    int lastLink = 0;
    bool wholeModel = false;

    static EditScope none() { return {}; }
    static EditScope everything() { return {{}, 1, 0, true}; }
    static EditScope site(int s) { return {{s}, 1, 0, false}; }
    static EditScope links(int first, int last) { return {{}, first, last, false}; }
    // Sites from `first` on move down and links are removed and renumbered.
    static EditScope removal(const NetworkModel& m, int first)
    {
        EditScope scope = links(1, m.linkCount);
        for (int i = std::max(first, 1); i <= m.siteCount; ++i)
            scope.sites.push_back(i);
        return scope;
    }
};

namespace {

// The part of the map an edit may change, as it was before the edit. Putting it back only
// moves, so it cannot run short itself.
class KeptMap {
public:
    KeptMap(const NetworkModel& m, const Drawing& d, const EditScope& scope)
        : records_(ModelPatch::countsOf(m)), drawing_(d)
    {
        if (scope.wholeModel) {
            whole_ = std::make_unique<NetworkModel>(m);
            return;
        }
        records_.sites.reserve(scope.sites.size());
        for (int i : scope.sites)
            if (i >= 1 && i <= kMaxSites)
                records_.sites.emplace_back(i, m.sites[i]);
        const int first = std::max(scope.firstLink, 1);
        const int last = std::min(scope.lastLink, kMaxLinks);
        if (last >= first) {
            records_.links.reserve(static_cast<std::size_t>(last - first + 1));
            for (int i = first; i <= last; ++i)
                records_.links.emplace_back(i, m.links[i]);
        }
    }

    void putBack(NetworkModel& m, Drawing& d) noexcept
    {
        static_assert(std::is_nothrow_move_assignable_v<NetworkModel> &&
                      std::is_nothrow_move_assignable_v<Drawing>);
        if (whole_)
            m = std::move(*whole_);
        else
            records_.apply(m);
        d = std::move(drawing_);
    }

private:
    std::unique_ptr<NetworkModel> whole_;
    ModelPatch records_;
    Drawing drawing_;
};

}  // namespace

template <class Edit>
void Document::allOrNothing(const EditScope& scope, Edit&& edit)
{
    // The map before this edit, as the last step left it (every edit ends with the map equal
    // to the history's current state): memory running out half-way puts it back, so the
    // window never keeps a map half edited (a record half copied, a drawing that no longer
    // matches it). What the edit may change is kept aside before it, so that putting it back
    // is a move, which cannot run short itself. Once the step is recorded, the edit is done: a
    // shortage while the views are told leaves it so.
    KeptMap kept(model_, drawing_, scope);
    stepMade_ = false;
    try {
        edit();
    } catch (const std::bad_alloc&) {
        if (!stepMade_) {
            kept.putBack(model_, drawing_);
            updateDirty();
        }
        throw;
    }
}

void Document::startHistory()
{
    history_.reset(captureState(model_, drawing_));
    changedWithoutStep_ = false;
    model_.mapDirty = 0;
}

void Document::resetHistory() { startHistory(); }

void Document::updateDirty()
{
    model_.mapDirty = (!history_.atSaved() || changedWithoutStep_) ? 1 : 0;
}

void Document::commit(const std::string& action, unsigned what, int site, bool merge)
{
    const DocumentChange change{what | DocumentChange::Dirty | DocumentChange::History, site,
                                action};
    const std::vector<DocumentListener> listeners = listenersNow();
    MapState after = captureState(model_, drawing_, &history_.current());
    if (after == history_.current()) {
        // Nothing to take back, yet the user did edit: the map counts as changed.
        changedWithoutStep_ = true;
    } else if (merge) {
        history_.replaceLast(std::move(after));
    } else {
        history_.record(action, std::move(after));
    }
    stepMade_ = true;
    updateDirty();
    tell(listeners, change);
}

void Document::markChanged(const std::string& action) { commit(action, 0, 0); }

bool Document::undo() { return stepInHistory(false); }

bool Document::redo() { return stepInHistory(true); }

bool Document::stepInHistory(bool forward)
{
    if (forward ? !history_.canRedo() : !history_.canUndo())
        return false;
    // Whatever can run out of memory is done first, aside: the notice, and the records and
    // drawing as the step leaves them (StateRestore). Only then do the map, the drawing and the history's position
    // change, by moves that cannot fail, so a shortage never leaves the map half put back or
    // out of step with the history.
    const DocumentChange change{DocumentChange::Replaced | DocumentChange::Sites |
                                    DocumentChange::Links | DocumentChange::Options |
                                    DocumentChange::Renumbered | DocumentChange::Dirty |
                                    DocumentChange::History,
                                0, forward ? history_.redoName() : history_.undoName()};
    const std::vector<DocumentListener> listeners = listenersNow();
    StateRestore restore(forward ? history_.redoState() : history_.undoState(), model_);
    restore.apply(model_, drawing_);
    if (forward)
        history_.redo();
    else
        history_.undo();
    changedWithoutStep_ = false;
    updateDirty();
    tell(listeners, change);
    return true;
}

// ---- the document as a whole ----

namespace {
// The add-node commands' names, as their menu items read.
std::string addNodeActionName(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return "Add site";
    case SiteKind::USER: return "Add user";
    case SiteKind::GHOST: return "Add ghost site";
    case SiteKind::MAP: return "Add map interface";
    case SiteKind::TNC: return "Add single TNC";
    case SiteKind::DR200: return "Add DR200";
    }
    return "Add site";
}

// Emptied as the map window is when it is created anew; the board keeps the window's size.
void emptyDrawing(Drawing& d)
{
    const float w = d.width, h = d.height;
    clearDrawing(d);
    d.width = w;
    d.height = h;
}

constexpr unsigned kEverything = DocumentChange::Replaced | DocumentChange::Sites |
                                 DocumentChange::Links | DocumentChange::Options |
                                 DocumentChange::Renumbered | DocumentChange::Dirty |
                                 DocumentChange::History | DocumentChange::FileName;
}  // namespace

void Document::clear()
{
    // Made aside and moved in, as Open does, so running out of memory keeps the map.
    const std::vector<DocumentListener> listeners = listenersNow();
    NetworkModel fresh = model_;
    resetModel(fresh);  // what clearMap does, but the board keeps the window's size
    fresh.currentFileName = kUntitledMap;
    Drawing freshDrawing = drawing_;
    emptyDrawing(freshDrawing);
    History freshHistory;
    freshHistory.reset(captureState(fresh, freshDrawing));

    model_ = std::move(fresh);
    drawing_ = std::move(freshDrawing);
    history_ = std::move(freshHistory);
    changedWithoutStep_ = false;
    fileStamp = {};
    tell(listeners, {kEverything, 0, {}});
}

MapReadResult Document::load(const std::string& path)
{
    // The new map, its drawing and its history are made aside and only then swapped in, so a
    // failed read, and memory running out half-way, leave nothing half replaced.
    const std::vector<DocumentListener> listeners = listenersNow();
    NetworkModel fresh = model_;
    resetModel(fresh);
    fresh.positionScale = 1;
    const MapReadResult r = readMapFile(path, fresh);
    if (r.ok) {
        fresh.currentFileName = path;
    } else {
        // Emptied as New empties the map, from the map as it was, not the half-read one.
        fresh = model_;
        resetModel(fresh);
        fresh.currentFileName = kUntitledMap;
    }
    fresh.positionScale = 1;
    takeOver(fresh);
    fileStamp = r.stamp;
    tell(listeners, {kEverything, 0, {}});
    return r;
}

void Document::markSaved(const std::string& fileName, const FileStamp& stamp)
{
    const bool renamed = model_.currentFileName != fileName;
    const std::vector<DocumentListener> listeners = listenersNow();
    model_.currentFileName = fileName;
    fileStamp = stamp;
    history_.markSaved();
    changedWithoutStep_ = false;
    updateDirty();
    tell(listeners, {DocumentChange::Dirty | (renamed ? DocumentChange::FileName : 0u), 0, {}});
}

// ---- edits ----

AddResult Document::addNode(SiteKind kind, float x, float y)
{
    AddResult r;
    allOrNothing(EditScope::site(model_.siteCount + 1), [&] {
        r = addSite(model_, kind, x, y);
        if (!r.ok)
            return;
        addSiteElements(model_, drawing_, r.index);
        commit(addNodeActionName(kind), DocumentChange::Sites, r.index);
    });
    return r;
}

void Document::moveSite(int site, float left, float top)
{
    allOrNothing(EditScope::site(site), [&] {
        if (siteIndexValid(model_, site))
            kestrel::moveSite(model_, drawing_, site, left, top);
        commit("Move site", DocumentChange::Sites, site);
    });
}

void Document::moveLabel(int site, float left, float top)
{
    allOrNothing(EditScope::site(site), [&] {
        if (siteIndexValid(model_, site)) {
            Site& s = model_.sites[site];
            s.labelDx = left - s.x;
            s.labelDy = top - s.y;
            refreshSite(model_, drawing_, site, false);
        }
        commit("Move label", DocumentChange::Sites, site);
    });
}

int Document::addLink(int fromSite, int fromSlot, int toSite, int toSlot)
{
    int n = 0;
    allOrNothing(EditScope::links(model_.linkCount + 1, model_.linkCount + 1), [&] {
        n = kestrel::addLink(model_, drawing_, fromSite, fromSlot, toSite, toSlot);
        commit("Add link", DocumentChange::Links, 0);
    });
    return n;
}

void Document::editLink(int link, float q, const std::string& digi)
{
    allOrNothing(EditScope::links(link, link), [&] {
        if (link >= 1 && link <= model_.linkCount) {
            Link& l = model_.links[link];
            l.q = q;
            l.digi = digi;
            if (link < static_cast<int>(drawing_.lines.size()))
                drawing_.lines[link].color = restingLinkColor(model_, drawing_, link);
        }
        commit("Edit link", DocumentChange::Links, 0);
    });
}

int Document::deleteLink(int link)
{
    int r = 0;
    allOrNothing(EditScope::links(link, model_.linkCount), [&] {
        r = kestrel::deleteLink(model_, drawing_, link);
        commit("Delete link", DocumentChange::Links | DocumentChange::Renumbered, 0);
    });
    return r;
}

void Document::commitSite(int site, const Site& edited, const std::string& action, Label label)
{
    allOrNothing(EditScope::site(site), [&] {
        if (siteIndexValid(model_, site)) {
            model_.sites[site] = edited;
            refreshSite(model_, drawing_, site, label == Label::Refresh);
        }
        commit(action, DocumentChange::Sites, site);
    });
}

void Document::moveNodes(const std::vector<NodePlace>& places, const std::string& action,
                         bool mergeWithLast)
{
    bool moves = false;
    for (const NodePlace& p : places)
        if (siteIndexValid(model_, p.site) &&
            (model_.sites[p.site].x != p.left || model_.sites[p.site].y != p.top))
            moves = true;
    if (!moves)
        return;
    const bool merge =
        mergeWithLast && history_.canUndo() && !history_.canRedo() && history_.undoName() == action;
    EditScope scope;
    for (const NodePlace& p : places)
        scope.sites.push_back(p.site);
    allOrNothing(scope, [&] {
        for (const NodePlace& p : places)
            if (siteIndexValid(model_, p.site))
                kestrel::moveSite(model_, drawing_, p.site, p.left, p.top);
        commit(action, DocumentChange::Sites, places.size() == 1 ? places.front().site : 0, merge);
    });
}

void Document::deleteNodes(std::vector<int> sites)
{
    // From the highest index down, so the indices still to go stay where they are.
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    allOrNothing(EditScope::removal(model_, sites.empty() ? 0 : sites.front()), [&] {
        for (auto it = sites.rbegin(); it != sites.rend(); ++it)
            if (siteIndexValid(model_, *it))
                kestrel::deleteSite(model_, drawing_, *it);
        commit("Delete selection",
               DocumentChange::Sites | DocumentChange::Links | DocumentChange::Renumbered, 0);
    });
}

AddResult Document::pasteNodes(const std::vector<Site>& sites, const std::vector<Link>& links)
{
    AddResult r;
    if (sites.empty()) {
        r.message = "There is nothing to paste.";
        return r;
    }
    if (model_.siteCount + static_cast<int>(sites.size()) > kMaxSites) {
        r.message = "The map holds " + std::to_string(model_.siteCount) + " of at most " +
                    std::to_string(kMaxSites) + " sites; " + std::to_string(sites.size()) +
                    " more do not fit.";
        return r;
    }
    if (model_.linkCount + static_cast<int>(links.size()) > kMaxLinks) {
        r.message = "The map holds " + std::to_string(model_.linkCount) + " of at most " +
                    std::to_string(kMaxLinks) + " links; " + std::to_string(links.size()) +
                    " more do not fit.";
        return r;
    }
    const int first = model_.siteCount + 1;
    const int count = static_cast<int>(sites.size());
    EditScope scope = EditScope::links(model_.linkCount + 1,
                                       model_.linkCount + static_cast<int>(links.size()));
    for (int i = first; i < first + count; ++i)
        scope.sites.push_back(i);
    allOrNothing(scope, [&] {
        for (const Site& s : sites) {
            const int n = model_.siteCount + 1;
            model_.sites[n] = s;
            model_.siteCount = static_cast<std::int16_t>(n);
            addSiteElements(model_, drawing_, n);
            refreshSite(model_, drawing_, n, true);
        }
        for (const Link& l : links) {
            if (l.fromSite < 1 || l.fromSite > count || l.toSite < 1 || l.toSite > count)
                continue;
            const int k = kestrel::addLink(model_, drawing_, first - 1 + l.fromSite, l.fromSlot,
                                           first - 1 + l.toSite, l.toSlot);
            model_.links[k].q = l.q;
            model_.links[k].digi = l.digi;
            drawing_.lines[k].color = restingLinkColor(model_, drawing_, k);
        }
        commit("Paste", DocumentChange::Sites | DocumentChange::Links, 0);
    });
    r.ok = true;
    r.index = first;
    return r;
}

void Document::deleteSite(int site)
{
    allOrNothing(EditScope::removal(model_, site), [&] {
        kestrel::deleteSite(model_, drawing_, site);
        commit("Delete site",
               DocumentChange::Sites | DocumentChange::Links | DocumentChange::Renumbered, 0);
    });
}

void Document::removeSwitch(int site, int slot)
{
    EditScope scope = EditScope::links(1, model_.linkCount);
    scope.sites.push_back(site);
    allOrNothing(scope, [&] {
        kestrel::removeSwitch(model_, drawing_, site, slot);
        commit("Delete switch",
               DocumentChange::Sites | DocumentChange::Links | DocumentChange::Renumbered, site);
    });
}

ReduceResult Document::reduceMap(const std::string& scratchFolder)
{
    ReduceResult r;
    allOrNothing(EditScope::everything(), [&] {
        r = kestrel::reduceMap(model_, drawing_, scratchFolder);
        if (!r.ok)
            return;
        // The reduced map is a change like any other: it must be saved, and undo brings the
        // old layout back.
        commit("Reduce map",
               DocumentChange::Replaced | DocumentChange::Sites | DocumentChange::Links, 0);
    });
    return r;
}

void Document::setBuildOptions(const BuildOptions& o)
{
    allOrNothing(EditScope::none(), [&] {
        model_.maxQDifference = o.maxQDifference;
        model_.maxQChangePercent = o.maxQChangePercent;
        model_.maxAlternateQ = o.maxAlternateQ;
        model_.maxSecondaryRoutes = o.maxSecondaryRoutes;
        commit("Change build options", DocumentChange::Options, 0);
    });
}

void Document::adoptModel(const NetworkModel& m)
{
    const std::vector<DocumentListener> listeners = listenersNow();
    NetworkModel fresh = m;
    takeOver(fresh);
    tell(listeners, {kEverything, 0, {}});
}

void Document::takeOver(NetworkModel& fresh)
{
    // Drawn and given a history aside, then moved in by moves that cannot fail.
    fresh.mapDirty = 0;
    Drawing freshDrawing;
    freshDrawing.width = drawing_.width;
    freshDrawing.height = drawing_.height;
    showMap(fresh, freshDrawing);
    History freshHistory;
    freshHistory.reset(captureState(fresh, freshDrawing));
    static_assert(std::is_nothrow_move_assignable_v<NetworkModel> &&
                  std::is_nothrow_move_assignable_v<Drawing> &&
                  std::is_nothrow_move_assignable_v<History>);
    model_ = std::move(fresh);
    drawing_ = std::move(freshDrawing);
    history_ = std::move(freshHistory);
    changedWithoutStep_ = false;
}

void Document::setBoardSize(float width, float height)
{
    drawing_.width = width;
    drawing_.height = height;
}

void Document::setSitePlace(int site, const std::string& place)
{
    if (!siteIndexValid(model_, site) || model_.sites[site].reserved2 == place)
        return;
    allOrNothing(EditScope::site(site), [&] {
        model_.sites[site].reserved2 = place;
        commit("Set locator", DocumentChange::Sites, site);
    });
}

int Document::arrangeByPlaces()
{
    const std::vector<BoardPosition> to =
        positionsFromPlaces(model_, drawing_.width, drawing_.height);
    if (to.empty())
        return 0;
    EditScope scope;
    for (const BoardPosition& p : to)
        scope.sites.push_back(p.site);
    allOrNothing(scope, [&] {
        for (const BoardPosition& p : to)
            kestrel::moveSite(model_, drawing_, p.site, p.left, p.top);
        commit("Arrange by places", DocumentChange::Sites, 0);
    });
    return static_cast<int>(to.size());
}

// ---- folders ----

std::string documentFolder(const Document& doc)
{
    const std::string& f = doc.model.currentFileName;
    if (f.empty() || f == kUntitledMap)
        return doc.startFolder;
    std::filesystem::path p(f);
    if (!p.has_parent_path())
        return doc.startFolder;
    return p.parent_path().string();
}

}  // namespace kestrel
