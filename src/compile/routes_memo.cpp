#include "compile/routes_memo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace kestrel::routes_detail {
namespace {

std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

std::uint64_t hashOf(const RouteList& list)
{
    static_assert(sizeof(RouteEntry) == sizeof(std::uint64_t));
    std::uint64_t h = 0;
    for (const RouteEntry& e : list) {
        std::uint64_t word;
        std::memcpy(&word, &e, sizeof word);
        h = mix(h ^ word);
    }
    return h;
}

// The heap a container holds, as near as it can be told: a node of a map of numbers is about
// four words once the allocator has rounded it.
template <class T>
std::size_t heldBy(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}
template <class K, class V>
std::size_t heldBy(const std::unordered_map<K, V>& m)
{
    return m.size() * 32 + m.bucket_count() * sizeof(void*);
}

std::atomic<std::size_t> roomTaken{0};

}  // namespace

MemoRoom::~MemoRoom() { roomTaken.fetch_sub(held_, std::memory_order_relaxed); }

bool MemoRoom::fit(std::size_t bytes)
{
    if (bytes <= held_)
        return true;
    if (bytes > ownLimit_)
        return false;
    // Taken a chunk at a time, so that threads seldom meet here.
    const std::size_t want = std::min(ownLimit_, std::max(bytes, held_ + kChunk));
    std::size_t taken = roomTaken.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t more = taken + want - held_ <= kAllMemosBytes ? want - held_
                                 : taken + bytes - held_ <= kAllMemosBytes ? bytes - held_
                                                                           : 0;
        if (more == 0)
            return false;
        if (roomTaken.compare_exchange_weak(taken, taken + more, std::memory_order_relaxed)) {
            held_ += more;
            return true;
        }
    }
}

void FoldStates::reset(std::size_t targets)
{
    std::vector<Target>(targets).swap(targets_);  // gives the memory back
    bytes_ = heldBy(targets_);
}

std::size_t FoldStates::heldFor(const Target& t)
{
    return heldBy(t.lists) + heldBy(t.nextWithHash) + heldBy(t.firstWithHash);
}

int FoldStates::intern(int target, const RouteList& list)
{
    Target& t = targets_[target];
    const std::size_t before = heldFor(t);
    const auto id = static_cast<std::uint32_t>(t.lists.size());
    const auto [at, added] = t.firstWithHash.try_emplace(hashOf(list), id);
    if (!added) {
        // Hashes are only a shortcut: lists with the same hash are told apart in full.
        std::uint32_t i = at->second;
        for (;;) {
            if (t.lists[i] == list)
                return static_cast<int>(i);
            if (t.nextWithHash[i] == i)
                break;
            i = t.nextWithHash[i];
        }
        t.nextWithHash[i] = id;
    }
    t.lists.push_back(list);
    t.nextWithHash.push_back(id);
    bytes_ += heldFor(t) - before;
    return static_cast<int>(id);
}

void SubtreeMemo::reset()
{
    // The memory is given back, so that what bytes() counts is what is held.
    std::vector<Effect>().swap(effects_);
    std::vector<Change>().swap(changes_);
    std::unordered_map<std::uint64_t, std::int32_t>().swap(first_);
    if (seen_.empty())
        seen_.assign(kSeenSlots, Seen{0, 0});
    ++epoch_;
    bytes_ = heldBy(seen_) + heldBy(first_);
}

void SubtreeMemo::store(const Effect& effect, std::span<const Change> changes)
{
    const auto [at, added] = first_.try_emplace(effect.key, -1);
    int chain = 0;
    for (std::int32_t i = at->second; i >= 0; i = effects_[i].next)
        if (++chain >= kMaxChain)
            return;  // a key met under very many conditions is not worth more room
    Effect e = effect;
    e.firstChange = static_cast<std::uint32_t>(changes_.size());
    e.changeCount = static_cast<std::uint32_t>(changes.size());
    e.next = at->second;
    changes_.insert(changes_.end(), changes.begin(), changes.end());
    at->second = static_cast<std::int32_t>(effects_.size());
    effects_.push_back(e);
    bytes_ = heldBy(seen_) + heldBy(first_) + heldBy(effects_) + heldBy(changes_);
}

}  // namespace kestrel::routes_detail
