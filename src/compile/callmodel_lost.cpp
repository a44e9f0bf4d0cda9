// The loss of failures: the hand-over trees of the delivered calls, what each link and site
// breaks in them, the walks again from the broken switches, and the lost calls kept as
// stretches of the trees and listed on demand. Declared in callmodel.h.

#include "compile/callmodel_lost.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <queue>

#include "compile/parallel.h"
#include "compile/threadown.h"

namespace kestrel {

void CallModel::prepareTrees(const std::vector<int>& ownLinks,
                             const std::vector<std::uint32_t>& ownStart)
{
    const NetworkModel& m = *model_;
    const int siteCount = std::clamp<int>(m.siteCount, 0, kMaxSites);
    const int linkCount = std::clamp<int>(m.linkCount, 0, kMaxLinks);
    const std::size_t stride = static_cast<std::size_t>(siteCount) + 1;
    const std::size_t pairs = baseline_.size();
    auto table = std::make_shared<LostCallTable>();
    table->pairs.reserve(pairs);
    for (const CallPath& b : baseline_)
        table->pairs.push_back({b.from, b.destination});

    // Each delivered pair under the pair of the switch it hands its call to. A call delivered
    // where it starts, or on arrival at its destination, or handed to a switch whose Coverage
    // block delivers it without a list, is a root.
    std::vector<std::uint32_t> childStart(pairs + 1, 0);
    std::vector<std::uint32_t> parent(pairs, kNoPosition);
    for (std::size_t p = 0; p < pairs; ++p) {
        const CallPath& b = baseline_[p];
        if (b.end != CallEnd::Delivered || b.path.size() < 2 || b.path[1].site == b.destination)
            continue;
        const int q = pairAt_[static_cast<std::size_t>(switchIndex(b.path[1])) * stride +
                              b.destination];
        if (q < 0)
            continue;
        parent[p] = static_cast<std::uint32_t>(q);
        ++childStart[static_cast<std::size_t>(q) + 1];
    }
    for (std::size_t p = 0; p < pairs; ++p)
        childStart[p + 1] += childStart[p];
    std::vector<std::uint32_t> children(childStart.back());
    {
        std::vector<std::uint32_t> fill(childStart.begin(), childStart.end() - 1);
        for (std::size_t p = 0; p < pairs; ++p)
            if (parent[p] != kNoPosition)
                children[fill[parent[p]]++] = static_cast<std::uint32_t>(p);
    }

    // Depth first, so that every subtree is one stretch of the order.
    treeBegin_.assign(pairs, kNoPosition);
    treeEnd_.assign(pairs, kNoPosition);
    std::vector<std::uint32_t>& order = table->order;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // pair, next child
    for (std::size_t root = 0; root < pairs; ++root) {
        if (baseline_[root].end != CallEnd::Delivered || parent[root] != kNoPosition)
            continue;
        stack.push_back({static_cast<std::uint32_t>(root), childStart[root]});
        treeBegin_[root] = static_cast<std::uint32_t>(order.size());
        order.push_back(static_cast<std::uint32_t>(root));
        while (!stack.empty()) {
            auto& [p, next] = stack.back();
            if (next == childStart[p + 1]) {
                treeEnd_[p] = static_cast<std::uint32_t>(order.size());
                stack.pop_back();
                continue;
            }
            const std::uint32_t c = children[next++];
            treeBegin_[c] = static_cast<std::uint32_t>(order.size());
            order.push_back(c);
            stack.push_back({c, childStart[c]});
        }
    }

    // The hand-overs each element breaks, each list in tree order (as a failure takes them) and
    // without repeats. Pairs to a failed site are left out, so a site's list holds none of them.
    brokenByLink_.assign(static_cast<std::size_t>(linkCount) + 1, {});
    brokenBySite_.assign(stride, {});
    auto add = [](std::vector<int>& into, int p) {
        if (into.empty() || into.back() != p)
            into.push_back(p);
    };
    for (const std::uint32_t p : order) {
        const CallPath& b = baseline_[p];
        const int pair = static_cast<int>(p);
        for (std::uint32_t k = ownStart[p]; k < ownStart[p + 1]; ++k)
            if (ownLinks[k] >= 1 && ownLinks[k] <= linkCount)
                add(brokenByLink_[ownLinks[k]], pair);
        add(brokenBySite_[b.from.site], pair);
        if (b.path.size() > 1 && b.path[1].site != b.destination)
            add(brokenBySite_[b.path[1].site], pair);
    }
    lostTable_ = std::move(table);
}

namespace {

// What the walks under one failure know, per thread: for each (switch, destination) the end its
// call comes to, once found. Entries carry the value of `current` they were made under, so a
// new failure starts with nothing known without clearing anything.
struct FailureMemo {
    static constexpr std::uint8_t kWalking = 0xff;  // on the stretch being walked
    std::vector<std::uint32_t> endMark;
    std::vector<std::uint8_t> end;
    std::vector<int> stretch;
    std::vector<int> broken;
    // The subtrees of broken hand-overs not inside another one, in tree order: a delivered
    // pair whose position falls in one meets a broken switch on its path.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outer;
    struct Open {
        std::uint32_t end;
        std::uint32_t next;  // where the part not yet given to a nested subtree goes on
        bool lost;
    };
    std::vector<Open> open;
    std::uint32_t current = 0;

    void start(std::size_t nodes)
    {
        if (endMark.size() < nodes) {
            endMark.resize(nodes, 0);
            end.resize(nodes, 0);
        }
        if (++current == 0) {
            std::fill(endMark.begin(), endMark.end(), 0);
            current = 1;
        }
    }
};

}  // namespace

LostCalls CallModel::lostCalls(const Failures& failed) const
{
    LostCalls lost;
    lost.table_ = lostTable_;
    if (baseline_.empty() || failed.none())
        return lost;
    FailureMemo& memo = threadOwn<FailureMemo, struct FailureWalks>();
    const std::size_t stride = brokenBySite_.size();
    memo.start(switches_.size() * stride);

    // The delivered pairs whose own hand-over a failed element breaks, in tree order.
    std::vector<int>& broken = memo.broken;
    broken.clear();
    for (const NetworkElement& e : failed.elements()) {
        const auto& index = e.kind == ElementKind::Link ? brokenByLink_ : brokenBySite_;
        if (e.index < 1 || e.index >= static_cast<int>(index.size()))
            continue;
        for (int p : index[e.index])
            if (!failed.siteFailed(baseline_[p].destination))
                broken.push_back(p);
    }
    // One element's list is in order already: the failure analysis fails one at a time.
    if (failed.elements().size() > 1) {
        std::sort(broken.begin(), broken.end(),
                  [&](int a, int b) { return treeBegin_[a] < treeBegin_[b]; });
        broken.erase(std::unique(broken.begin(), broken.end()), broken.end());
    }
    memo.outer.clear();
    for (int p : broken)
        if (memo.outer.empty() || treeBegin_[p] >= memo.outer.back().second)
            memo.outer.push_back({treeBegin_[p], treeEnd_[p]});
    auto pathBroken = [&](int p) {
        const std::uint32_t at = treeBegin_[p];
        auto it = std::upper_bound(memo.outer.begin(), memo.outer.end(), at,
                                   [](std::uint32_t v, const auto& o) { return v < o.first; });
        return it != memo.outer.begin() && at < std::prev(it)->second;
    };

    // A switch hands a call for t to the same next switch whichever call it is, so the end of a
    // call is the end of the call of the switch it is handed to: each (switch, destination) is
    // walked at most once under this failure, and a delivered pair whose path meets no broken
    // hand-over ends as it did without it. A stretch that comes back to itself is a loop for
    // every switch on it.
    auto endFrom = [&](int k, int t) {
        memo.stretch.clear();
        CallEnd result = CallEnd::Delivered;
        for (;;) {
            const std::size_t node = static_cast<std::size_t>(k) * stride + t;
            if (memo.endMark[node] == memo.current) {
                result = memo.end[node] == FailureMemo::kWalking
                             ? CallEnd::Loop
                             : static_cast<CallEnd>(memo.end[node]);
                break;
            }
            if (const int p = pairAt_[node];
                p >= 0 && baseline_[p].end == CallEnd::Delivered && !pathBroken(p))
                break;
            memo.endMark[node] = memo.current;
            memo.end[node] = FailureMemo::kWalking;
            memo.stretch.push_back(static_cast<int>(node));
            if (covers(k, t))
                break;
            const Hop hop = choose(switches_[k], k, t, failed, nullptr);
            if (!hop.found) {
                result = CallEnd::DeadEnd;
                break;
            }
            if (hop.next.site == t)
                break;
            k = switchIndex(hop.next);
            if (k < 0) {
                result = CallEnd::Unbuilt;
                break;
            }
        }
        for (int node : memo.stretch)
            memo.end[node] = static_cast<std::uint8_t>(result);
        return result;
    };

    // Every pair ends as the first broken switch on its path does: each broken subtree, less
    // the broken subtrees inside it, is lost when that switch's call now loops or ends dead.
    // Pairs from a failed site are left out.
    auto close = [&](const FailureMemo::Open& o) {
        if (o.lost && o.next < o.end)
            lost.pieces_.push_back({o.next, o.end});
    };
    memo.open.clear();
    for (int p : broken) {
        const std::uint32_t begin = treeBegin_[p];
        while (!memo.open.empty() && memo.open.back().end <= begin) {
            close(memo.open.back());
            memo.open.pop_back();
        }
        if (!memo.open.empty()) {
            FailureMemo::Open& up = memo.open.back();
            if (up.lost && up.next < begin)
                lost.pieces_.push_back({up.next, begin});
            up.next = treeEnd_[p];
        }
        const CallPath& b = baseline_[p];
        bool isLost = false;
        if (!failed.siteFailed(b.from.site)) {
            const CallEnd now = endFrom(switchIndex(b.from), b.destination);
            isLost = now == CallEnd::Loop || now == CallEnd::DeadEnd;
        }
        memo.open.push_back({treeEnd_[p], begin, isLost});
    }
    for (; !memo.open.empty(); memo.open.pop_back())
        close(memo.open.back());
    for (const LostCalls::Piece& piece : lost.pieces_)
        lost.count_ += piece.end - piece.begin;
    return lost;
}

std::vector<FailureImpact> CallModel::singleFailures(int jobs) const
{
    std::vector<NetworkElement> elements;
    for (int l = 1; l < static_cast<int>(brokenByLink_.size()); ++l)
        elements.push_back({ElementKind::Link, l});
    for (int s = 1; s < static_cast<int>(brokenBySite_.size()); ++s)
        elements.push_back({ElementKind::Site, s});

    std::vector<FailureImpact> impacts(elements.size());
    forEachIndex(elements.size(), jobs, [&](std::size_t k) {
        impacts[k].element = elements[k];
        impacts[k].lost = lostCalls(Failures(*model_, {elements[k]}));
    });
    std::erase_if(impacts, [](const FailureImpact& f) { return f.lost.empty(); });
    std::stable_sort(impacts.begin(), impacts.end(),
                     [](const FailureImpact& a, const FailureImpact& b) {
                         return a.lost.size() > b.lost.size();
                     });
    return impacts;
}


std::uint32_t LostCallTable::firstIn(std::uint32_t begin, std::uint32_t end) const
{
    std::call_once(made_, [this] {
        const std::size_t n = order.size();
        smallest_.emplace_back(n);
        for (std::size_t i = 0; i < n; ++i)
            smallest_[0][i] = static_cast<std::uint32_t>(i);
        for (std::size_t width = 2; width <= n; width *= 2) {
            const std::vector<std::uint32_t>& half = smallest_.back();
            std::vector<std::uint32_t> level(n - width + 1);
            for (std::size_t i = 0; i < level.size(); ++i) {
                const std::uint32_t a = half[i], b = half[i + width / 2];
                level[i] = order[a] <= order[b] ? a : b;
            }
            smallest_.push_back(std::move(level));
        }
    });
    const int j = std::bit_width(end - begin) - 1;
    const std::uint32_t a = smallest_[j][begin];
    const std::uint32_t b = smallest_[j][end - (std::uint32_t{1} << j)];
    return order[a] <= order[b] ? a : b;
}

std::vector<CallPair> LostCalls::list() const
{
    std::vector<std::uint32_t> ids;
    ids.reserve(count_);
    for (const Piece& p : pieces_)
        ids.insert(ids.end(), table_->order.begin() + p.begin, table_->order.begin() + p.end);
    std::sort(ids.begin(), ids.end());
    std::vector<CallPair> out;
    out.reserve(ids.size());
    for (std::uint32_t id : ids)
        out.push_back(table_->pairs[id]);
    return out;
}

std::vector<CallPair> LostCalls::first(std::size_t n) const
{
    if (n >= count_)
        return list();
    // The stretches by their first pair: taking one splits the rest of its stretch in two.
    struct Stretch {
        std::uint32_t at, begin, end;
    };
    const std::vector<std::uint32_t>& order = table_->order;
    auto later = [&](const Stretch& a, const Stretch& b) { return order[a.at] > order[b.at]; };
    std::priority_queue<Stretch, std::vector<Stretch>, decltype(later)> next(later);
    auto push = [&](std::uint32_t begin, std::uint32_t end) {
        if (begin < end)
            next.push({table_->firstIn(begin, end), begin, end});
    };
    for (const Piece& p : pieces_)
        push(p.begin, p.end);
    std::vector<CallPair> out;
    out.reserve(n);
    while (out.size() < n) {
        const Stretch s = next.top();
        next.pop();
        out.push_back(table_->pairs[order[s.at]]);
        push(s.begin, s.at);
        push(s.at + 1, s.end);
    }
    return out;
}

LostCalls::const_iterator LostCalls::begin() const
{
    const_iterator it;
    it.pairs_ = std::make_shared<const std::vector<CallPair>>(list());
    return it;
}

}  // namespace kestrel
