/*
 * Turns a network into per-switch hop lists and follows calls through them from switch to switch.
 * Construction runs in a fixed order: the visiting order and link adjacency first, then a trial of
 * each switch that decides which ones stay, then their flattened lists, and last the walks with
 * nothing failed, which need the lists of all switches. Queries under a failure reuse those lists
 * unchanged and only pass over hops that cannot be reached. Most arrays are indexed either by
 * position in switches_ or by slotKey, and switchIndex translates the second into the first.
 * Parallel steps write only to their own index, so results keep the visiting order whatever the
 * thread count.
 */
#include "compile/callmodel.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

#include "compile/cnfwriter.h"
#include "compile/parallel.h"
#include "compile/threadown.h"

namespace kestrel {

namespace {

// Slots count from 1, so each site takes one entry more than its slots and entry 0 stays unused.
// With eight slots, site 2 slot 3 gives 2 * 9 + 3 = 21, and no two valid pairs share a key.
int slotKey(int site, int slot) { return site * (kSlotsPerSite + 1) + slot; }

// Once one thread sees the caller's stop request, every thread stops.
struct SharedStop : RouteHost {
    RouteHost* host = nullptr;
    std::atomic<bool> stop{false};
    bool stopRequested() override
    {
        // The host is asked only while the flag is down. After its first yes the flag stays up, so
        // a host that would answer differently later cannot restart some of the workers.
        if (!stop.load(std::memory_order_relaxed) && host && host->stopRequested())
            stop.store(true);
        return stop.load(std::memory_order_relaxed);
    }
};

}  // namespace

// Both flag arrays have one entry more than the count because links and sites are numbered from 1.
// Counts below zero are taken as zero, leaving arrays in which no index is accepted.
Failures::Failures(const NetworkModel& model, const std::vector<NetworkElement>& elements)
    : links_(static_cast<std::size_t>(std::max<int>(model.linkCount, 0)) + 1, 0),
      sites_(static_cast<std::size_t>(std::max<int>(model.siteCount, 0)) + 1, 0)
{
    for (const NetworkElement& e : elements) {
        std::vector<char>& flags = e.kind == ElementKind::Link ? links_ : sites_;
        // Bad indices and repeats are dropped here, so elements_ names each failed element once,
        // and a list holding nothing but bad indices still counts as none().
        if (e.index < 1 || e.index >= static_cast<int>(flags.size()) || flags[e.index])
            continue;
        flags[e.index] = 1;
        elements_.push_back(e);
    }
}

CallModel::CallModel(const NetworkModel& model, const CallModelSettings& settings)
    : CallModel(std::make_shared<const NetworkModel>(model), settings)
{
}

CallModel::CallModel(std::shared_ptr<const NetworkModel> model, const CallModelSettings& settings)
    : model_(std::move(model))
{
    prepareSwitches();
    WorkerTeam team(threadCount(settings.jobs, switches_.size()));
    computeTables(settings, team);
    // After a stop switches_ is empty and switchAt_ still holds only -1, so built() answers false
    // for every switch and walks() is empty. Lists and walks have nothing to work on.
    if (stopped_)
        return;
    prepareLists(team);
    prepareWalks(team);
}

CallModel::CallModel(std::shared_ptr<const NetworkModel> model, std::vector<SwitchTrial> trials,
                     WorkerTeam& team, bool keepWalks)
    : model_(std::move(model))
{
    // Must come before takeTrials, which matches trials to switches purely by their position in
    // the visiting order set up here.
    prepareSwitches();
    takeTrials(std::move(trials));
    prepareLists(team);
    if (keepWalks)
        prepareWalks(team);
}

CnfResult trialSwitch(const NetworkModel& m, SwitchRef at, const TrialSettings& settings,
                      SwitchTrial& out, const std::function<void(const std::string&)>& messages)
{
    bool computed = false;
    // Handed to the writer as its route source, and also called directly below. It keeps a copy of
    // the table in the trial unless the search was stopped, so a partial table is never stored.
    auto compute = [&](const std::vector<int>& ghosts) {
        RouteResult r = computeRoutes(m, at.site, at.slot, ghosts, settings.engine, settings.host);
        if (!r.stopped)
            out.table = std::make_unique<RouteTable>(r.table);
        computed = true;
        return r;
    };
    CnfContext ctx;
    ctx.inputFolder = settings.inputFolder;
    ctx.allowTextsOutside = settings.allowTextsOutside;
    ctx.formatOnly = true;
    ctx.engine = settings.engine;
    ctx.routes = compute;
    ctx.message = messages;
    CnfResult res = writeSwitchConfiguration(m, at.site, at.slot, ctx);
    if (res.outcome == CnfOutcome::Stopped)
        return res;
    if (res.outcome == CnfOutcome::Skipped) {
        out.skipped = true;
        out.message = res.message;
        // The writer may have asked for routes before it decided to skip, so a table already
        // stored is discarded.
        out.table.reset();
        return res;
    }
    // The writer can finish without asking for routes. They are then computed here with the
    // switch's covered ghosts, and a stop during that search replaces the writer's own outcome.
    if (!computed && compute(coveredGhosts(m, at.site, at.slot)).stopped)
        res.outcome = CnfOutcome::Stopped;
    return res;
}

void CallModel::prepareSwitches()
{
    const NetworkModel& m = *model_;
    const int linkCount = std::clamp<int>(m.linkCount, 0, kMaxLinks);
    // The key of slot 0 one site past the last is the size needed: with 2 sites and eight slots
    // that is 27, and the highest key in use, site 2 slot 8, is 26.
    const std::size_t keys = static_cast<std::size_t>(slotKey(std::clamp<int>(m.siteCount, 0, kMaxSites) + 1, 0));

    // Every switch the build visits, until the trials tell which of them it skips.
    switches_ = buildVisitingOrder(m);
    switchAt_.assign(keys, -1);

    adjacency_.assign(keys, {});
    for (int l = 1; l <= linkCount; ++l) {
        const Link& k = m.links[l];
        // A link with an end outside the map is left out, so no walk can use it and the keys below
        // stay inside adjacency_.
        if (!siteIndexValid(m, k.fromSite) || !siteIndexValid(m, k.toSite) ||
            !slotIndexValid(k.fromSlot) || !slotIndexValid(k.toSlot))
            continue;
        // Each link is entered at both ends, since a call may cross it either way. Links go in by
        // rising number, which makes the lowest usable one at a slot the first that choose()
        // finds.
        adjacency_[slotKey(k.fromSite, k.fromSlot)].push_back({l, k.toSite, k.toSlot});
        adjacency_[slotKey(k.toSite, k.toSlot)].push_back({l, k.fromSite, k.fromSlot});
    }
}

void CallModel::takeTrials(std::vector<SwitchTrial> trials)
{
    std::vector<SwitchRef> visited = std::move(switches_);
    switches_.clear();
    switchData_.clear();
    for (std::size_t k = 0; k < visited.size(); ++k) {
        // Fewer trials than switches is allowed: a switch without one is kept, and prepareLists
        // gives it an empty table.
        SwitchTrial* t = k < trials.size() ? &trials[k] : nullptr;
        if (t && t->skipped) {
            skipped_.push_back({visited[k], std::move(t->message)});
            continue;
        }
        // Positions close up over skipped switches. If the third of five is skipped, the fourth
        // gets index 2, while the skipped one keeps -1 in switchAt_ and so counts as unbuilt.
        switchAt_[slotKey(visited[k].site, visited[k].slot)] = static_cast<int>(switches_.size());
        switches_.push_back(visited[k]);
        switchData_.emplace_back();
        if (t)
            switchData_.back().table = std::move(t->table);
    }
}

void CallModel::computeTables(const CallModelSettings& settings, WorkerTeam& team)
{
    const NetworkModel& m = *model_;
    // One stop request ends every worker; the switches done are told one at a time.
    SharedStop stop;
    stop.host = settings.host;
    SerialStopHost count(settings.host, static_cast<int>(switches_.size()));
    std::atomic<bool> anyStopped{false};
    std::vector<SwitchTrial> trials(switches_.size());
    const TrialSettings trial{settings.inputFolder, settings.allowTextsOutside, settings.engine,
                              &stop};
    team.forEach(switches_.size(), [&](std::size_t k) {
        if (stop.stopRequested())
            return;
        if (trialSwitch(m, switches_[k], trial, trials[k], {}).outcome == CnfOutcome::Stopped)
            anyStopped = true;
        else
            count.switchDone();
    });
    // Both flags are needed: a worker that sees the request before starting a trial returns
    // without setting anyStopped. The result is all or nothing, so finished trials are dropped as
    // well.
    if (anyStopped || stop.stop.load()) {
        stopped_ = true;
        switches_.clear();
        switchData_.clear();
        return;
    }
    takeTrials(std::move(trials));
}

void CallModel::prepareLists(WorkerTeam& team)
{
    const NetworkModel& m = *model_;
    team.forEach(switches_.size(), [&](std::size_t k) {
        const SwitchRef s = switches_[k];
        SwitchData& d = switchData_[k];
        if (!d.table)
            d.table = std::make_unique<RouteTable>();
        const std::vector<std::vector<RouteHop>> lists =
            writtenRouteLists(m, s.site, s.slot, *d.table);
        // Running totals of hops. Lists of 0, 2, 0 and 3 hops for destinations 0 to 3 give starts
        // 0, 0, 2, 2, 5, so destination 2 is empty and destination 3 covers hops 2 to 4.
        d.listStart.assign(lists.size() + 1, 0);
        for (std::size_t t = 0; t < lists.size(); ++t) {
            // USER sites are never destinations, whatever a damaged table says.
            const int site = static_cast<int>(t);
            const bool none = t == 0 || m.sites[site].kind == SiteKind::USER || site == s.site;
            if (!none)
                d.hops.insert(d.hops.end(), lists[t].begin(), lists[t].end());
            d.listStart[t + 1] = static_cast<std::uint32_t>(d.hops.size());
        }
        d.coverage = ghostsListedAsCoverage(m, s.site, s.slot);
    });
}

void CallModel::prepareWalks(WorkerTeam& team)
{
    const NetworkModel& m = *model_;
    const int siteCount = std::clamp<int>(m.siteCount, 0, kMaxSites);
    // Every walk reads every switch's lists, so the walks wait for all of them; each switch's
    // own walks are one piece. Beside each delivered walk, the links that could take its first
    // hop: the failures of those links break its hand-over.
    struct Walks {
        std::vector<CallPath> paths;
        std::vector<int> links;
        std::vector<std::uint32_t> linkCount;
    };
    std::vector<Walks> bySwitch(switches_.size());
    const Failures none;
    team.forEach(switches_.size(), [&](std::size_t k) {
        Walks& w = bySwitch[k];
        for (int t = 1; t <= siteCount; ++t) {
            if (list(static_cast<int>(k), t).empty())
                continue;
            w.paths.push_back(walkOne(switches_[k], t, none, nullptr));
            const CallPath& p = w.paths.back();
            const std::size_t before = w.links.size();
            // A call delivered by its own switch's coverage has a path of one switch and no
            // hand-over, so it gets a link count of 0, as do calls that are not delivered.
            if (p.end == CallEnd::Delivered && p.path.size() > 1)
                choose(p.from, static_cast<int>(k), t, none, &w.links);
            w.linkCount.push_back(static_cast<std::uint32_t>(w.links.size() - before));
        }
    });
    std::size_t pairs = 0;
    for (const Walks& w : bySwitch)
        pairs += w.paths.size();
    baseline_.reserve(pairs);
    std::vector<int> ownLinks;
    std::vector<std::uint32_t> ownStart{0};
    ownStart.reserve(pairs + 1);
    for (Walks& w : bySwitch) {
        // Merging in switch order on one thread gives walks() its order and keeps the link counts
        // in step with the pairs. Counts of 2, 0 and 1 become starts 0, 2, 2, 3.
        std::move(w.paths.begin(), w.paths.end(), std::back_inserter(baseline_));
        ownLinks.insert(ownLinks.end(), w.links.begin(), w.links.end());
        for (std::uint32_t n : w.linkCount)
            ownStart.push_back(ownStart.back() + n);
        w = {};
    }

    const std::size_t stride = static_cast<std::size_t>(siteCount) + 1;
    // One row per switch, with a column for each site number and an unused column 0. With 10
    // sites, switch 2 and destination 4 sit at 2 * 11 + 4 = 26. Pairs without a list stay at -1.
    pairAt_.assign(switches_.size() * stride, -1);
    for (std::size_t p = 0; p < baseline_.size(); ++p)
        pairAt_[static_cast<std::size_t>(switchIndex(baseline_[p].from)) * stride +
                baseline_[p].destination] = static_cast<int>(p);
    prepareTrees(ownLinks, ownStart);
}

int CallModel::switchIndex(SwitchRef s) const
{
    // Checked before the key is formed, because an invalid slot could otherwise land on a
    // neighbouring site's entry.
    if (!siteIndexValid(*model_, s.site) || !slotIndexValid(s.slot))
        return -1;
    const int key = slotKey(s.site, s.slot);
    return key < static_cast<int>(switchAt_.size()) ? switchAt_[key] : -1;
}

std::span<const RouteHop> CallModel::list(int k, int t) const
{
    const SwitchData& d = switchData_[k];
    // Destination t needs both its own start and the next one. The span returned points into the
    // model's own storage and must not outlive it.
    if (t < 1 || t + 1 >= static_cast<int>(d.listStart.size()))
        return {};
    return std::span<const RouteHop>(d.hops).subspan(d.listStart[t],
                                                     d.listStart[t + 1] - d.listStart[t]);
}

SwitchRef CallModel::hopTarget(RouteHop hop) const
{
    if (siteIndexValid(*model_, hop.site) && isSingleNode(model_->sites[hop.site].kind)) {
        // If neither slot is built, slot 1 is returned. It has no switch index, so the walk ends
        // there as unbuilt.
        if (!built({hop.site, 1}) && built({hop.site, 3}))
            return {hop.site, 3};
        return {hop.site, 1};
    }
    return {hop.site, hop.slot};
}

bool CallModel::covers(int k, int ghost) const
{
    const std::vector<int>& c = switchData_[k].coverage;
    return std::find(c.begin(), c.end(), ghost) != c.end();
}

const std::vector<CallModel::Adjacent>& CallModel::adjacent(int site, int slot) const
{
    // No range check here: the caller must pass a valid site and slot.
    return adjacency_[slotKey(site, slot)];
}

CallPath CallModel::walkOne(SwitchRef from, int t, const Failures& failed,
                            std::vector<int>* linksUsed) const
{
    CallPath p;
    p.from = from;
    p.destination = t;
    p.end = follow(from, t, failed, p.path, &p.links, linksUsed);
    return p;
}

// Takes the first hop in list order that can be reached. With nothing reachable, found stays false
// and the caller reports a dead end.
CallModel::Hop CallModel::choose(SwitchRef at, int k, int t, const Failures& failed,
                                 std::vector<int>* linksUsed) const
{
    const bool single = isSingleNode(model_->sites[at.site].kind);
    int firstVia = 0;
    for (const RouteHop& hop : list(k, t)) {
        // A sibling needs no link, hence link 0. Its site needs no failure check either, because
        // follow() neither starts at a failed site nor is handed one.
        if (hop.site == at.site && !single)
            return {true, hopTarget(hop), 0};
        if (failed.siteFailed(hop.site))
            continue;
        // A single node also tries its other port, 1 for 3 or 3 for 1. Other kinds get 0 there,
        // which the validity check discards.
        for (int mySlot : {at.slot, single ? (at.slot == 1 ? 3 : 1) : 0}) {
            if (!slotIndexValid(mySlot))
                continue;
            for (const Adjacent& a : adjacent(at.site, mySlot)) {
                if (a.site != hop.site || a.slot != hop.slot || failed.linkFailed(a.link))
                    continue;
                // The first match is the link reported, but the search goes on so that linksUsed
                // gets the parallel ones too. If links 4 and 7 both fit, 4 is returned and both
                // are collected; with 4 failed, 7 carries the same hop.
                if (firstVia == 0)
                    firstVia = a.link;
                if (linksUsed)
                    linksUsed->push_back(a.link);
            }
        }
        if (firstVia != 0)
            return {true, hopTarget(hop), firstVia};
    }
    return {};
}

namespace {

// Marks of the switches one walk has visited, per thread: a walk that comes back to a switch
// is told in one look, whatever the length of its path. A new walk takes a new mark value, so
// the marks are never cleared.
struct VisitMarks {
    std::vector<std::uint32_t> mark;
    std::uint32_t current = 0;

    void start(std::size_t switches)
    {
        if (mark.size() < switches)
            mark.resize(switches, 0);
        // New entries hold 0, so 0 must never be a live mark. When the counter wraps, old marks
        // could match new values, so they are cleared once and counting restarts at 1.
        if (++current == 0) {
            std::fill(mark.begin(), mark.end(), 0);
            current = 1;
        }
    }
    // False when k was visited already.
    bool visit(int k)
    {
        if (mark[k] == current)
            return false;
        mark[k] = current;
        return true;
    }
};

}  // namespace

// Appends to path and links without clearing them. Each pass marks a switch not yet visited, so
// the walk ends after at most as many hops as there are switches.
CallEnd CallModel::follow(SwitchRef from, int t, const Failures& failed,
                          std::vector<SwitchRef>& path, std::vector<int>* links,
                          std::vector<int>* linksUsed) const
{
    path.push_back(from);
    int k = switchIndex(from);
    if (k < 0)
        return CallEnd::Unbuilt;
    if (failed.siteFailed(from.site) || failed.siteFailed(t))
        return CallEnd::DeadEnd;
    VisitMarks& visited = threadOwn<VisitMarks, struct FollowMarks>();
    visited.start(switches_.size());
    visited.visit(k);
    SwitchRef at = from;
    for (;;) {
        // Coverage is tested before any hop is chosen, so a covering switch delivers even when its
        // own list leads elsewhere or nowhere.
        if (covers(k, t))
            return CallEnd::Delivered;
        const Hop hop = choose(at, k, t, failed, linksUsed);
        if (!hop.found)
            return CallEnd::DeadEnd;
        if (links)
            links->push_back(hop.link);
        path.push_back(hop.next);
        // Tested before the switch lookup: arriving at the destination site counts as delivered
        // even if the switch reached there has no file.
        if (hop.next.site == t)
            return CallEnd::Delivered;
        k = switchIndex(hop.next);
        if (k < 0)
            return CallEnd::Unbuilt;
        // The repeated switch is already in the path, so ALPHA1 to BRAVO1 and back leaves three
        // path entries and two links.
        if (!visited.visit(k))
            return CallEnd::Loop;
        at = hop.next;
    }
}

CallPath CallModel::walk(SwitchRef from, int destination, const Failures& failed) const
{
    return walkOne(from, destination, failed, nullptr);
}

CallEnd CallModel::endOf(SwitchRef from, int destination, const Failures& failed) const
{
    // Walked for every pair of a map many times over: the path's room is kept per thread.
    std::vector<SwitchRef>& path = threadOwn<std::vector<SwitchRef>, struct EndOfPath>();
    // follow() only appends, so the previous walk's switches must go first; clearing keeps the
    // room already allocated.
    path.clear();
    return follow(from, destination, failed, path, nullptr, nullptr);
}

std::vector<CallPath> CallModel::walkAll(const Failures& failed, int jobs) const
{
    std::vector<int> wanted;
    for (std::size_t p = 0; p < baseline_.size(); ++p)
        if (!failed.siteFailed(baseline_[p].from.site) &&
            !failed.siteFailed(baseline_[p].destination))
            wanted.push_back(static_cast<int>(p));
    // With nothing failed the stored walks are the answer and are copied without walking again.
    if (failed.none()) {
        std::vector<CallPath> out;
        out.reserve(wanted.size());
        for (int p : wanted)
            out.push_back(baseline_[p]);
        return out;
    }
    std::vector<CallPath> out(wanted.size());
    forEachIndex(wanted.size(), jobs, [&](std::size_t k) {
        const CallPath& b = baseline_[wanted[k]];
        // Each result goes to its pair's own position, so the order matches walks() for any number
        // of jobs.
        out[k] = walkOne(b.from, b.destination, failed, nullptr);
    });
    return out;
}

}  // namespace kestrel
