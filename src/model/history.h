#pragma once
// Undo and redo for the document: a bounded list of map states, each with the name of the user
// action that led to it. Keeping states rather than the inverse of every operation makes
// restoring one exact by construction; the states share what did not change between them, so a
// step costs the records it changed, not a copy of the map.
//
// The history also knows which state was last saved or opened, so "the map holds changes" can
// follow it: undoing back to that state leaves the map unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/drawing.h"
#include "model/network.h"

namespace kestrel {

// A table of records as a state keeps it: the records lie in chunks of up to ChunkSize, each
// held by a shared pointer and never changed once made. A table captured with an earlier one
// at hand takes over every chunk of it whose records are equal, so the states of a history
// hold one copy of what stayed the same. Big records (sites, some KB each) go one to a chunk;
// small ones are grouped, as a pointer per record would outweigh the record.
template <class T, std::size_t ChunkSize>
class SharedTable {
public:
    using Chunk = std::vector<T>;

    SharedTable() = default;

    // The records get(0) .. get(n - 1). A chunk whose records equal those of `previous`'s chunk
    // at the same place is that chunk. Records of a chunk each (sites) are also looked for a
    // few places on, up to as many as `previous` has more: those a deletion moved down.
    template <class Get>
    static SharedTable capture(std::size_t n, Get&& get, const SharedTable* previous = nullptr);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return (*chunks_[i / ChunkSize])[i % ChunkSize]; }
    // The records, copied out.
    std::vector<T> toVector() const;

    // Equal records; chunks held by both compare by their pointer alone.
    bool operator==(const SharedTable& o) const;

    // Memory the table takes beyond what `previous` holds too (everything without it): the
    // pointers, and each chunk that `previous` does not also hold, counted by `recordBytes`.
    template <class RecordBytes>
    std::size_t bytesBeyond(const SharedTable* previous, RecordBytes&& recordBytes) const;

    // For tests: how many chunks this table holds in common with `o`.
    std::size_t chunksSharedWith(const SharedTable& o) const;

private:
    bool holds(const std::shared_ptr<const Chunk>& c, std::size_t near) const;

    std::vector<std::shared_ptr<const Chunk>> chunks_;
    std::size_t size_ = 0;
};

// What undo restores: the live table entries, the build options and the drawing's elements
// (line styles and the drawing order depend on the order of past edits, so they are kept rather
// than derived again).
struct MapState {
    SharedTable<Site, 1> sites;  // sites 1..siteCount
    SharedTable<Link, 16> links;  // links 1..linkCount
    float maxQDifference = 0;
    float maxQChangePercent = 0;
    float maxAlternateQ = 0;
    std::int16_t maxSecondaryRoutes = 1;
    SharedTable<IconElement, 32> icons;  // with the unused entry 0, as in the drawing
    SharedTable<LabelElement, 16> labels;
    SharedTable<LineElement, 16> lines;
    SharedTable<ElementRef, 64> zOrder;

    bool operator==(const MapState&) const = default;
};

// The state of a model and its drawing. With `previous` (the state the last step left), every
// chunk of records that did not change is shared with it rather than copied.
MapState captureState(const NetworkModel& m, const Drawing& d, const MapState* previous = nullptr);

// Records to put into a model, each at its entry, with the counts and build options to give
// it: copied aside while memory may still run short, put in by moves that cannot fail.
struct ModelPatch {
    std::vector<std::pair<int, Site>> sites;
    std::vector<std::pair<int, Link>> links;
    std::int16_t siteCount = 0;
    std::int16_t linkCount = 0;
    float maxQDifference = 0;
    float maxQChangePercent = 0;
    float maxAlternateQ = 0;
    std::int16_t maxSecondaryRoutes = 1;

    // No records yet; the counts and options of `m`.
    static ModelPatch countsOf(const NetworkModel& m);
    void apply(NetworkModel& m) noexcept;
};

// A state made ready to be put into a model and its drawing. Whatever needs memory is done
// here, aside: copies of the records that differ from the model's, the drawing's tables whole.
// apply() then only moves and cannot fail, so a shortage never leaves a map half put back.
// The file name, the board size and mapDirty are left to the caller.
class StateRestore {
public:
    StateRestore(const MapState& s, const NetworkModel& m);
    // Only into the model the restore was made ready against, unchanged since, and its drawing.
    void apply(NetworkModel& m, Drawing& d) noexcept;

private:
    ModelPatch model_;
    std::vector<IconElement> icons_;
    std::vector<LabelElement> labels_;
    std::vector<LineElement> lines_;
    std::vector<ElementRef> zOrder_;
};

// Puts a state back (StateRestore made and applied).
void restoreState(const MapState& s, NetworkModel& m, Drawing& d);

// The memory a state holds on its own, for the history's bound.
std::size_t stateBytes(const MapState& s);
// The memory a state adds to a history that holds `previous` already: chunks shared with it
// are not counted again. A chunk is only ever taken over from the state just before (the one
// a capture is given), so the states holding one chunk lie next to each other in the history,
// and counting each state beyond the one before it counts every chunk once.
std::size_t stateBytes(const MapState& s, const MapState& previous);

inline constexpr std::size_t kHistoryStepLimit = 200;
inline constexpr std::size_t kHistoryByteLimit = 128u * 1024 * 1024;

class History {
public:
    explicit History(std::size_t stepLimit = kHistoryStepLimit,
                     std::size_t byteLimit = kHistoryByteLimit);

    // Starts again from one state, with nothing to undo or redo; that state counts as saved.
    // Out of memory leaves the history as it was.
    void reset(MapState initial);
    // A user action led to `after` (best captured with current() at hand, so it shares what
    // did not change). Anything that could be redone is dropped; beyond the bound the oldest
    // steps are forgotten. Out of memory leaves the history as it was.
    void record(std::string action, MapState after);

    // The last step's state becomes `after` (a step continued, such as arrow-key presses that
    // follow one another); only when canUndo() and nothing can be redone. Out of memory leaves
    // the history as it was.
    void replaceLast(MapState after);

    bool canUndo() const { return pos_ > 0; }
    bool canRedo() const { return pos_ + 1 < entries_.size(); }
    // The action undo would take back / redo would repeat; empty when there is none.
    std::string undoName() const;
    std::string redoName() const;
    // The state undo / redo would show, without moving. Only when canUndo() / canRedo().
    const MapState& undoState() const { return entries_[pos_ - 1].state; }
    const MapState& redoState() const { return entries_[pos_ + 1].state; }
    // Moves one step and returns the state to show. Only when canUndo() / canRedo(). Cannot
    // fail.
    const MapState& undo() noexcept;
    const MapState& redo() noexcept;

    // The current state is the one in the file.
    void markSaved() { saved_ = static_cast<std::ptrdiff_t>(pos_); }
    bool atSaved() const { return saved_ == static_cast<std::ptrdiff_t>(pos_); }

    std::size_t undoSteps() const { return pos_; }
    std::size_t redoSteps() const { return entries_.size() - pos_ - 1; }
    const MapState& current() const { return entries_[pos_].state; }
    // The memory all states hold together, each shared chunk counted once (see stateBytes).
    std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        std::string action;  // what led here from the entry before; empty for the first
        MapState state;
        std::size_t bytes = 0;  // beyond the entry before; the first entry counts whole
    };
    void dropOldest() noexcept;

    std::deque<Entry> entries_;
    std::size_t pos_ = 0;
    std::ptrdiff_t saved_ = 0;  // entry that matches the file; -1 when it was forgotten or dropped
    std::size_t bytes_ = 0;
    std::size_t stepLimit_;
    std::size_t byteLimit_;
};

// ---- SharedTable ----

template <class T, std::size_t ChunkSize>
template <class Get>
SharedTable<T, ChunkSize> SharedTable<T, ChunkSize>::capture(std::size_t n, Get&& get,
                                                             const SharedTable* previous)
{
    static_assert(ChunkSize >= 1);
    SharedTable t;
    t.size_ = n;
    const std::size_t count = (n + ChunkSize - 1) / ChunkSize;
    t.chunks_.reserve(count);
    const std::size_t before = previous ? previous->chunks_.size() : 0;
    // Records deleted before a record move it down by as many places; the places only grow
    // along the table, so the search for the next record starts at the last one found.
    const std::size_t maxShift = ChunkSize == 1 && before > count ? before - count : 0;
    std::size_t shift = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t first = c * ChunkSize;
        const std::size_t length = std::min(ChunkSize, n - first);
        const auto sameAs = [&](const Chunk& old) {
            if (old.size() != length)
                return false;
            for (std::size_t k = 0; k < length; ++k)
                if (!(old[k] == get(first + k)))
                    return false;
            return true;
        };
        std::shared_ptr<const Chunk> chunk;
        for (std::size_t s = shift; s <= maxShift && c + s < before; ++s) {
            if (sameAs(*previous->chunks_[c + s])) {
                chunk = previous->chunks_[c + s];
                shift = s;
                break;
            }
        }
        if (!chunk) {
            auto fresh = std::make_shared<Chunk>();
            fresh->reserve(length);
            for (std::size_t k = 0; k < length; ++k)
                fresh->push_back(get(first + k));
            chunk = std::move(fresh);
        }
        t.chunks_.push_back(std::move(chunk));
    }
    return t;
}

template <class T, std::size_t ChunkSize>
std::vector<T> SharedTable<T, ChunkSize>::toVector() const
{
    std::vector<T> v;
    v.reserve(size_);
    for (const auto& c : chunks_)
        v.insert(v.end(), c->begin(), c->end());
    return v;
}

template <class T, std::size_t ChunkSize>
bool SharedTable<T, ChunkSize>::operator==(const SharedTable& o) const
{
    if (size_ != o.size_)
        return false;
    for (std::size_t c = 0; c < chunks_.size(); ++c)
        if (chunks_[c] != o.chunks_[c] && !(*chunks_[c] == *o.chunks_[c]))
            return false;
    return true;
}

template <class T, std::size_t ChunkSize>
bool SharedTable<T, ChunkSize>::holds(const std::shared_ptr<const Chunk>& c, std::size_t near) const
{
    // Shared chunks lie at the same place or, after a deletion, a few places on.
    for (std::size_t i = near; i < chunks_.size(); ++i)
        if (chunks_[i] == c)
            return true;
    for (std::size_t i = std::min(near, chunks_.size()); i-- > 0;)
        if (chunks_[i] == c)
            return true;
    return false;
}

template <class T, std::size_t ChunkSize>
template <class RecordBytes>
std::size_t SharedTable<T, ChunkSize>::bytesBeyond(const SharedTable* previous,
                                                   RecordBytes&& recordBytes) const
{
    // A chunk made by make_shared: its control block and vector, then the records.
    constexpr std::size_t chunkOverhead = sizeof(Chunk) + 2 * sizeof(void*);
    std::size_t n = chunks_.capacity() * sizeof(std::shared_ptr<const Chunk>);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        if (previous && previous->holds(chunks_[c], c))
            continue;
        n += chunkOverhead + chunks_[c]->capacity() * sizeof(T);
        for (const T& r : *chunks_[c])
            n += recordBytes(r);
    }
    return n;
}

template <class T, std::size_t ChunkSize>
std::size_t SharedTable<T, ChunkSize>::chunksSharedWith(const SharedTable& o) const
{
    std::size_t n = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c)
        n += o.holds(chunks_[c], c) ? 1 : 0;
    return n;
}

}  // namespace kestrel
