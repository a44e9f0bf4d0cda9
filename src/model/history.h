#pragma once
// Undo and redo for the document: a bounded list of whole map states, each with the name of the
// user action that led to it. A map of 100 sites is small enough that keeping whole states is
// simpler than recording the inverse of every operation, and restoring one is exact by
// construction.
//
// The history also knows which state was last saved or opened, so "the map holds changes" can
// follow it: undoing back to that state leaves the map unchanged.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "model/drawing.h"
#include "model/network.h"

namespace kestrel {

// What undo restores: the live table entries, the build options and the drawing's elements
// (line styles and the drawing order depend on the order of past edits, so they are kept rather
// than derived again).
struct MapState {
    std::vector<Site> sites;  // sites 1..siteCount
    std::vector<Link> links;  // links 1..linkCount
    float maxQDifference = 0;
    float maxQChangePercent = 0;
    float maxAlternateQ = 0;
    std::int16_t maxSecondaryRoutes = 1;
    std::vector<IconElement> icons;    // with the unused entry 0, as in the drawing
    std::vector<LabelElement> labels;
    std::vector<LineElement> lines;
    std::vector<ElementRef> zOrder;

    bool operator==(const MapState&) const = default;
};

// The state of a model and its drawing.
MapState captureState(const NetworkModel& m, const Drawing& d);

// Puts a state back. The file name, the board size and mapDirty are left to the caller.
void restoreState(const MapState& s, NetworkModel& m, Drawing& d);

// A rough size of a state in memory, for the history's bound.
std::size_t stateBytes(const MapState& s);

inline constexpr std::size_t kHistoryStepLimit = 200;
inline constexpr std::size_t kHistoryByteLimit = 128u * 1024 * 1024;

class History {
public:
    explicit History(std::size_t stepLimit = kHistoryStepLimit,
                     std::size_t byteLimit = kHistoryByteLimit);

    // Starts again from one state, with nothing to undo or redo; that state counts as saved.
    // Out of memory leaves the history as it was.
    void reset(MapState initial);
    // A user action led to `after`. Anything that could be redone is dropped; beyond the bound
    // the oldest steps are forgotten. Out of memory leaves the history as it was.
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

private:
    struct Entry {
        std::string action;  // what led here from the entry before; empty for the first
        MapState state;
        std::size_t bytes = 0;
    };
    void dropOldest();

    std::deque<Entry> entries_;
    std::size_t pos_ = 0;
    std::ptrdiff_t saved_ = 0;  // entry that matches the file; -1 when it was forgotten or dropped
    std::size_t bytes_ = 0;
    std::size_t stepLimit_;
    std::size_t byteLimit_;
};

}  // namespace kestrel
