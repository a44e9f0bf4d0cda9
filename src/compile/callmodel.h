#pragma once
// The call model: what happens to a call once the built files are on the switches.
//
// Each switch's route lists are computed on their own; the switches then hand a call on hop by
// hop. This unit follows calls through the lists exactly as the files write them, and finds
// where they end:
//  - The list of built switch S (site i, slot j) for destination site t (t != i, not a USER) is
//    what its file names for t: nothing when position 1 is empty, otherwise position 1 and the
//    present positions 2..maxSecondaryRoutes+1 (the route section's own walk gives them).
//  - A call for t at switch C goes to the first switch F of C's list for t that C can reach: a
//    sibling at C's site, or the far end of a link joining C's slot (slots 1 and 3 of a single
//    TNC or DR200) and F's slot. F at site t: delivered. A switch whose Coverage block lists
//    ghost t delivers it too.
//  - A first hop at a single TNC or DR200 stands for that node's built switch (slot 1, or slot 3
//    when only that one is built). F without a file from this map: unbuilt (the walk cannot
//    follow it further). No reachable first hop at a built switch: dead end. Back at a switch
//    already visited: loop.
//  - Which switches have a file is the build's own decision: every switch the build visits is
//    formatted in memory as the build would write it, and one the writer skips (an address
//    that cannot be a file name, a control character in a value its file would carry) has no
//    file, exactly as after a build.
//  - A failed link cannot be used. A failed site loses its switches and every link touching
//    it; pairs from or to it are left out. The lists stay as they are (the files are static):
//    a switch only skips first hops it cannot reach.
//
// Route tables are computed once, when the model is made, and shared with every walk. A walk
// tells a loop by a mark per switch, in one look per hop. Failures only remove links, so a
// first hop that was skipped stays skipped, and only a hop that was taken can change. A switch
// hands every call for one destination to the same next switch, so the delivered calls for a
// destination form a tree, and a call's end under a failure is that of the first switch on its
// path whose hand-over the failure breaks: a failure walks again only from those switches, and
// only until it meets a switch whose call is known: one whose path meets no broken switch (its
// baseline end), or one an earlier walk of the same failure came through. What it loses is a
// few stretches of the trees, counted without listing them (LostCalls).
//
// The model keeps its own copy of the network; it never changes after construction and may be
// read from several threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "compile/routes.h"
#include "compile/routesection.h"
#include "model/network.h"

namespace kestrel {

enum class CallEnd : std::uint8_t {
    Delivered,
    Loop,
    DeadEnd,
    Unbuilt,
};

// "delivered", "loop", "dead end", "unbuilt".
const char* callEndName(CallEnd end);

struct CallPath {
    SwitchRef from;
    int destination = 0;
    CallEnd end = CallEnd::Delivered;
    // The switches the call visits, `from` first. A loop ends with the switch it came back to;
    // unbuilt ends with the switch that has no file.
    std::vector<SwitchRef> path;
    // For each hand-over path[k] -> path[k + 1], the link it used; 0 for a sibling at the site.
    std::vector<int> links;
};

enum class ElementKind : std::uint8_t { Link, Site };

struct NetworkElement {
    ElementKind kind = ElementKind::Link;
    int index = 0;  // the map's own link or site number, from 1
    bool operator==(const NetworkElement&) const = default;
};

// "link" / "site".
const char* elementKindName(ElementKind kind);

// The switch names of a path joined by " -> " (ALPHA1 -> BRAVO1 -> ALPHA1).
std::string callPathText(const NetworkModel& model, const CallPath& path);
// "delivered: ALPHA1 -> DELTA1", "loop: ...": where a call ends and by which path.
std::string callEndText(const NetworkModel& model, const CallPath& path);

struct CallPair;
struct NetworkElement;
// "link 3 ALPHA1 - BRAVO1", "site 2 BRAVO".
std::string elementText(const NetworkModel& model, const NetworkElement& element);
// "ALPHA1 (1001) for BRAVO".
std::string callPairText(const NetworkModel& model, const CallPair& pair);
// The walks of one end (loops, dead ends) grouped for people: by the switch they start from, in
// the walks' order, and within one switch by their path, so that the destinations whose calls
// take the same path share one group. `walk` is the index of the group's first walk.
struct CallGroup {
    SwitchRef from;
    std::vector<int> destinations;
    std::size_t walk = 0;
};
std::vector<CallGroup> groupCallEnds(const std::vector<CallPath>& walks, CallEnd kind);

// "6 pairs, 4 delivered, 2 loops, 0 dead ends, 0 unbuilt": how the walks end.
std::string callSummaryText(const std::vector<CallPath>& walks);
// "loop: ALPHA1 (1001) for DELTA, ECHO: ALPHA1 -> BRAVO1 -> ALPHA1": one group as verify and
// the build status window show it (a site without a name is "site N").
std::string callGroupText(const NetworkModel& model, const std::vector<CallPath>& walks,
                          const CallGroup& group, CallEnd kind);

// One destination of a route table as the routes command prints it: the site's name, then
// positions 1 to maxSecondaryRoutes + 1 ("  1  BRAVO2  Q 5", "  2  -"), then, when `walk` is
// given, "  call " and where the call ends. Lines end in "\n".
std::string destinationRoutesText(const NetworkModel& model, const RouteList& list, int destination,
                                  const CallPath* walk);

// Elements failed for a walk. Indices outside the map are ignored.
class Failures {
public:
    Failures() = default;
    Failures(const NetworkModel& model, const std::vector<NetworkElement>& elements);
    bool linkFailed(int l) const { return l >= 0 && l < static_cast<int>(links_.size()) && links_[l]; }
    bool siteFailed(int s) const { return s >= 0 && s < static_cast<int>(sites_.size()) && sites_[s]; }
    bool none() const { return elements_.empty(); }
    const std::vector<NetworkElement>& elements() const { return elements_; }

private:
    std::vector<char> links_;
    std::vector<char> sites_;
    std::vector<NetworkElement> elements_;
};

struct CallPair {
    SwitchRef from;
    int destination = 0;
    bool operator==(const CallPair&) const = default;
};

struct LostCallTable;

// The pairs a failure loses (delivered without it, loop or dead end with it), kept compact. A
// switch hands every call for one destination to the same next switch, so the delivered calls
// for a destination form a tree, and a failure breaks the hand-overs of a few switches in it:
// what it loses is, for each broken switch whose call now loops or ends dead, the subtree below
// it up to the next broken switch. Those stretches of the model's pair table are all that is
// kept, so counting costs nothing and the list is made only when asked for, in the order of
// walks(). Shares the table with the model: it may outlive it.
class LostCalls {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Every lost pair, in the order of walks().
    std::vector<CallPair> list() const;
    // The first n of list(), without making the others.
    std::vector<CallPair> first(std::size_t n) const;
    bool operator==(const std::vector<CallPair>& pairs) const { return list() == pairs; }

    // Goes through list(), made once when the walk starts.
    class const_iterator {
    public:
        using value_type = CallPair;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const CallPair& operator*() const { return (*pairs_)[at_]; }
        const CallPair* operator->() const { return &(*pairs_)[at_]; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator& o) const
        {
            return atEnd() == o.atEnd() && (atEnd() || (pairs_ == o.pairs_ && at_ == o.at_));
        }

    private:
        friend class LostCalls;
        bool atEnd() const { return !pairs_ || at_ >= pairs_->size(); }
        std::shared_ptr<const std::vector<CallPair>> pairs_;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const;
    const_iterator end() const { return {}; }

private:
    friend class CallModel;
    struct Piece {
        std::uint32_t begin;
        std::uint32_t end;
    };
    std::shared_ptr<const LostCallTable> table_;
    std::vector<Piece> pieces_;  // stretches of the table's tree order
    std::size_t count_ = 0;
};

struct FailureImpact {
    NetworkElement element;
    LostCalls lost;
};

struct CallModelSettings {
    int jobs = 0;  // route tables computed at once; 0 = one per processor
    RouteEngine engine = RouteEngine::Fast;
    // Where the build would look for information texts (the map's folder), for the files
    // formatted on trial; the texts decide no skip, but a missing one ends a file early.
    std::string inputFolder{};
    bool allowTextsOutside = false;
    // Asked to stop during the route computation, from the worker threads: it must be safe to
    // call from any thread. Told, one at a time, as each switch's table is done
    // (switchesDone). May be null.
    RouteHost* host = nullptr;
};

class WorkerTeam;

// A switch the build visits and skips, with the build's own "Error: " line.
struct SkippedSwitch {
    SwitchRef at;
    std::string message;
};

// What the build does with one switch it visits, found without writing anything: its file is
// formatted in memory (CnfContext::formatOnly) and `table` is filled where the writer asks for
// its routes, or afterwards when the writer neither skips the switch nor reaches its routes (a
// missing information text: the calls still go by the routes the file would hold).
// `messages` (may be empty) gets the writer's lines. The result is the writer's.
struct SwitchTrial {
    std::unique_ptr<RouteTable> table;
    bool skipped = false;
    std::string message;  // skipped: the "Error: " line
};
struct TrialSettings {
    std::string inputFolder{};
    bool allowTextsOutside = false;
    RouteEngine engine = RouteEngine::Fast;
    RouteHost* host = nullptr;  // asked to stop during the route search; may be null
};
CnfResult trialSwitch(const NetworkModel& model, SwitchRef at, const TrialSettings& settings,
                      SwitchTrial& out, const std::function<void(const std::string&)>& messages);

class CallModel {
public:
    explicit CallModel(const NetworkModel& model, const CallModelSettings& settings = {});
    // Shares the caller's network instead of copying it; nobody may change it afterwards.
    explicit CallModel(std::shared_ptr<const NetworkModel> model,
                       const CallModelSettings& settings = {});
    // From trials made elsewhere, one per switch of buildVisitingOrder() in that order (the
    // check makes them for its own findings); the lists, and with `keepWalks` the walks, are
    // worked out on `team`. Without them walks() is empty and no failure loses a pair: the
    // caller walks what it needs itself (walk()).
    CallModel(std::shared_ptr<const NetworkModel> model, std::vector<SwitchTrial> trials,
              WorkerTeam& team, bool keepWalks = true);

    // The host asked to stop while the tables were computed: the model holds no switches.
    bool stopped() const { return stopped_; }
    const NetworkModel& network() const { return *model_; }

    // The switches with a file from this map, in the build's visiting order.
    const std::vector<SwitchRef>& switches() const { return switches_; }
    // The switches the build visits and skips, in visiting order.
    const std::vector<SkippedSwitch>& skipped() const { return skipped_; }
    // Index into switches(), or -1 when (site, slot) gets no file.
    int switchIndex(SwitchRef s) const;
    bool built(SwitchRef s) const { return switchIndex(s) >= 0; }
    // The route table of switch k as the route computation gives it (limits and ghosts applied).
    const RouteTable& table(int k) const { return *switchData_[k].table; }
    // The list of switch k for destination t (empty when its file writes no route for t).
    std::span<const RouteHop> list(int k, int t) const;
    // The switch a first hop stands for (a single TNC or DR200 answers with its built slot).
    SwitchRef hopTarget(RouteHop hop) const;

    // Every pair (switch, destination) with a list, walked with nothing failed: switches in
    // visiting order, destinations in site order.
    const std::vector<CallPath>& walks() const { return baseline_; }

    // One pair under `failed` (a pair from or to a failed site ends as a dead end at once).
    CallPath walk(SwitchRef from, int destination, const Failures& failed) const;
    // Only where that walk ends, without keeping its path.
    CallEnd endOf(SwitchRef from, int destination, const Failures& failed) const;
    // Every pair with a list that is neither from nor to a failed site.
    std::vector<CallPath> walkAll(const Failures& failed, int jobs = 1) const;
    // The pairs `failed` loses, in the order of walks(). Only the switches whose own hand-over
    // a failed element breaks are walked again, and from each only as far as a switch whose call
    // the failure leaves alone.
    LostCalls lostCalls(const Failures& failed) const;
    std::vector<CallPair> lostUnder(const Failures& failed) const { return lostCalls(failed).list(); }
    // The loss of every single link and every single site that loses at least one pair, most
    // pairs lost first (then links before sites, then by number).
    std::vector<FailureImpact> singleFailures(int jobs = 0) const;

private:
    struct SwitchData {
        std::unique_ptr<RouteTable> table;  // filled on the thread that computed it
        // The lists one after the other, destination t's from listStart[t] to listStart[t + 1]:
        // a few allocations per switch instead of one per destination.
        std::vector<RouteHop> hops;
        std::vector<std::uint32_t> listStart;
        std::vector<int> coverage;  // ghosts its Coverage block lists
    };
    struct Adjacent {
        int link;
        int site;
        int slot;
    };

    // The next switch of a call for t at switch k (at `at`) under `failed`; `linksUsed` gets
    // every link that could take the hop chosen.
    struct Hop {
        bool found = false;
        SwitchRef next;
        int link = 0;  // the link of the hand-over; 0 for a sibling at the site
    };
    Hop choose(SwitchRef at, int k, int t, const Failures& failed,
               std::vector<int>* linksUsed) const;
    void prepareSwitches();
    void computeTables(const CallModelSettings& settings, WorkerTeam& team);
    // Keeps the switches whose trial wrote a file; the others are skipped().
    void takeTrials(std::vector<SwitchTrial> trials);
    void prepareLists(WorkerTeam& team);
    void prepareWalks(WorkerTeam& team);
    CallPath walkOne(SwitchRef from, int destination, const Failures& failed,
                     std::vector<int>* linksUsed) const;
    // Follows a call, `path` collecting the switches visited (`from` first), `links` the link of
    // each hand-over and `linksUsed` every link that could take it; both may be null.
    CallEnd follow(SwitchRef from, int destination, const Failures& failed,
                   std::vector<SwitchRef>& path, std::vector<int>* links,
                   std::vector<int>* linksUsed) const;
    bool covers(int k, int ghost) const;
    const std::vector<Adjacent>& adjacent(int site, int slot) const;

    std::shared_ptr<const NetworkModel> model_;
    bool stopped_ = false;
    std::vector<SwitchRef> switches_;
    std::vector<SkippedSwitch> skipped_;
    std::vector<int> switchAt_;  // (site * 9 + slot) -> index into switches_, or -1
    std::vector<SwitchData> switchData_;
    std::vector<std::vector<Adjacent>> adjacency_;  // (site * 9 + slot)
    // The hand-over trees of the delivered pairs (lostTable_, treeBegin_, treeEnd_) and what
    // each element breaks; pair p's first hop could take ownLinks[ownStart[p] .. ownStart[p+1]).
    void prepareTrees(const std::vector<int>& ownLinks, const std::vector<std::uint32_t>& ownStart);

    std::vector<CallPath> baseline_;
    // Delivered pairs whose own hand-over (its first hop) a failed link or site breaks: the link
    // could take it; the site is its next switch's, or its own.
    std::vector<std::vector<int>> brokenByLink_;
    std::vector<std::vector<int>> brokenBySite_;
    // (switch * (siteCount + 1) + destination) -> its baseline pair, or -1
    std::vector<int> pairAt_;
    // Delivered pair -> where its subtree starts and ends in the table's tree order.
    std::vector<std::uint32_t> treeBegin_;
    std::vector<std::uint32_t> treeEnd_;
    std::shared_ptr<const LostCallTable> lostTable_;
};

}  // namespace kestrel
