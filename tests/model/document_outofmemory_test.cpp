// Undo, redo and edits with memory running out. The allocator is replaced (support/failingnew.h):
// each step is run once for every allocation it makes, with that allocation failing. Whichever
// one fails, the exception must reach the caller, and the map, its drawing and the whole history
// must be exactly as before the step or exactly as after it. A listener hears of the step
// exactly when it was made, even when the shortage hit the listener itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/document.h"
#include "model/mapfile.h"
#include "support/failingnew.h"
#include "support/scratchdir.h"

using namespace kestrel;
using kestrel::testing::disarm;
using kestrel::testing::failAfter;
using kestrel::testing::failFrom;

namespace {

// Everything a step may change: every table entry (beyond the counts too, so a stale entry
// shows), the drawing and every entry of the history.
struct Snapshot {
    MapState map;
    std::vector<Site> sites;
    std::vector<Link> links;
    std::string fileName;
    std::int16_t mapDirty = 0;
    std::vector<std::pair<std::string, MapState>> history;  // (action that led there, state)
    std::size_t position = 0;
    bool atSaved = false;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(const Document& doc)
{
    Snapshot s;
    s.map = captureState(doc.model, doc.drawing);
    s.sites.assign(doc.model.sites.begin(), doc.model.sites.end());
    s.links.assign(doc.model.links.begin(), doc.model.links.end());
    s.fileName = doc.model.currentFileName;
    s.mapDirty = doc.model.mapDirty;
    History h = doc.history();
    s.position = h.undoSteps();
    s.atSaved = h.atSaved();
    while (h.canUndo())
        h.undo();
    s.history.emplace_back(std::string(), h.current());
    while (h.canRedo()) {
        std::string name = h.redoName();
        s.history.emplace_back(std::move(name), h.redo());
    }
    return s;
}

// Texts longer than a string keeps inside itself, so copying a record allocates.
std::string longText(const char* what, int i)
{
    return std::string(what) + " of site number " + std::to_string(i) + ", long enough";
}

// Three sites with switches and links, then four steps: rename, add a link, (saved here)
// delete a site, change the options; two of them undone. So there is something to undo and to
// redo and the saved state is one step away.
Document historyFixture()
{
    Document doc;
    for (int i = 1; i <= 3; ++i) {
        const AddResult r = doc.addNode(SiteKind::SITE, 1000.0f * i, 2000);
        Site s = doc.model.sites[r.index];
        s.location = longText("Location", i);
        for (int slot : {2, 5}) {
            s.switches[slot].callsign = "N" + std::to_string(i) + "AB";
            s.switches[slot].address = std::to_string(310000 + i * 10 + slot);
            s.switches[slot].coverage = longText("Coverage", i);
        }
        s.primarySlot = 2;
        doc.commitSite(r.index, s, "Edit site");
    }
    doc.addLink(1, 2, 2, 5);
    doc.addLink(2, 2, 3, 5);
    doc.resetHistory();

    Site renamed = doc.model.sites[2];
    renamed.name = longText("Name", 2);
    doc.commitSite(2, renamed, "Edit site");
    doc.addLink(1, 5, 3, 2);
    doc.markSaved("net.map");
    doc.deleteSite(1);
    doc.setBuildOptions({1.5f, 20, 3, 4});
    doc.undo();
    doc.undo();
    return doc;
}

struct StepCase {
    const char* name;
    std::function<void(Document&)> before;  // brings the fixture to where the step starts
    std::function<void(Document&)> step;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

void nothing(Document&) {}

// One allocation fails, or memory stays short from that allocation on (then even putting the
// map back must not need any).
enum class Shortage { One, Lasting };

class StepOutOfMemory : public ::testing::TestWithParam<std::tuple<StepCase, Shortage>> {};

TEST_P(StepOutOfMemory, LeavesTheMapAndHistoryBeforeOrAfter)
{
    const StepCase& step = std::get<0>(GetParam());
    const Shortage shortage = std::get<1>(GetParam());
    Document start = historyFixture();
    step.before(start);
    const Snapshot before = snapshotOf(start);
    Document done = start;
    step.step(done);
    const Snapshot after = snapshotOf(done);
    ASSERT_NE(after, before) << "the step changes something";

    long k = 0;
    for (;; ++k) {
        Document doc = start;
        std::vector<std::string> told;
        const DocumentSubscription subscription =
            doc.subscribe([&](const DocumentChange& c) { told.push_back(c.action); });
        bool threw = false;
        if (shortage == Shortage::One)
            failAfter(k);
        else
            failFrom(k);
        try {
            step.step(doc);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = disarm();
        const Snapshot now = snapshotOf(doc);
        if (!failed) {
            EXPECT_EQ(now, after) << "with nothing failing";
            break;
        }
        ASSERT_TRUE(threw) << "allocation " << k << ": the shortage must reach the command";
        if (now == before) {
            ASSERT_TRUE(told.empty()) << "allocation " << k << ": told of a change not made";
        } else {
            ASSERT_EQ(now, after) << "allocation " << k << ": neither before nor after";
            // With memory gone for good, a listener may have no room to take the news.
            if (shortage == Shortage::One) {
                ASSERT_FALSE(told.empty()) << "allocation " << k << ": a change made but not told";
            }
        }
    }
    EXPECT_GT(k, 3) << "the step allocates, so some allocations were made to fail";
}

const StepCase kSteps[] = {
    {"UndoARename", nothing, [](Document& d) { ASSERT_TRUE(d.undo()); }},
    {"RedoADeletion", nothing, [](Document& d) { ASSERT_TRUE(d.redo()); }},
    {"UndoBackToTheSavedState", [](Document& d) { d.redo(); },
     [](Document& d) { ASSERT_TRUE(d.undo()); }},
    {"RedoTheLastStep", [](Document& d) { d.redo(); }, [](Document& d) { ASSERT_TRUE(d.redo()); }},
    // Reading another map is no read error when memory runs out: the open map stays.
    {"OpenAnotherMap", nothing,
     [](Document& d) {
         static const kestrel::testing::ScratchDir folder;
         static const std::string path = [] {
             Document other = historyFixture();
             other.redo();
             const std::string p = folder.file("other.map");
             EXPECT_TRUE(writeMapFile(p, other.model).ok);
             return p;
         }();
         ASSERT_TRUE(d.load(path).ok);
     }},
    {"NewMap", nothing, [](Document& d) { d.clear(); }},
    // Edits drop the redo steps; running out of memory must not cost them.
    {"AddSite", nothing, [](Document& d) { d.addNode(SiteKind::USER); }},
    {"DeleteSite", nothing, [](Document& d) { d.deleteSite(2); }},
    {"EditSite", nothing,
     [](Document& d) {
         Site s = d.model.sites[3];
         s.location = longText("Moved", 3);
         d.commitSite(3, s, "Edit site");
     }},
    // An edit keeps aside only what it may change: each kind must keep all it changes.
    {"MoveSite", nothing, [](Document& d) { d.moveSite(2, 5000, 6000); }},
    {"MoveLabel", nothing, [](Document& d) { d.moveLabel(3, 300, 7000); }},
    {"AddLink", nothing, [](Document& d) { d.addLink(3, 2, 1, 2); }},
    {"EditLink", nothing, [](Document& d) { d.editLink(2, 2.5f, longText("Digi", 2)); }},
    {"DeleteLink", nothing, [](Document& d) { d.deleteLink(1); }},
    {"DeleteSwitch", nothing, [](Document& d) { d.removeSwitch(2, 5); }},
    {"Align", nothing,
     [](Document& d) { d.moveNodes({{1, 900, 2000}, {3, 900, 2500}}, "Align left"); }},
    {"Paste", nothing,
     [](Document& d) {
         Link l = d.model.links[1];
         l.fromSite = 1;
         l.toSite = 2;
         ASSERT_TRUE(d.pasteNodes({d.model.sites[1], d.model.sites[2]}, {l}).ok);
     }},
    {"DeleteSelection", nothing, [](Document& d) { d.deleteNodes({1, 3}); }},
    {"SetLocator", nothing, [](Document& d) { d.setSitePlace(1, longText("Place", 1)); }},
    {"BuildOptions", nothing, [](Document& d) { d.setBuildOptions({2, 30, 4, 5}); }},
};

INSTANTIATE_TEST_SUITE_P(EachAllocationFailing, StepOutOfMemory,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::Values(Shortage::One, Shortage::Lasting)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Shortage::One ? "" : "Lasting");
                         });

}  // namespace
