#pragma once
// The fast engine's replay of a seed's fold at the targets whose arrival values are not
// separated enough for one entry to be the whole effect: a depth-first search in the
// exhaustive order, cut to the arrivals below each target's window, with the window widened
// until it ends at a split of the values (see routes_fast.cpp for why that is exact).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "compile/routes_detail.h"
#include "compile/routes_graph.h"

namespace kestrel::routes_detail {

// Asks a host whether to stop every kPollInterval units of work; once it said yes, stays so.
// Tells it, too, how far the search of the table has come.
struct StopPoll {
    RouteHost* host = nullptr;
    std::uint32_t work = 0;
    bool stopped = false;
    SearchProgress progress;

    void tell()
    {
        if (host)
            host->searchProgress(progress);
    }

    bool operator()(int done)
    {
        if (!host)
            return false;
        work += done;
        if (work >= kPollInterval) {
            work = 0;
            if (host->stopRequested())
                stopped = true;
        }
        return stopped;
    }
};

// The distinct values of a round's arrivals at one target: kept in arrival order, found through
// a small open-addressing table of their bits, and sorted only when the round asks for them.
class DistinctValues {
public:
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    bool contains(float q) const
    {
        if (slots_.empty())
            return std::find(values_.begin(), values_.end(), q) != values_.end();
        const std::uint32_t key = keyOf(q);
        for (std::size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key)
                return true;
            if (slots_[i] == 0)
                return false;
        }
    }
    // q must be new.
    void add(float q)
    {
        values_.push_back(q);
        if (slots_.empty() && values_.size() <= kFew)
            return;  // a few are looked through faster than hashed
        if (2 * values_.size() > slots_.size())
            grow();
        else
            place(keyOf(q));
    }
    void clear()
    {
        values_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }
    void release()
    {
        values_ = {};
        slots_ = {};
    }
    // Every value, ascending.
    const std::vector<float>& ascending()
    {
        std::sort(values_.begin(), values_.end());
        return values_;
    }

private:
    static constexpr std::size_t kFew = 16;
    // Arrival values are finite and >= 0 (and -0 is +0 here, as in a comparison), so their bits
    // plus one are never 0, which marks a free slot.
    static std::uint32_t keyOf(float q) { return std::bit_cast<std::uint32_t>(q + 0.0f) + 1; }
    std::size_t slotOf(std::uint32_t key) const
    {
        return (key * 0x9e3779b1u) >> (32 - std::countr_zero(slots_.size()));
    }
    void place(std::uint32_t key)
    {
        std::size_t i = slotOf(key);
        while (slots_[i] != 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = key;
    }
    void grow()
    {
        slots_.assign(std::max<std::size_t>(4 * kFew, 2 * slots_.size()), 0);
        for (float v : values_)
            place(keyOf(v));
    }
    std::vector<float> values_;
    std::vector<std::uint32_t> slots_;
};

// A target whose list the seed's fold must be replayed for, over the arrivals in a window.
// The arrivals are folded into a copy of the list as they come, so nothing grows with their
// number: only their distinct values are kept, to find a split (a bounded number of them).
struct WindowTarget {
    int site;
    double lowest;     // smallest walk value (a lower bound on every arrival)
    double noOpFrom;   // with bias +1, M: an arrival q with M <= q + tb changes nothing
    double below;      // the window: arrivals below this are collected
    // The map's lower bounds on the cost left, per state: asked for only in a long round.
    const std::vector<double>* toTarget = nullptr;
    RouteList folded{};                   // the list with this round's arrivals recorded
    DistinctValues distinct{};            // this round's arrival values
    bool overflow = false;                // more distinct values than kept
    bool finished = false;
    int index = 0;   // its number among the round's targets
    int state = -1;  // the number of `folded` among the round's fold states; -1 until asked
};

class DistanceBounds;

// The map's lower bounds on the cost left to a site, per state, held as long as the replay.
using MapDistances = std::function<const std::vector<double>&(int site)>;

class WindowReplay {
public:
    WindowReplay(const RouteGraph& g, const DistanceBounds& bounds, int configured,
                 RouteTable& table, StopPoll& stop);
    ~WindowReplay();
    WindowReplay(const WindowReplay&) = delete;
    WindowReplay& operator=(const WindowReplay&) = delete;

    // Replays the fold of `seed` for the targets, writing each one's list into the table.
    // `best` is the seed run's smallest value per state; `distances` gives the map's bounds,
    // which only a long round asks for. False when the host asked to stop.
    bool replay(const Seed& seed, std::vector<WindowTarget>& targets, const float* best,
                const MapDistances& distances);

private:
    class Search;
    std::unique_ptr<Search> search_;
};

}  // namespace kestrel::routes_detail
