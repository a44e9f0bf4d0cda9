// Undo states share what did not change. On the largest map there is, an edit of one record
// costs the history that record and the tables' pointers, not a copy of the map; the history's
// byte count holds each shared chunk once; and undo and redo still put back the whole map, every
// table entry and the drawing as it was.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "full_map.h"
#include "model/document.h"

using namespace kestrel;

namespace {

constexpr std::size_t kStepBound = 16 * 1024;

std::unique_ptr<Document> fullDocument()
{
    auto doc = std::make_unique<Document>();
    doc->adoptModel(*kestrel::testing::fullCapacityMap());
    return doc;
}

// The map as the document holds it, copied out whole: every table entry and the drawing.
struct WholeMap {
    std::unique_ptr<NetworkModel> model;
    Drawing drawing;
};

WholeMap wholeOf(const Document& doc)
{
    return {std::make_unique<NetworkModel>(doc.model), doc.drawing};
}

void expectSame(const Document& doc, const WholeMap& w, const std::string& when)
{
    SCOPED_TRACE(when);
    ASSERT_EQ(doc.model.siteCount, w.model->siteCount);
    ASSERT_EQ(doc.model.linkCount, w.model->linkCount);
    for (int i = 1; i <= kMaxSites; ++i)
        ASSERT_EQ(doc.model.sites[i], w.model->sites[i]) << "site " << i;
    for (int i = 1; i <= w.model->linkCount; ++i)
        ASSERT_EQ(doc.model.links[i], w.model->links[i]) << "link " << i;
    EXPECT_EQ(doc.model.maxQDifference, w.model->maxQDifference);
    EXPECT_EQ(doc.model.maxSecondaryRoutes, w.model->maxSecondaryRoutes);
    EXPECT_EQ(doc.drawing.icons, w.drawing.icons);
    EXPECT_EQ(doc.drawing.labels, w.drawing.labels);
    EXPECT_EQ(doc.drawing.lines, w.drawing.lines);
    EXPECT_EQ(doc.drawing.zOrder, w.drawing.zOrder);
}

struct Edit {
    const char* name;
    std::function<void(Document&)> apply;
};

Site editedSite(const Document& d, int i)
{
    Site s = d.model.sites[i];
    s.location = "Saved from the dialog with a text longer than a string holds in itself";
    s.switches[3].frequency = "433.125";
    return s;
}

// Edits of one record or one option: each must cost the history at most kStepBound.
const std::vector<Edit>& smallEdits()
{
    static const std::vector<Edit> edits = {
        {"Move site", [](Document& d) { d.moveSite(50, d.model.sites[50].x + 150, 2000); }},
        {"Move label", [](Document& d) { d.moveLabel(50, 700, 800); }},
        {"Edit site", [](Document& d) { d.commitSite(50, editedSite(d, 50), "Edit site"); }},
        {"Edit link", [](Document& d) { d.editLink(250, 3.5f, "RELAY1"); }},
        {"Set locator", [](Document& d) { d.setSitePlace(50, "JO01AB"); }},
        {"Change build options", [](Document& d) { d.setBuildOptions({1.5f, 20, 3, 4}); }},
    };
    return edits;
}

class SmallStep : public ::testing::TestWithParam<Edit> {};

TEST_P(SmallStep, OnTheFullMapAddsAtMost16KBToTheHistory)
{
    const auto doc = fullDocument();
    const std::size_t whole = doc->history().bytes();
    GetParam().apply(*doc);
    ASSERT_EQ(doc->undoName(), GetParam().name);
    const std::size_t added = doc->history().bytes() - whole;
    EXPECT_EQ(added, stateBytes(doc->history().current(), doc->history().undoState()));
    EXPECT_LE(added, kStepBound) << "a whole state holds " << whole;
    EXPECT_GT(whole, 20 * kStepBound) << "the full map is far bigger than one step";

    // A second edit of the same kind shares with the first step as well.
    const std::size_t afterOne = doc->history().bytes();
    GetParam().apply(*doc);
    if (doc->history().undoSteps() == 2) {
        EXPECT_LE(doc->history().bytes() - afterOne, kStepBound);
    }
}

INSTANTIATE_TEST_SUITE_P(OneRecord, SmallStep, ::testing::ValuesIn(smallEdits()),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (*c != ' ')
                                     n += *c;
                             return n;
                         });

TEST(HistorySharing, ADeletionSharesTheSitesThatMovedDown)
{
    const struct {
        const char* name;
        std::function<void(Document&)> apply;
        int deleted;
    } cases[] = {
        {"one site", [](Document& d) { d.deleteSite(50); }, 1},
        {"a selection", [](Document& d) { d.deleteNodes({71, 3, 70}); }, 3},
        {"the last site", [](Document& d) { d.deleteSite(kMaxSites); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = fullDocument();
        const MapState before = doc->history().current();
        c.apply(*doc);
        const MapState& after = doc->history().current();
        const auto left = static_cast<std::size_t>(kMaxSites - c.deleted);
        ASSERT_EQ(after.sites.size(), left);
        EXPECT_EQ(after.sites.chunksSharedWith(before.sites), left)
            << "every site left is the record the step before holds";
        EXPECT_LT(stateBytes(after, before), stateBytes(before) / 4);
    }
}

// Edits of every kind on the full map, one after another; then all undone and all redone: each
// state reached is the whole map as it was at that point, entry for entry.
TEST(HistorySharing, UndoAndRedoOnTheFullMapGiveBackEachWholeMap)
{
    const auto doc = fullDocument();
    const std::vector<Edit> edits = {
        {"Move site", [](Document& d) { d.moveSite(10, 3000, 4000); }},
        {"Edit site", [](Document& d) { d.commitSite(20, editedSite(d, 20), "Edit site"); }},
        {"Delete link", [](Document& d) { d.deleteLink(7); }},
        {"Delete site", [](Document& d) { d.deleteSite(30); }},
        {"Delete selection", [](Document& d) { d.deleteNodes({3, 70, 71}); }},
        {"Paste",
         [](Document& d) {
             const Link between{1, 2, 2, 3, 2, ""};
             ASSERT_TRUE(d.pasteNodes({d.model.sites[5], d.model.sites[6]}, {between}).ok);
         }},
        {"Align left",
         [](Document& d) {
             d.moveNodes({{40, 500, 1000}, {41, 500, 1900}, {42, 500, 2800}}, "Align left");
         }},
        {"Delete switch", [](Document& d) { d.removeSwitch(12, 3); }},
        {"Move label", [](Document& d) { d.moveLabel(60, 100, 200); }},
        {"Add link", [](Document& d) { d.addLink(1, 1, 2, 1); }},
        {"Change build options", [](Document& d) { d.setBuildOptions({2, 10, 4, 3}); }},
        {"Move site", [](Document& d) { d.moveSite(95, 9000, 7000); }},
    };
    std::vector<WholeMap> line;
    line.push_back(wholeOf(*doc));
    for (const Edit& e : edits) {
        e.apply(*doc);
        ASSERT_EQ(doc->undoName(), e.name);
        line.push_back(wholeOf(*doc));
    }
    for (std::size_t i = line.size() - 1; i-- > 0;) {
        ASSERT_TRUE(doc->undo());
        expectSame(*doc, line[i], std::string("undone to before ") + edits[i].name);
    }
    EXPECT_FALSE(doc->canUndo());
    for (std::size_t i = 1; i < line.size(); ++i) {
        ASSERT_TRUE(doc->redo());
        expectSame(*doc, line[i], std::string("redone ") + edits[i - 1].name);
    }
    // Half back, and a new edit from there: the redo steps go, the map follows.
    for (int i = 0; i < 6; ++i)
        doc->undo();
    doc->moveSite(1, 100, 100);
    ASSERT_TRUE(doc->undo());
    expectSame(*doc, line[line.size() - 7], "undone after a new edit");
}

// With the oldest steps forgotten, the first state left holds on its own what it shared: the
// byte count must not lose it.
TEST(HistorySharing, TheByteCountKeepsWhatTheForgottenStateShared)
{
    const auto m = kestrel::testing::fullCapacityMap();
    Drawing d;
    showMap(*m, d);
    History h(2);
    h.reset(captureState(*m, d));
    for (int i = 1; i <= 4; ++i) {
        moveSite(*m, d, i, 1000.0f * i, 1000);
        h.record("Move site", captureState(*m, d, &h.current()));
    }
    ASSERT_EQ(h.undoSteps(), 2u);
    History copy = h;
    copy.undo();
    copy.undo();
    const std::size_t first = stateBytes(copy.current());
    std::size_t sum = first;
    for (int i = 0; i < 2; ++i) {
        const MapState& before = copy.current();
        const MapState& after = copy.redoState();
        sum += stateBytes(after, before);
        copy.redo();
    }
    EXPECT_EQ(h.bytes(), sum);
    EXPECT_GE(h.bytes(), first);
    EXPECT_LT(h.bytes(), first + 2 * kStepBound);
}

}  // namespace
