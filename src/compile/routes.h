#pragma once
// Route computation: for one configured switch, up to ten candidate routes to every other site,
// each identified by its first hop (the neighbouring switch the call is handed to) and its Q.
//
// Contract (kept by every engine behind computeRoutes):
//  - Inputs: the model (sites, links, counts, the four build options), the configured switch
//    (site i, slot j) and the ghosts the switch covers itself (they get no route entry).
//    Nothing in the model changes.
//  - Output: for every site 1..siteCount, positions 1..10 (position 0 is unused). Position 1
//    is the primary route. An empty position is viaSite 0, viaSlot 0, q 10,000,000.
//    A position is present when viaSite != 0. The route limits clear viaSite only, so a cleared
//    position still carries its slot and Q; the configuration writer compares positions on
//    both fields.
//  - Q values are single precision as stored; sums are formed in double and rounded to single
//    at every step, and the ordering tolerance (0.0001 times the seed's bias) is applied in
//    double precision.
//  - USER sites and the configured site never receive entries.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "model/network.h"

namespace kestrel {

inline constexpr int kRoutePositions = 10;
inline constexpr float kNoRouteQ = 10000000.0f;

struct RouteEntry {
    std::int16_t viaSite = 0;  // 0 = no route in this position
    std::int16_t viaSlot = 0;
    float q = kNoRouteQ;

    bool operator==(const RouteEntry&) const = default;
};

// routes[site][position], position 1..10.
using RouteList = std::array<RouteEntry, kRoutePositions + 1>;
struct RouteTable {
    std::array<RouteList, kMaxSites + 1> routes{};
    bool operator==(const RouteTable&) const = default;
};

// How far the search of one route table has come. A table is searched seed by seed (each link
// that leaves the switch, itself or through a sibling switch of its site); the fast engine
// replays the arrivals of a seed that lie close together in rounds, each round settling some
// of the seed's destinations.
struct SearchProgress {
    int seed = 0;      // the seed being searched, from 1
    int seeds = 0;     // the table's seeds
    int round = 0;     // the seed's replay rounds done (0: none yet, or none needed)
    int settled = 0;   // destinations of the replay settled
    int open = 0;      // ... still open
    bool operator==(const SearchProgress&) const = default;
};

// What the host of a build offers the search: trace highlighting of the link being followed,
// a way to stop a long computation and the search's progress. Every method has a cheap default.
class RouteHost {
public:
    virtual ~RouteHost() = default;
    // Read at every link the search follows.
    virtual bool traceEnabled() { return false; }
    // Around each search call made for a link while tracing: highlight, then restore. Calls nest;
    // the host keeps what it needs to restore each level.
    virtual void traceEnter(int /*link*/) {}
    virtual void traceLeave(int /*link*/) {}
    // Asked now and then during a long search (it may process pending window events);
    // returning true ends the computation early with RouteResult::stopped set.
    virtual bool stopRequested() { return false; }
    // At every seed and every replay round of the table being searched, on the thread that
    // searches it.
    virtual void searchProgress(const SearchProgress& /*now*/) {}
    // A check or a verify works through the build's switches: `done` of `total` are through
    // their trial (0 before the first). Told one at a time, from any of the threads it uses.
    virtual void switchesDone(int /*done*/, int /*total*/) {}
};

// Hands on only the stop requests of `host` (which may be null), and the count of switches
// done, one thread at a time: for searches running on several threads beside a host made for
// one.
class SerialStopHost : public RouteHost {
public:
    explicit SerialStopHost(RouteHost* host, int switches = 0) : host_(host), switches_(switches)
    {
        if (host_ && switches_ > 0)
            host_->switchesDone(0, switches_);
    }
    bool stopRequested() override
    {
        std::lock_guard lock(mutex_);
        return host_ && host_->stopRequested();
    }
    // One more of the switches is done.
    void switchDone()
    {
        std::lock_guard lock(mutex_);
        if (host_)
            host_->switchesDone(++done_, switches_);
    }

private:
    RouteHost* host_;
    int switches_;
    int done_ = 0;
    std::mutex mutex_;
};

enum class RouteEngine {
    Exhaustive,  // enumerates every loop-free path; the reference
    Fast,        // same tables, without enumerating every path
};

struct RouteResult {
    RouteTable table;
    bool stopped = false;  // the host asked to stop; the table is incomplete
};

// Computes the route table of switch (site, slot). With no host the search costs nothing extra.
// The fast engine falls back to the exhaustive one where it cannot guarantee identical results
// (a Q factor or matrix Q-factor that is negative, negative zero, subnormal or not finite, sums
// that could leave the single-precision range, a link slot outside 1..8) and while the host
// traces. Links with an end outside 1..siteCount are ignored by both engines; a site outside
// 1..siteCount has no routes. Safe to call from several threads at once on a model nobody
// changes: the fast engine keeps the graph and distance bounds of the map it last worked on,
// shared by every thread and reused only while the map's links, kinds and matrix Q-factors are
// exactly the same, and the shortest-path runs a site's switches have in common until every
// switch of the site has been computed.
RouteResult computeRoutes(const NetworkModel& model, int site, int slot,
                          const std::vector<int>& ghostList,
                          RouteEngine engine = RouteEngine::Fast, RouteHost* host = nullptr);

// Makes now, on this thread, what the fast engine keeps per map (see computeRoutes), so that
// threads about to compute the map's tables find it made instead of waiting for the first of
// them to make it.
void prepareRoutes(const NetworkModel& model, RouteEngine engine);

}  // namespace kestrel
