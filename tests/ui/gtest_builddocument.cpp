// The desktop build of the open document: it runs only while the map editor is idle and holds
// the editor in Building while it works. The build layer itself never sees the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../compile/cnf_testmaps.h"
#include "compile/buildclock.h"
#include "support/documentfixture.h"
#include "ui/guibuild.h"

namespace kestrel {
namespace {

using testing::RecordingHost;
using testing::ScratchDir;
using testing::writeBytes;

class ModeWatchingHost : public RecordingHost {
public:
    explicit ModeWatchingHost(const EditorState& s) : state_(s) {}
    std::vector<MapMode> seen;
    void progress(int n, int total) override
    {
        RecordingHost::progress(n, total);
        seen.push_back(state_.mapMode);
    }

private:
    const EditorState& state_;
};

std::vector<std::string> cnfFilesIn(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".CNF")
            names.push_back(e.path().filename().string());
    return names;
}

TEST(DesktopBuild, RunsOnlyFromIdleAndHoldsTheEditorInBuilding)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    auto model = testing::rowOfFour("INFO.TXT");
    model->currentFileName = dir.file("net.map");
    auto doc = std::make_unique<Document>();
    doc->adoptModel(*model);

    EditorState state;
    state.mapMode = MapMode::LinkSelected;
    ModeWatchingHost ignored(state);
    EXPECT_FALSE(buildDocument(*doc, state, {}, ignored).has_value());
    EXPECT_TRUE(ignored.events.empty());
    EXPECT_TRUE(cnfFilesIn(dir).empty());

    state.mapMode = MapMode::Idle;
    ModeWatchingHost host(state);
    BuildSettings s;
    s.clock = [] { return testing::workedExampleClock(); };
    const auto summary = buildDocument(*doc, state, s, host);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->outcome, BuildOutcome::Complete);
    EXPECT_EQ(host.seen, std::vector<MapMode>(4, MapMode::Building));
    EXPECT_EQ(state.mapMode, MapMode::Idle);
    EXPECT_EQ(cnfFilesIn(dir).size(), 4u);  // written into the document's folder
}

}  // namespace
}  // namespace kestrel
