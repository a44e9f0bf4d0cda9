// kestrel-netman-cli as a citizen of the shell: the real program run by /bin/sh with its output
// on a full disk, a closed pipe, "--" and "=" forms, numbers that are not plain integers, and
// memory limited by ulimit.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/exitstatus.h"
#include "support/scratchdir.h"

extern char** environ;

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;

const std::string kExample = std::string(KESTREL_TEST_DATA) + "/../../examples/example.map";

struct ShellRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `script` with /bin/sh: $CLI is the program, $MAP the example map, $DIR a scratch folder.
// closedPipe: standard output is a pipe whose reader has already gone.
ShellRun shell(const std::string& script, bool closedPipe = false)
{
    ScratchDir io;
    const std::string outPath = io.file("out");
    const std::string errPath = io.file("err");
    const fs::path work = io.path() / "work";
    fs::create_directory(work);
    const std::string full = "CLI='" KESTREL_CLI_EXE "'; MAP='" + kExample + "'; DIR='" +
                             work.string() + "'; " + script;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipeEnds[2] = {-1, -1};
    if (closedPipe) {
        if (::pipe(pipeEnds) != 0)
            ADD_FAILURE() << "no pipe";
        ::close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&fa, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string sh = "/bin/sh", dashC = "-c", body = full;
    char* argv[] = {sh.data(), dashC.data(), body.data(), nullptr};
    ShellRun r;
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start /bin/sh";
    } else {
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (closedPipe)
        ::close(pipeEnds[1]);
    r.out = readBytes(outPath);
    r.err = readBytes(errPath);
    return r;
}

struct ConventionCase {
    const char* what;
    const char* script;
    int status;
    const char* out;  // found in standard output; "" : it is empty
    const char* err;  // found in standard error; "" : it is empty
};

constexpr const char* kFull =
    "kestrel-netman-cli: error writing standard output: No space left on device\n";

TEST(CliConventions, TableOfShellCases)
{
    const std::vector<ConventionCase> cases = {
        // A report onto a full disk is a failure with a message, never an empty success.
        {"check text, full disk", "\"$CLI\" check \"$MAP\" >/dev/full", 1, "", kFull},
        {"check json, full disk", "\"$CLI\" check --format json \"$MAP\" >/dev/full", 1, "", kFull},
        {"verify, full disk", "\"$CLI\" verify \"$MAP\" >/dev/full", 1, "", kFull},
        {"routes, full disk", "\"$CLI\" routes \"$MAP\" 311001 >/dev/full", 1, "", kFull},
        {"help, full disk", "\"$CLI\" --help >/dev/full", 1, "", kFull},
        {"command help, full disk", "\"$CLI\" verify --help >/dev/full", 1, "", kFull},
        {"version, full disk", "\"$CLI\" --version >/dev/full", 1, "", kFull},
        {"build status line, full disk",
         "\"$CLI\" build \"$MAP\" --out \"$DIR\" >/dev/full", 1, "", kFull},
        {"upgrade, full disk", "\"$CLI\" upgrade \"$MAP\" \"$DIR/u.map\" >/dev/full", 1, "",
         kFull},
        {"build messages, standard error full",
         "\"$CLI\" build \"$MAP\" --out \"$DIR\" 2>/dev/full", 1, "Build process complete", ""},
        {"usage error keeps its status, standard error full", "\"$CLI\" check 2>/dev/full", 2, "",
         ""},
        // "--" ends the options; "=" joins a value to its option.
        {"-- before the map", "\"$CLI\" check --format=json -- \"$MAP\"", 0, "\"sites\": 10", ""},
        {"-- makes --help a file name",
         "cp \"$MAP\" \"$DIR/--help\" && cd \"$DIR\" && \"$CLI\" check -- --help", 1,
         "map: --help\n", ""},
        {"-- makes -q a file name", "cd \"$DIR\" && \"$CLI\" build -- -q", 2, "", "-q"},
        {"--fail=link N", "\"$CLI\" verify \"$MAP\" --fail=link 1 --format=json", 1,
         "\"failed\": [{\"kind\": \"link\", \"index\": 1, \"from\": {", ""},
        {"--jobs=N", "\"$CLI\" verify \"$MAP\" --jobs=2 --no-failures", 0, "95 delivered", ""},
        {"a flag refuses a value", "\"$CLI\" build \"$MAP\" --progress=yes", 2, "",
         "kestrel-netman-cli: option '--progress' takes no value\n"},
        {"no prefix of a long name", "\"$CLI\" check --form json \"$MAP\"", 2, "",
         "unknown option '--form'"},
        // Numbers are plain integers.
        {"--fail link 1.0", "\"$CLI\" verify \"$MAP\" --fail link 1.0", 2, "", "not '1.0'"},
        {"--fail link +1", "\"$CLI\" verify \"$MAP\" --fail link +1", 2, "", "not '+1'"},
        {"--fail site 1e0", "\"$CLI\" verify \"$MAP\" --fail site 1e0", 2, "", "not '1e0'"},
        {"--jobs +2", "\"$CLI\" verify \"$MAP\" --jobs +2", 2, "", "--jobs takes a whole number"},
        {"--jobs 2.0", "\"$CLI\" build \"$MAP\" --jobs=2.0", 2, "", "--jobs takes a whole number"},
        {"--jobs ' 2'", "\"$CLI\" verify \"$MAP\" --jobs ' 2'", 2, "",
         "--jobs takes a whole number"},
        // The output folder's fault as it is.
        {"--out names a file", "\"$CLI\" build \"$MAP\" --out \"$MAP\"", 2, "",
         "' is not a folder"},
        {"--out names nothing", "\"$CLI\" build \"$MAP\" --out \"$DIR/none\"", 2, "",
         "/none' does not exist"},
        // -q leaves the warnings and the status line out, never an error.
        {"build -q", "\"$CLI\" build -q \"$MAP\" --out \"$DIR\" && ls \"$DIR\"", 0, "311001.CNF",
         ""},
        {"build --quiet still names a fatal error",
         "cp \"$MAP\" \"$DIR/m.map\" && rm -f \"$DIR/HILLTOP.TXT\" && "
         "\"$CLI\" build --quiet \"$DIR/m.map\"", 1, "", "Fatal Error: "},
    };
    for (const ConventionCase& c : cases) {
        const ShellRun r = shell(c.script);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        if (*c.out == '\0')
            EXPECT_EQ(r.out, "") << c.what;
        else
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
        if (*c.err == '\0')
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    }
}

// A usage error is the problem, one usage line and where the help is; never the whole help.
TEST(CliConventions, UsageErrorIsThreeLines)
{
    struct Case {
        const char* script;
        const char* lines;
    };
    for (const Case& c : std::vector<Case>{
             {"\"$CLI\" frobnicate",
              "kestrel-netman-cli: unknown command 'frobnicate'\n"
              "Usage: kestrel-netman-cli COMMAND [ARGUMENTS]\n"
              "Try 'kestrel-netman-cli --help' for more information.\n"},
             {"\"$CLI\" build \"$MAP\" --colour red",
              "kestrel-netman-cli: unknown option '--colour'\n"
              "Usage: kestrel-netman-cli build [OPTION]... MAP\n"
              "Try 'kestrel-netman-cli build --help' for more information.\n"},
             {"\"$CLI\" upgrade \"$MAP\"",
              "kestrel-netman-cli: upgrade takes an input and an output map file\n"
              "Usage: kestrel-netman-cli upgrade IN OUT\n"
              "Try 'kestrel-netman-cli upgrade --help' for more information.\n"},
         }) {
        const ShellRun r = shell(c.script);
        EXPECT_EQ(r.status, kExitUsage) << c.script;
        EXPECT_EQ(r.err, c.lines) << c.script;
        EXPECT_EQ(r.out, "") << c.script;
    }
}

// A reader that has gone away: no message, the end SIGPIPE gives, and no temporary file left.
TEST(CliConventions, ClosedPipeEndsQuietly)
{
    for (const char* script :
         {"exec \"$CLI\" check --format json \"$MAP\"", "exec \"$CLI\" verify \"$MAP\"",
          "exec \"$CLI\" --help"}) {
        const ShellRun r = shell(script, true);
        EXPECT_EQ(r.status, 128 + SIGPIPE) << script;
        EXPECT_EQ(r.err, "") << script;
    }
    ScratchDir out;
    const ShellRun r = shell("exec \"$CLI\" build \"$MAP\" --out '" + out.str() + "'", true);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.path().extension() != ".CNF")
            left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// Memory that runs out has its own status in every command, with one line saying so: a map
// just under the reader's size limit cannot be taken into 20 MB.
TEST(CliConventions, OutOfMemoryHasItsOwnStatus)
{
#ifdef KESTREL_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory cannot start under ulimit -v";
#else
    const std::string bigMap =
        "printf 'mapversion130\\r\\n' >\"$DIR/big.map\" && "
        "yes ' 1 ' | head -c 15000000 >>\"$DIR/big.map\" && ";
    const ShellRun unlimited = shell(bigMap + "\"$CLI\" check \"$DIR/big.map\"");
    EXPECT_EQ(unlimited.status, kExitUnreadableMap) << unlimited.err;
    for (const char* command :
         {"check \"$DIR/big.map\"", "verify \"$DIR/big.map\"", "routes \"$DIR/big.map\" 1",
          "build \"$DIR/big.map\"", "upgrade \"$DIR/big.map\" \"$DIR/u.map\"",
          "diff \"$DIR/big.map\" \"$DIR\""}) {
        const ShellRun r = shell(bigMap + "ulimit -v 20000 && \"$CLI\" " + command);
        EXPECT_EQ(r.status, kExitNoMemory) << command << "\n" << r.err;
        EXPECT_EQ(r.err, "kestrel-netman-cli: not enough memory\n") << command;
    }
#endif
}

}  // namespace
}  // namespace kestrel
