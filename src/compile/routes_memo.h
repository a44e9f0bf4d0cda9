#pragma once
// What the fast engine's windowed search remembers of the subtrees it has searched, so that a
// subtree met again under the same conditions is replayed from its effect instead of searched
// again.
//
// Why that is exact. Within one round of a seed's replay the window of every target is fixed,
// so the search below a call (site, arrival slot, value) follows the same arcs and collects the
// same arrivals, in the same order, as long as every site it looks at is on the path or off it
// as before: the arcs, the values, the windows and the distance bounds are all fixed. Which
// arrivals it collects does not depend on the lists being folded; only what they do to them
// does, and each target's fold depends only on its own list. So the subtree's effect is a
// function of the sites it looked at being on the path and of the lists of the targets it
// brought arrivals to, and a later call that matches on both ends with the same lists.
//
// On a chain of near-tie diamonds the two sides of a diamond reach the next hub with the same
// few values and the same lists downstream, so the second side replays the first side's effect:
// the search grows with the number of distinct (value, list) pairs, not with the paths.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "compile/routes.h"

namespace kestrel::routes_detail {

// Site numbers 0..127 as a set of bits.
class SiteSet {
public:
    void add(int s) { w_[s >> 6] |= std::uint64_t{1} << (s & 63); }
    void remove(int s) { w_[s >> 6] &= ~(std::uint64_t{1} << (s & 63)); }
    bool contains(int s) const { return (w_[s >> 6] >> (s & 63)) & 1; }
    SiteSet& operator|=(const SiteSet& o)
    {
        w_[0] |= o.w_[0];
        w_[1] |= o.w_[1];
        return *this;
    }
    SiteSet operator&(const SiteSet& o) const
    {
        SiteSet r;
        r.w_[0] = w_[0] & o.w_[0];
        r.w_[1] = w_[1] & o.w_[1];
        return r;
    }
    bool operator==(const SiteSet&) const = default;

private:
    std::array<std::uint64_t, 2> w_{};
};
static_assert(kMaxSites < 128, "a site set holds sites 0..127");

// The lists the targets of a round pass through, each kept once per target and named by a small
// number, so that comparing fold states is comparing numbers. Targets are numbered 0..n-1.
class FoldStates {
public:
    void reset(std::size_t targets);
    int intern(int target, const RouteList& list);
    const RouteList& list(int target, int id) const { return targets_[target].lists[id]; }
    // The memory held.
    std::size_t bytes() const { return bytes_; }

private:
    struct Target {
        std::vector<RouteList> lists;
        std::vector<std::uint32_t> nextWithHash;  // per list; itself at the end of a chain
        std::unordered_map<std::uint64_t, std::uint32_t> firstWithHash;
    };
    static std::size_t heldFor(const Target& t);
    std::vector<Target> targets_;
    std::size_t bytes_ = 0;
};

// Effects of searched subtrees, by (site, arrival slot, value). A key's effects form a chain;
// each holds what it was recorded under and, per target it brought arrivals to, the list's
// number before and after.
class SubtreeMemo {
public:
    struct Change {
        int target;
        int from;
        int to;
    };
    struct Effect {
        std::uint64_t key;
        SiteSet looked;     // sites the search looked at to see whether they were on the path
        SiteSet onPath;     // those of them that were on it when the subtree was entered
        SiteSet reached;    // targets (by site) it brought arrivals to
        std::uint32_t calls;  // search calls the subtree stands for
        std::uint32_t firstChange, changeCount;
        std::int32_t next;  // the next effect of the same key, or -1
    };

    static std::uint64_t key(int site, int slot, float q)
    {
        return (static_cast<std::uint64_t>(site) << 36) |
               (static_cast<std::uint64_t>(slot) << 32) | std::bit_cast<std::uint32_t>(q);
    }

    // Empties it; also the first thing to do with it.
    void reset();
    // True when key was asked about before (since the last reset, as far as a small table of
    // recent keys remembers); marks it.
    bool seenBefore(std::uint64_t key)
    {
        Seen& slot = seen_[(key * 0x9e3779b97f4a7c15ULL) >> (64 - kSeenBits)];
        if (slot.key == key && slot.epoch == epoch_)
            return true;
        slot = {key, epoch_};
        return false;
    }
    // The first effect of key recorded under the same looked-at sites on the path as `path`
    // whose targets' lists have the numbers stateOf(target) gives now.
    template <class StateOf>
    const Effect* find(std::uint64_t key, const SiteSet& path, StateOf&& stateOf) const;
    void store(const Effect& effect, std::span<const Change> changes);
    std::span<const Change> changes(const Effect& e) const
    {
        return {changes_.data() + e.firstChange, e.changeCount};
    }
    // The memory held.
    std::size_t bytes() const { return bytes_; }

private:
    static constexpr int kSeenBits = 12;
    static constexpr std::size_t kSeenSlots = std::size_t{1} << kSeenBits;
    static constexpr int kMaxChain = 32;
    std::vector<Effect> effects_;
    std::vector<Change> changes_;
    std::unordered_map<std::uint64_t, std::int32_t> first_;
    // Recent keys; a reset moves to the next epoch instead of clearing them.
    struct Seen {
        std::uint64_t key;
        std::uint64_t epoch;
    };
    std::vector<Seen> seen_;  // kSeenSlots from the first reset
    std::uint64_t epoch_ = 0;
    std::size_t bytes_ = 0;
};

// The memory the memos of every thread hold together is bounded, so that it stays bounded at any
// number of threads: a memo takes room before it grows past what it holds, up to its own limit,
// and its engine gives the room back when it is done. A memo that gets no more room is emptied.
inline constexpr std::size_t kAllMemosBytes = std::size_t{64} << 20;

class MemoRoom {
public:
    explicit MemoRoom(std::size_t ownLimit) : ownLimit_(ownLimit) {}
    ~MemoRoom();
    MemoRoom(const MemoRoom&) = delete;
    MemoRoom& operator=(const MemoRoom&) = delete;

    // True when a memo of `bytes` fits in the room held, or in room it could take.
    bool fit(std::size_t bytes);

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::size_t ownLimit_;
    std::size_t held_ = 0;
};

template <class StateOf>
const SubtreeMemo::Effect* SubtreeMemo::find(std::uint64_t key, const SiteSet& path,
                                             StateOf&& stateOf) const
{
    const auto at = first_.find(key);
    if (at == first_.end())
        return nullptr;
    for (std::int32_t i = at->second; i >= 0; i = effects_[i].next) {
        const Effect& e = effects_[i];
        if ((path & e.looked) != e.onPath)
            continue;
        bool same = true;
        for (const Change& c : changes(e))
            if (stateOf(c.target) != c.from) {
                same = false;
                break;
            }
        if (same)
            return &e;
    }
    return nullptr;
}

}  // namespace kestrel::routes_detail
