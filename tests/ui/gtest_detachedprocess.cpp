// The Edit buttons' launcher, without a display: a small script stands in for the editor and
// writes the arguments it was given, byte for byte, into a file beside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratchdir.h"
#include "ui/detachedprocess.h"

using namespace kestrel;
using kestrel::testing::ScratchDir;
namespace fs = std::filesystem;

namespace {

// The "editor": each argument followed by a NUL, written to argv.out in its own folder once
// complete.
std::string writeEchoEditor(const ScratchDir& dir)
{
    const std::string script = dir.file("kestrel-echo-editor");
    kestrel::testing::writeBytes(
        script,
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/argv\"\n"
        "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out.out\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// What the editor was given, once it has run (empty after a few seconds without it).
std::string argumentsSeen(const ScratchDir& dir)
{
    const fs::path out = dir.path() / "argv.out";
    for (int k = 0; k < 500 && !fs::exists(out); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return kestrel::testing::readBytes(out);
}

bool noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

TEST(DetachedProcess, TheEditorGetsTheExactBytesAndIsNoChildOfOurs)
{
    // Names a shell or a UTF-8 string would change: a Windows-1252 "É" (not valid UTF-8),
    // blanks, quotes, a command substitution, a leading dash inside the name, a line break.
    const std::vector<std::string> names = {
        "/maps/\xC9TAPE.TXT",
        "/maps/two words 'and' \"quotes\".TXT",
        "/maps/$(touch pwned) `x` ;|&.TXT",
        "/maps/-n\nnext line.TXT",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string editor = writeEchoEditor(dir);
        const DetachedStart r = startDetached({editor, name});
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_TRUE(noChildLeft()) << "the started program must not be left as our child";
        EXPECT_EQ(argumentsSeen(dir), name + '\0');
        EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    }
}

TEST(DetachedProcess, FoundOnThePathLikeAShellWouldFindIt)
{
    ScratchDir dir;
    writeEchoEditor(dir);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // The script's own tools are found on the rest of the path.
    ::setenv("PATH", ("/nonexistent::" + dir.str() + ":" + saved).c_str(), 1);
    const DetachedStart r = startDetached({"kestrel-echo-editor", "/maps/A.TXT"});
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(argumentsSeen(dir), std::string("/maps/A.TXT") + '\0');
}

TEST(DetachedProcess, AProgramThatCannotRunIsReportedAndLeavesNothing)
{
    ScratchDir dir;
    const std::string notExecutable = dir.file("plain");
    kestrel::testing::writeBytes(notExecutable, "#!/bin/sh\n");
    const std::string badInterpreter = dir.file("broken");
    kestrel::testing::writeBytes(badInterpreter, "#!/nonexistent/interpreter\n");
    ::chmod(badInterpreter.c_str(), 0755);
    const struct {
        std::string program;
        std::string problem;  // part of the message
    } cases[] = {
        {"", "no program was named"},
        {"no-such-editor-anywhere", "'no-such-editor-anywhere' was not found"},
        {dir.file("missing"), "No such file or directory"},
        {notExecutable, "Permission denied"},
        {badInterpreter, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const DetachedStart r = startDetached({c.program, "/maps/A.TXT"});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        EXPECT_TRUE(noChildLeft());
    }
}
