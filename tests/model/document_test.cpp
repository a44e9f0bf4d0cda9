// The document's operations as the one door for changes, and undo and redo on top of them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/mapfile.h"
#include "support/scratchdir.h"


using namespace kestrel;

namespace {

// Everything undo must put back: the map's state plus the counts it implies.
MapState stateOf(const Document& doc) { return captureState(doc.model, doc.drawing); }

// Three sites in a row, each with switches in slots 4 and 8, and three links of which two share
// an end (so deleting one of them restyles the other). The history starts here, unchanged.
void buildSmallMap(Document& doc)
{
    for (float x : {1000.0f, 4000.0f, 7000.0f}) {
        const AddResult r = doc.addNode(SiteKind::SITE, x, 2000);
        // ASSERT macros return from the function they stand in, so this helper must return void
        // and fills the caller's document instead of handing one back.
        ASSERT_TRUE(r.ok);
        // The edit is made on a copy and committed, so the document can compare, redraw and record
        // it.
        Site s = doc.model.sites[r.index];
        for (int slot : {4, 8}) {
            s.switches[slot].callsign = "N" + std::to_string(r.index) + "AB";
            // Gives each switch an address of its own: site 2, slot 8 becomes 310000 + 20 + 8 =
            // 310028.
            s.switches[slot].address = std::to_string(310000 + r.index * 10 + slot);
        }
        s.primarySlot = 4;
        doc.commitSite(r.index, s, "Edit site");
    }
    // The first and third link leave from the same switch, site 1 slot 4; the second and third
    // arrive at the same one, site 3 slot 8.
    doc.addLink(1, 4, 2, 8);
    doc.addLink(2, 4, 3, 8);
    doc.addLink(1, 4, 3, 8);
    // Makes the finished map the opened state, with nothing to undo and mapDirty at 0. Without it
    // the building steps would stay in the history, and the tests that expect an empty one after a
    // single undo would fail.
    doc.resetHistory();
}

std::string scratchFolder() { return std::filesystem::temp_directory_path().string(); }

// A named edit that must change the small map. The name is compared with undoName and redoName,
// and stripped to letters and digits it becomes part of the test's name, so it must stay distinct
// in that form too.
struct ActionCase {
    const char* name;  // also the action's name in the Edit menu
    std::function<void(Document&)> apply;
};

// The list is built on the first call, so it is ready when the test suite is instantiated during
// static initialisation, whatever the order of other globals.
const std::vector<ActionCase>& actionCases()
{
    static const std::vector<ActionCase> cases = {
        {"Add site", [](Document& d) { d.addNode(SiteKind::SITE); }},
        {"Add DR200", [](Document& d) { d.addNode(SiteKind::DR200, 300, 300); }},
        {"Move site", [](Document& d) { d.moveSite(2, 5000, 6000); }},
        {"Move label", [](Document& d) { d.moveLabel(3, 200, 8000); }},
        {"Add link", [](Document& d) { d.addLink(2, 4, 3, 4); }},
        {"Edit link", [](Document& d) { d.editLink(2, 2.5f, "DIGI1"); }},
        {"Delete link", [](Document& d) { d.deleteLink(1); }},
        {"Edit site",
         [](Document& d) {
             Site s = d.model.sites[2];
             s.name = "RENAMED";
             s.switches[4].callsign = "Q9ZZ";
             d.commitSite(2, s, "Edit site");
         }},
        {"Delete site", [](Document& d) { d.deleteSite(2); }},
        {"Delete switch", [](Document& d) { d.removeSwitch(1, 4); }},
        {"Reduce map",
         [](Document& d) { ASSERT_TRUE(d.reduceMap(scratchFolder()).ok); }},
        {"Change build options",
         [](Document& d) { d.setBuildOptions({1.5f, 20, 3, 4}); }},
        {"Paste",
         [](Document& d) {
             // Both sites are copies, renamed and in one case shifted before pasting, so sites 1
             // and 3 of the map keep their values.
             Site a = d.model.sites[1];
             a.name = "COPY1";
             Site b = d.model.sites[3];
             b.name = "COPY3";
             b.x += 300;
             ASSERT_TRUE(d.pasteNodes({a, b}, {Link{1, 4, 2, 8, 2, "RELAY"}}).ok);
         }},
        {"Align left",
         [](Document& d) {
             // All three nodes go in with one call, which must make one step in the history: a
             // single undo has to take them all back.
             d.moveNodes({{1, 1000, 2000}, {2, 1000, 2000}, {3, 1000, 2000}}, "Align left");
         }},
        {"Set locator", [](Document& d) { d.setSitePlace(2, "JO01AB"); }},
    };
    return cases;
}

// The framework makes a new fixture for each case, so each action starts from a fresh small map
// with an empty history.
class DocumentUndo : public ::testing::TestWithParam<ActionCase> {
protected:
    void SetUp() override { buildSmallMap(doc); }
    Document doc;
};

// Keeps full copies of model and drawing from both sides of the action, then goes back and forth
// once and compares with them.
TEST_P(DocumentUndo, UndoAndRedoRestoreModelAndDrawingExactly)
{
    const MapState before = stateOf(doc);
    const auto modelBefore = std::make_unique<NetworkModel>(doc.model);
    const Drawing drawingBefore = doc.drawing;
    GetParam().apply(doc);
    const MapState after = stateOf(doc);
    const auto modelAfter = std::make_unique<NetworkModel>(doc.model);
    const Drawing drawingAfter = doc.drawing;
    // Every entry of the tables, and the drawing as it is (not only as a state holds it).
    const auto expectWhole = [&](const NetworkModel& m, const Drawing& d, const char* when) {
        EXPECT_EQ(doc.model.siteCount, m.siteCount) << when;
        EXPECT_EQ(doc.model.linkCount, m.linkCount) << when;
        // Runs to the table's limit and not to siteCount, so a record left behind after the last
        // site is noticed as well.
        for (int i = 1; i <= kMaxSites; ++i)
            ASSERT_EQ(doc.model.sites[i], m.sites[i]) << when << ", site " << i;
        for (int i = 1; i <= m.linkCount; ++i)
            ASSERT_EQ(doc.model.links[i], m.links[i]) << when << ", link " << i;
        EXPECT_EQ(doc.drawing.icons, d.icons) << when;
        EXPECT_EQ(doc.drawing.labels, d.labels) << when;
        EXPECT_EQ(doc.drawing.lines, d.lines) << when;
        EXPECT_EQ(doc.drawing.zOrder, d.zOrder) << when;
    };
    // An action without effect would make the undo checks below pass without testing anything.
    ASSERT_NE(after, before) << "the action changes the map";
    EXPECT_EQ(doc.model.mapDirty, 1);
    EXPECT_EQ(doc.undoName(), GetParam().name);
    EXPECT_FALSE(doc.canRedo());

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(stateOf(doc), before);
    expectWhole(*modelBefore, drawingBefore, "undone");
    EXPECT_EQ(doc.model.mapDirty, 0) << "back at the state the map was opened in";
    // One action is one step, so a single undo empties the undo side and hands the name over to
    // redo.
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.redoName(), GetParam().name);

    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(stateOf(doc), after);
    expectWhole(*modelAfter, drawingAfter, "redone");
    EXPECT_EQ(doc.model.mapDirty, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfStep, DocumentUndo, ::testing::ValuesIn(actionCases()),
                         [](const ::testing::TestParamInfo<ActionCase>& info) {
                             std::string n;
                             // Test names may not contain spaces, so "Add DR200" becomes AddDR200.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     n += *c;
                             return n;
                         });

TEST(DocumentHistory, MapDirtyFollowsTheSavedState)
{
    Document doc;
    buildSmallMap(doc);
    doc.moveSite(1, 1500, 2500);
    doc.moveSite(1, 1600, 2600);
    // Saved after the second move, so the saved state is two steps into the history.
    doc.markSaved("saved.map");
    EXPECT_EQ(doc.model.mapDirty, 0);
    EXPECT_EQ(doc.model.currentFileName, "saved.map");

    doc.undo();
    EXPECT_EQ(doc.model.mapDirty, 1) << "one step before the saved state";
    doc.redo();
    EXPECT_EQ(doc.model.mapDirty, 0) << "back at the saved state";

    // A new step taken from before the saved state makes the saved state unreachable.
    doc.undo();
    // The history stands one step before the saved state. The new move discards the redo step that
    // led there, so the undo below lands on a state that was never saved and the map stays dirty.
    doc.moveSite(2, 100, 100);
    EXPECT_EQ(doc.model.mapDirty, 1);
    doc.undo();
    EXPECT_EQ(doc.model.mapDirty, 1);
    EXPECT_FALSE(doc.canRedo() && doc.redoName() != "Move site");
}

TEST(DocumentHistory, AnEditThatChangesNothingStillMarksTheMapChangedUntilTheHistoryMoves)
{
    Document doc;
    buildSmallMap(doc);
    // Sets the dirty mark without recording a step, so there is nothing to undo.
    doc.markChanged("Move site");  // a drop outside the board
    EXPECT_EQ(doc.model.mapDirty, 1);
    EXPECT_FALSE(doc.canUndo()) << "nothing to take back";

    doc.moveSite(1, 1200, 2200);
    // Undo sets mapDirty anew from the position in the history, which clears the mark that
    // markChanged left.
    doc.undo();
    EXPECT_EQ(doc.model.mapDirty, 0) << "undo lands on the opened state";

    // Saving the same map twice over: a dialog Save with nothing altered.
    doc.commitSite(1, doc.model.sites[1], "Edit site");
    EXPECT_EQ(doc.model.mapDirty, 1);
    doc.markSaved(doc.model.currentFileName);
    EXPECT_EQ(doc.model.mapDirty, 0);
}

TEST(DocumentHistory, NewAndOpenStartAnEmptyHistory)
{
    Document doc;
    buildSmallMap(doc);
    doc.moveSite(1, 1500, 2500);
    ASSERT_TRUE(doc.canUndo());
    doc.clear();
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.canRedo());
    EXPECT_EQ(doc.model.siteCount, 0);
    EXPECT_EQ(doc.model.currentFileName, kUntitledMap);
    EXPECT_EQ(doc.model.mapDirty, 0);
}

TEST(DocumentHistory, OpenTakesTheMapOverOnlyWhenItWasReadWhole)
{
    const kestrel::testing::ScratchDir scratch;
    const std::filesystem::path& dir = scratch.path();
    const std::string good = (dir / "good.map").string();
    const std::string bad = (dir / "bad.map").string();
    {
        // The source document ends with this block, so what the test reads back can come only from
        // the two files.
        Document source;
        buildSmallMap(source);
        source.setBuildOptions({2, 10, 4, 3});
        ASSERT_TRUE(writeMapFile(good, source.model).ok);
        std::string text = mapFileText(source.model);
        // The first half of a valid map text stands for a file cut short. The temporary stream is
        // closed at the end of the statement, so the file is complete on disk before it is loaded.
        std::ofstream(bad, std::ios::binary) << text.substr(0, text.size() / 2);
    }

    Document doc;
    buildSmallMap(doc);
    // Sets the last option to 5, so that the 3 expected after loading can come only from the file.
    doc.setBuildOptions({0, 0, 0, 5});
    doc.moveSite(1, 1500, 2500);
    const MapReadResult r = doc.load(good);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(doc.model.siteCount, 3);
    EXPECT_EQ(doc.model.linkCount, 3);
    EXPECT_EQ(doc.model.maxSecondaryRoutes, 3);
    EXPECT_EQ(doc.model.currentFileName, good);
    EXPECT_EQ(iconCount(doc.drawing), 3);
    EXPECT_EQ(lineCount(doc.drawing), 3);
    EXPECT_EQ(doc.model.mapDirty, 0);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_TRUE(doc.fileStamp.known) << "Save compares the disk with the file as opened";
    EXPECT_EQ(compareWithDisk(good, doc.fileStamp), DiskChange::Same);

    // A failed read does not leave the earlier map open: the document ends up empty and untitled,
    // without a file stamp, and keeps only its build options.
    const MapReadResult failed = doc.load(bad);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(doc.model.siteCount, 0);
    EXPECT_EQ(doc.model.linkCount, 0);
    EXPECT_EQ(iconCount(doc.drawing), 0);
    EXPECT_EQ(doc.model.maxSecondaryRoutes, 3) << "the options stay as they were";
    EXPECT_EQ(doc.model.currentFileName, kUntitledMap);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.fileStamp.known);

    // Loads the good file again so that clear has a known stamp to drop.
    ASSERT_TRUE(doc.load(good).ok);
    doc.clear();
    EXPECT_FALSE(doc.fileStamp.known) << "New: an untitled map has no file to compare with";
    std::filesystem::remove_all(dir);
}

TEST(DocumentHistory, ReduceMapTwiceAndBack)
{
    Document doc;
    buildSmallMap(doc);
    const MapState opened = stateOf(doc);
    ASSERT_TRUE(doc.reduceMap(scratchFolder()).ok);
    ASSERT_TRUE(doc.reduceMap(scratchFolder()).ok);
    // Each reduction scales by 0.75, so x goes from 4000 to 3000 and then to 2250, which is 4000 *
    // 0.5625. One undo must stop at 3000, since the two reductions are separate steps.
    EXPECT_FLOAT_EQ(doc.model.sites[2].x, 4000 * 0.5625f);
    EXPECT_EQ(doc.model.mapDirty, 1);
    doc.undo();
    EXPECT_FLOAT_EQ(doc.model.sites[2].x, 4000 * 0.75f);
    doc.undo();
    EXPECT_EQ(stateOf(doc), opened);
    EXPECT_EQ(doc.model.mapDirty, 0);
}

TEST(DocumentChanges, EachOperationTellsTheListenersOnceWhatChanged)
{
    Document doc;
    buildSmallMap(doc);
    std::vector<DocumentChange> seen;
    // Subscribed after the map is built, so the changes made while building are not counted. The
    // handle is held in a variable to keep the listener attached.
    auto subscription = doc.subscribe([&](const DocumentChange& c) { seen.push_back(c); });

    doc.moveSite(2, 3000, 3000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].has(DocumentChange::Sites));
    EXPECT_TRUE(seen[0].has(DocumentChange::Dirty));
    EXPECT_FALSE(seen[0].has(DocumentChange::Replaced));
    EXPECT_EQ(seen[0].site, 2);
    EXPECT_EQ(seen[0].action, "Move site");

    doc.deleteSite(1);
    ASSERT_EQ(seen.size(), 2u);
    // Site 1 goes, so the sites after it move down one number, and links refer to sites by number.
    EXPECT_TRUE(seen[1].has(DocumentChange::Renumbered));
    EXPECT_TRUE(seen[1].has(DocumentChange::Links));

    doc.undo();
    ASSERT_EQ(seen.size(), 3u);
    // Undo reports the whole map as replaced, under the name of the step it took back.
    EXPECT_TRUE(seen[2].has(DocumentChange::Replaced));
    EXPECT_EQ(seen[2].action, "Delete site");

    doc.setBuildOptions({1, 2, 3, 4});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[3].has(DocumentChange::Options));
}

TEST(DocumentChanges, ASubscriptionMayOutliveItsDocumentAndACopyHasNoListeners)
{
    int calls = 0;
    // Declared outside the block, so it is destroyed after the document it was taken from.
    DocumentSubscription kept;
    {
        auto doc = std::make_unique<Document>();
        kept = doc->subscribe([&](const DocumentChange&) { ++calls; });
        Document copy = *doc;
        // The copy changes without a call, which shows that listeners stay with the original
        // document.
        copy.addNode(SiteKind::USER);
        EXPECT_EQ(calls, 0);
        doc->addNode(SiteKind::USER);
        EXPECT_EQ(calls, 1);
    }
    // `kept` ends after the document: nothing to detach from, nothing happens.
}

TEST(HistoryBound, TheOldestStepsAreForgottenAndTheSavedStateWithThem)
{
    History h(3);
    // Makes states that can be told apart by their number of sites alone.
    auto state = [](int sites) {
        const auto m = std::make_unique<NetworkModel>();
        m->siteCount = static_cast<std::int16_t>(sites);
        return captureState(*m, Drawing{});
    };
    h.reset(state(0));
    for (int i = 1; i <= 5; ++i)
        h.record("step " + std::to_string(i), state(i));
    // Six states were entered, 0 to 5. Three steps join four states, so 2 to 5 remain and undoing
    // all the way ends at two sites.
    EXPECT_EQ(h.undoSteps(), 3u);
    EXPECT_EQ(h.undoName(), "step 5");
    EXPECT_FALSE(h.atSaved());
    while (h.canUndo())
        h.undo();
    EXPECT_EQ(h.current().sites.size(), 2u) << "the oldest state kept is the one after step 2";
    EXPECT_FALSE(h.atSaved()) << "the opened state is gone, so no state counts as saved";

    // The limit of 100 steps is out of reach for ten records, so here the byte limit, the size of
    // three such states, does the trimming.
    History small(100, 3 * stateBytes(state(10)));
    small.reset(state(10));
    for (int i = 0; i < 10; ++i)
        small.record("step", state(10));
    EXPECT_LE(small.undoSteps(), 3u) << "the memory bound holds as well";
    EXPECT_GE(small.undoSteps(), 1u) << "the last step can always be undone";
}

// Random edits with random undo and redo: every state reached by undo or redo is the one
// recorded when that point of the history was first reached. Replay with the seed printed.
TEST(DocumentHistory, RandomEditsUndoAndRedoAgreeWithTheStatesOnTheWay)
{
    // The environment variable replays a failed run; without it the seed is fixed, so ordinary
    // runs repeat the same edits.
    const char* env = std::getenv("KESTREL_TEST_SEED");
    const std::uint32_t seed = env ? static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10))
                                   : 20261223u;
    SCOPED_TRACE("KESTREL_TEST_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    // Both bounds are included, so pick(1, sites) covers the site numbers in use.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    Document doc;
    buildSmallMap(doc);
    // A simple model of the history beside the real one: line[pos] is the state the document must
    // be in, and pos is the number of steps that can be undone.
    std::vector<MapState> line{stateOf(doc)};  // the states of the history, oldest first
    std::size_t pos = 0;
    for (int step = 0; step < 400; ++step) {
        // Chooses the kind of step. When its condition does not hold, such as undo with nothing to
        // undo, no branch matches and the round is skipped.
        const int what = pick(0, 9);
        const int sites = doc.model.siteCount, links = doc.model.linkCount;
        bool edited = true;
        if (what == 0 && doc.canUndo()) {
            doc.undo();
            --pos;
            edited = false;
        } else if (what == 1 && doc.canRedo()) {
            doc.redo();
            ++pos;
            edited = false;
        } else if (what == 2 && sites < kMaxSites) {
            doc.addNode(static_cast<SiteKind>(pick(0, kSiteKindCount - 1)), pick(0, 14000),
                        pick(0, 9000));
        } else if (what == 3 && sites > 0) {
            doc.moveSite(pick(1, sites), pick(0, 14000), pick(0, 9000));
        } else if (what == 4 && sites > 0) {
            doc.moveLabel(pick(1, sites), pick(0, 14000), pick(0, 9000));
        } else if (what == 5 && sites > 1 && links < kMaxLinks) {
            const int a = pick(1, sites);
            // Draws from one number fewer and steps over a, so the ends always differ: with five
            // sites and a = 3, a draw of 3 becomes 4 and a draw of 2 stays.
            int b = pick(1, sites - 1);
            if (b >= a)
                ++b;
            doc.addLink(a, pick(1, 8), b, pick(1, 8));
        } else if (what == 6 && links > 0) {
            if (pick(0, 1))
                doc.deleteLink(pick(1, links));
            else
                doc.editLink(pick(1, links), static_cast<float>(pick(1, 9)),
                             pick(0, 1) ? "D" : "");
        } else if (what == 7 && sites > 0) {
            // One time in four a whole site goes, otherwise one switch; the slot may be empty, in
            // which case the state may stay as it was.
            if (pick(0, 3) == 0)
                doc.deleteSite(pick(1, sites));
            else
                doc.removeSwitch(pick(1, sites), pick(1, 8));
        } else if (what == 8 && sites > 0) {
            const int s = pick(1, sites);
            // Hides the outer flag of the same name inside this branch; the flag stays true, so
            // the commit is treated as an edit below.
            Site edited = doc.model.sites[s];
            edited.name = "S" + std::to_string(step);
            edited.switches[pick(1, 8)].address = std::to_string(pick(100000, 999999));
            doc.commitSite(s, edited, "Edit site");
        } else if (what == 9) {
            doc.setBuildOptions({static_cast<float>(pick(0, 5)), 0, 0,
                                 static_cast<std::int16_t>(pick(1, 9))});
        } else {
            continue;
        }
        if (edited) {
            const MapState now = stateOf(doc);
            // An edit that leaves the state as it was must add no step, so the model does not grow
            // either.
            if (now != line[pos]) {
                // Drops the states ahead of pos, as the document drops its redo steps. With five
                // states and pos 2, three are kept, the new one becomes the fourth and pos moves
                // to 3.
                line.resize(pos + 1);
                line.push_back(now);
                ++pos;
            }
            // Beyond the bound the oldest states fall away.
            while (line.size() > kHistoryStepLimit + 1) {
                line.erase(line.begin());
                // Removing the oldest state shifts the others down by one, so pos follows to keep
                // naming the same state.
                --pos;
            }
        }
        // Checked after undo, redo and edits alike. The ASSERT stops at the first difference,
        // which names the step that caused it.
        ASSERT_EQ(doc.history().undoSteps(), pos) << "step " << step;
        ASSERT_EQ(stateOf(doc), line[pos]) << "step " << step;
        // The drawing must keep one icon for each site and one line for each link, however the
        // state was reached.
        ASSERT_EQ(iconCount(doc.drawing), doc.model.siteCount) << "step " << step;
        ASSERT_EQ(lineCount(doc.drawing), doc.model.linkCount) << "step " << step;
    }
}

}  // namespace
