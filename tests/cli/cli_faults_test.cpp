// Fault injection with real files and folders: saves that fail part-way, folders that cannot be
// written, inputs that are not regular files, and a map at full capacity. Every case gets a
// fresh folder, and the program runs as a separate process under a time limit, so a hang
// fails its case instead of stalling the run.
//
// Permissions do not stop root. Cases that need them to bite run the program as uid/gid 65534
// when the tests run as root; cases that need a full disk mount a tiny tmpfs, which only root
// can do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../compile/cnf_testmaps.h"
#include "../full_map.h"
#include "cli/exitstatus.h"
#include "compile/driver.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "support/argvector.h"
#include "support/links.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// __has_feature is tested in a nested #if because a preprocessor that lacks it could not parse the
// call, even after a && on the same line.
#define KESTREL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Repeating the same definition is allowed, so it does no harm when both ways of detecting the
// sanitizer apply.
#define KESTREL_TEST_ASAN 1
#endif

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Used as the user id and as the group id, and spelled out as 65534 in the messages of
// applyLimits.
constexpr uid_t kNobody = 65534;
constexpr const char* kFixedTime = "1995-07-14 21:05:09";

using testing::readBytes;
using testing::writeBytes;

// Names of whatever lies directly in the folder, including links, pipes and subfolders. A
// directory iterator gives no fixed order, so the names are sorted and two listings can be
// compared as plain vectors.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder for one case, open to uid 65534. Whatever a case mounted or write-protected in
// it is undone before it is removed.
class CaseFolder {
public:
    // 0755 lets uid 65534 enter and read the folder but not create files in it. Rows whose program
    // must write there as that user open it further with 0777.
    CaseFolder() { ::chmod(path.c_str(), 0755); }
    // The body runs before the members are destroyed, so mounts and permissions are put right
    // while dir_ still holds the folder.
    ~CaseFolder()
    {
        // Unmounting comes first, so that the walk below sees the plain folder under the mount and
        // the folder can be removed. MNT_DETACH also works while something still has a file open
        // there.
        for (const fs::path& m : mounts_)
            ::umount2(m.c_str(), MNT_DETACH);
        std::error_code ec;
        // The top folder needs its permissions back before the iterator is made: a folder without
        // read permission can not be listed.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Links may lead out of the folder (to /dev/zero): never touch what they name.
            if (it->is_symlink(ec) || !(it->is_directory(ec) || it->is_regular_file(ec)))
                continue;
            // This happens before increment, which is the step that enters a subfolder. A folder a
            // row set to 0555 is thus writable again, and one without read permission could be
            // listed by the time the walk goes in.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // A copy would unmount and clean up the same folder a second time.
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }

    // Mounts a tmpfs of `bytes` at the new folder `name`; the reason when that is not possible.
    std::string mountTinyDisk(const std::string& name, std::size_t bytes)
    {
        // An empty result means success; any other text is the reason for skipping the case.
        // Callers test it with empty() and hand it to skipped().
        if (::geteuid() != 0)
            return "a full file system needs a tiny tmpfs, and only root can mount one";
        const fs::path at = path / name;
        fs::create_directory(at);
        // For 64 * 1024 bytes this gives "size=65536,mode=0777".
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::string("mount -t tmpfs -o ") + options + " failed: " +
                   std::strerror(errno);
        // Recorded only once the mount has succeeded, so the destructor unmounts nothing that was
        // never mounted.
        mounts_.push_back(at);
        return {};
    }

private:
    testing::ScratchDir dir_;  // removed last, once everything in it may be removed

public:
    // Initialised from dir_, so it must stay declared after it: members are built in the order of
    // their declaration.
    const fs::path path = dir_.path();

private:
    std::vector<fs::path> mounts_;
};

// ---------------------------------------------------------------------------------------------
// Running the program in a child process.

struct ChildLimits {
    bool unprivileged = false;             // as uid/gid 65534 when the tests run as root
    rlim_t fileSize = RLIM_INFINITY;       // RLIMIT_FSIZE, with SIGXFSZ ignored
    rlim_t addressSpace = 8ull << 30;      // RLIMIT_AS (not under the address sanitizer)
    std::chrono::seconds timeout{60};
};

// What the parent learned about one child. When cannotRun holds a text, the program under test did
// not run and the other fields say nothing about it. When hung is set, status only shows the kill:
// 128 + 9 = 137.
struct ChildRun {
    std::string cannotRun;  // the child could not be set up: the case is skipped with this
    bool hung = false;
    int status = -1;
    std::string out;
    std::string err;
};

// Exit code of a child that never got as far as the program. The parent does not test for it; it
// goes by the text in the report pipe.
constexpr int kSetupFailed = 121;

// In the child: limits, then the privilege drop. Returns what went wrong, or nothing.
std::string applyLimits(const ChildLimits& l)
{
    // Only the soft limit is lowered. The hard limit is read first and handed back unchanged, so
    // the call needs no privilege.
    if (l.fileSize != RLIM_INFINITY) {
        // An ignored signal stays ignored across execv, whereas a handler would be reset. By
        // default the signal would kill the program before it could report the failed write.
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = l.fileSize;
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
            return std::string("setrlimit(RLIMIT_FSIZE) failed: ") + std::strerror(errno);
    }
#ifndef KESTREL_TEST_ASAN
    // Should a reader regress to reading a device without end, it fails instead of taking the
    // machine's memory. (The sanitizer reserves far more address space; it gets a limit on its
    // resident size instead, in its options.)
    rlimit as{l.addressSpace, l.addressSpace};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    // Nothing is to be done when the tests do not run as root, since file permissions already bind
    // an ordinary user.
    if (l.unprivileged && ::geteuid() == 0) {
        // The order matters: supplementary groups, then group, then user. Once the user id is
        // given up, the process no longer has the right to change its groups.
        if (::setgroups(0, nullptr) != 0)
            return std::string("setgroups failed: ") + std::strerror(errno);
        if (::setgid(kNobody) != 0)
            return std::string("setgid(65534) failed: ") + std::strerror(errno);
        if (::setuid(kNobody) != 0)
            return std::string("setuid(65534) failed: ") + std::strerror(errno);
        // A last check on the real and the effective id. If the program still ran as root, the
        // permission cases would fail for a reason that has nothing to do with it.
        if (::getuid() != kNobody || ::geteuid() != kNobody)
            return "the user id did not change to 65534";
    }
    return {};
}

// Forks; the child applies the limits, sends its standard output and error to files and runs
// `body`, which must exec or _exit. A failure to set up is reported through a pipe that closes
// on exec.
ChildRun runChild(const ChildLimits& limits, const std::function<void(int reportFd)>& body)
{
    ChildRun run;
    // The captured output gets a folder of its own, so the files out and err do not turn up in the
    // listings that cases make of their own folder.
    CaseFolder io;
    const std::string outPath = io.file("out");
    const std::string errPath = io.file("err");
    int report[2];
    // Close-on-exec is what tells success from failure. A successful execv closes the child's
    // writing end, so the parent reads end of file and cannotRun stays empty.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        run.cannotRun = std::string("pipe failed: ") + std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.cannotRun = std::string("fork failed: ") + std::strerror(errno);
        return run;
    }
    // The child must not return from this block, or it would carry on with the rest of the test as
    // a second copy of the test process. Every way out therefore ends in exec or _exit.
    if (pid == 0) {
        ::close(report[0]);
        // Opened before the privilege drop. The folder is writable for its owner only, and
        // descriptors opened now remain usable after the user id has changed.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const std::string problem = applyLimits(limits);
        if (!problem.empty()) {
            (void)!::write(report[1], problem.data(), problem.size());
            ::_exit(kSetupFailed);
        }
        // The body gets the writing end so that it can report its own failure, such as an execv
        // that did not work. Should it return after all, the _exit after it still ends the child.
        body(report[1]);
        ::_exit(kSetupFailed);
    }
    ::close(report[1]);

    // A steady clock is not moved by changes to the system time, so such a change can neither fail
    // a good case nor extend a hung one.
    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    int ws = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, so the loop can look at the
        // deadline between short sleeps.
        const pid_t done = ::waitpid(pid, &ws, WNOHANG);
        if (done == pid)
            break;
        // The child is killed and then waited for once more without WNOHANG, so it leaves no
        // zombie and ws holds its final state.
        if (std::chrono::steady_clock::now() > deadline) {
            run.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &ws, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buf[512];
    ssize_t n;
    // Read only after the child has ended. The parent closed its own writing end above; otherwise
    // this loop would wait for an end of file that never comes. The reports are single short
    // messages, which fit in the pipe without a reader.
    while ((n = ::read(report[0], buf, sizeof buf)) > 0)
        run.cannotRun.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    // A normal exit gives its exit code. Death by signal gives 128 plus the signal number, as a
    // shell shows it, so an abort (signal 6) reads as 134.
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    return run;
}

// Runs the built program with args through execv, with no shell in between, so paths need no
// quoting. The lambda runs in the child, after the limits are in force.
ChildRun runCli(const std::vector<std::string>& args, const ChildLimits& limits)
{
    return runChild(limits, [&](int reportFd) {
        // The argument vector must stay alive until execv has taken it, so it is a local of the
        // lambda and not a temporary in the call.
        const testing::ArgVector argv(KESTREL_CLI_EXE, args);
#ifdef KESTREL_TEST_ASAN
        // The caller's own options are kept and the memory limit is added behind them:
        // "detect_leaks=0" becomes "detect_leaks=0:hard_rss_limit_mb=4096".
        std::string options = "hard_rss_limit_mb=4096";
        if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old)
            options = std::string(old) + ":" + options;
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
        ::execv(KESTREL_CLI_EXE, argv.data());
        // Reached only when execv failed, as it does not return otherwise. The text ends up in
        // cannotRun, where the test decides between skipping and failing.
        const std::string why =
            std::string("cannot run ") + KESTREL_CLI_EXE + ": " + std::strerror(errno);
        (void)!::write(reportFd, why.data(), why.size());
        ::_exit(kSetupFailed);
    });
}

// ---------------------------------------------------------------------------------------------
// Maps.

// A small map with one switch whose information text is `info`.
std::unique_ptr<NetworkModel> oneSwitchMap(const std::string& info)
{
    // Sites, slots and links count from 1 in the model, so the site added here is sites[1]. The
    // switch's address 311001 also gives its output file the name 311001.CNF, which the rows below
    // rely on.
    auto m = std::make_unique<NetworkModel>();
    addSite(*m, SiteKind::SITE);
    SwitchSlot& w = m->sites[1].switches[1];
    w.callsign = "Q1AAA";
    w.digiCall = "Q1AAA";
    w.address = "311001";
    w.infoFile = info;
    return m;
}

// Built on the first call and then shared by the tests that need it. The reference is const
// because a change made by one case would show up in the others.
const NetworkModel& theFullMap()
{
    static const std::unique_ptr<NetworkModel> m = testing::fullCapacityMap();
    return *m;
}

// ASSERT_TRUE leaves only this function when the write fails. The table's test body therefore
// checks HasFatalFailure() after preparing a row, before it starts the program.
void saveMap(const std::string& path, const NetworkModel& m)
{
    const WriteResult w = writeMapFile(path, m);
    ASSERT_TRUE(w.ok) << w.message;
}

// ---------------------------------------------------------------------------------------------
// The table of faults.

enum class Needs {
    Nothing,
    // Makes the test body run the program as uid 65534 when the tests are run by root. The row
    // itself still sets up its files as the user who runs the tests.
    Permissions,  // write protection must stop the program
    // The test body does nothing special for this value. The row mounts the disk itself and
    // returns skipped() when that is not possible.
    TinyDisk,     // a file system that fills up
};

// What a row's prepare hands to the test: the command to run and everything that must hold
// afterwards. The defaults describe a success without output, so a row sets only what differs.
struct Expect {
    std::string skip;               // the case cannot be set up here, and why
    std::vector<std::string> args;  // the command line
    // Compared with ChildRun::status, so a program killed by a signal (128 or more) can not pass
    // for one that refused its input.
    int status = 0;
    std::string out;                // standard output, exactly, unless outHas is given
    std::vector<std::string> outHas;  // texts that standard output holds
    // Left empty together with status 0, this means that standard error must be empty. With
    // another status an empty list checks nothing.
    std::vector<std::string> err;   // texts that standard error holds
    rlim_t fileSize = RLIM_INFINITY;
    rlim_t addressSpace = 8ull << 30;
    std::chrono::seconds timeout{60};
    std::vector<std::string> errLacks;  // texts that standard error must not hold
    // Runs in the test process once the child has ended, long after prepare has returned. It must
    // therefore hold copies of prepare's locals, not references to them.
    std::function<void()> after;    // checks of the files afterwards
};

// One case of the table. prepare is called from the test body and not while the table is built, so
// building the table touches no files and each case works in its own folder.
struct FaultRow {
    const char* name;
    Needs needs;
    std::function<Expect(CaseFolder&)> prepare;
};

Expect skipped(const std::string& why)
{
    Expect e;
    e.skip = why;
    return e;
}

// The complete message of a failed save, including the promise that the file on disk is unchanged.
// failedUpgradeKeeps tests that promise as well as the words.
std::string cannotBeSaved(const std::string& path, const std::string& why)
{
    return "The file '" + path + "' could not be saved: " + why +
           ". The file on disk has not been changed.";
}

std::string cannotBeOpened(const std::string& path, const std::string& why)
{
    return "The map file '" + path + "' can not be opened: " + why + ".";
}

// These two reasons appear in the messages for maps as well as for information texts, so both
// kinds of reader are held to the same wording.
constexpr const char* kFolderNotFile = "it is a folder, not a file";
constexpr const char* kNotRegular = "it is not a regular file (a device, a pipe or a socket)";

// `upgrade` of the full map onto `target`, which must come out of it exactly as it was.
Expect failedUpgradeKeeps(const CaseFolder& f, const std::string& target, const std::string& why)
{
    // The source map goes into the case folder before the listing below is taken. Saved later, it
    // would look like a scratch file left behind when the target lies in the same folder.
    const std::string full = f.file("full.map");
    saveMap(full, theFullMap());
    Expect e;
    e.args = {"upgrade", full, target};
    e.status = 1;
    e.err = {cannotBeSaved(target, why)};
    std::error_code ec;
    // False for a folder, a pipe, a device or a missing file. For those the later check is that no
    // regular file has taken the target's place.
    const bool existed = fs::is_regular_file(target, ec);
    const std::string before = existed ? readBytes(target) : std::string();
    const fs::path folder = fs::path(target).parent_path();
    // A missing parent folder counts as an empty listing, and the later check is passed over if
    // the folder is still missing then.
    const std::vector<std::string> entries =
        fs::is_directory(folder, ec) ? entriesOf(folder) : std::vector<std::string>{};
    // Captures by value, since target, before and entries are gone by the time the test calls it.
    e.after = [=] {
        std::error_code ec2;
        if (existed) {
            EXPECT_EQ(readBytes(target), before) << "the old map was changed";
        } else {
            EXPECT_FALSE(fs::is_regular_file(target, ec2));
        }
        if (fs::is_directory(folder, ec2)) {
            EXPECT_EQ(entriesOf(folder), entries) << "a scratch file was left behind";
        }
    };
    return e;
}

// A build refused because the map `map` (a name in the case folder, saved by the row) is
// switch `address`'s file in the output folder: the map is kept and `listed` (a folder of the
// case, "" for its own) then holds `entries` only.
Expect refusedAsItsOwnOutput(CaseFolder& f, const std::string& map, const std::string& address,
                             const std::vector<std::string>& options, const std::string& listed,
                             std::vector<std::string> entries)
{
    // The text exists, so the build can not stop because of a missing information text before or
    // instead of the refusal that is tested.
    writeBytes(f.path / "INFO.TXT", "Hi\r\n");
    // The row must have saved the map before it calls this function; its bytes now are the ones
    // that must still be there after the build.
    const std::string before = readBytes(f.path / map);
    Expect e;
    e.args = {"build", f.file(map)};
    e.args.insert(e.args.end(), options.begin(), options.end());
    e.args.insert(e.args.end(), {"--time", kFixedTime});
    e.status = 1;
    e.out = "Build process aborted\n";
    e.err = {"Fatal Error: " + address + " The map file '" + f.file(map) +
             "' is this switch's .CNF file in the output folder; nothing was written\n"};
    // The listing must match exactly. It thus also shows that the build wrote no file for the
    // other switch before it noticed the clash.
    e.after = [dir = f.path, map, listed, entries = std::move(entries), before] {
        EXPECT_EQ(readBytes(dir / map), before);
        EXPECT_EQ(entriesOf(listed.empty() ? dir : dir / listed), entries);
    };
    return e;
}

// A build of a one-switch map whose .CNF file cannot be created in the folder `out` (the map's
// own folder when empty); the row puts the fault in place.
Expect cnfCannotBeCreated(CaseFolder& f, const std::string& out, const std::string& why)
{
    // Everything is set up while the folders are still writable. The caller takes the write
    // permission away only after this function has returned, or these steps could fail themselves.
    writeBytes(f.path / "INFO.TXT", "Hi\r\n");
    saveMap(f.file("net.map"), *oneSwitchMap("INFO.TXT"));
    Expect e;
    e.args = {"build", f.file("net.map"), "--time", kFixedTime};
    // The file is named after the switch's address, so 311001 becomes 311001.CNF, in the map's
    // folder unless --out names another.
    std::string cnf = f.file("311001.CNF");
    if (!out.empty()) {
        fs::create_directory(f.path / out);
        e.args.insert(e.args.end(), {"--out", f.file(out)});
        cnf = f.file(out + "/311001.CNF");
    }
    e.status = 1;
    e.out = "Build process aborted\n";
    e.err = {"Fatal Error: 311001 Could not create file '" + cnf + "' (" + why + ")\n"};
    return e;
}

// A build of a one-switch map whose information text INFO.TXT is what `make` puts there.
Expect buildWithInfoText(CaseFolder& f, const std::function<void(const fs::path&)>& make,
                         const std::string& shown, const std::string& why,
                         const std::string& info = "INFO.TXT")
{
    ::chmod(f.path.c_str(), 0777);  // the .CNF file is written there
    const std::string map = f.file("net.map");
    // The map refers to the name in info, while make is given the path of INFO.TXT. The two differ
    // only for the row that names a device directly and has nothing to make.
    saveMap(map, *oneSwitchMap(info));
    make(f.path / "INFO.TXT");
    Expect e;
    e.args = {"build", map, "--time", kFixedTime};
    e.status = 1;
    e.out = "Build process aborted\n";
    e.err = {"Fatal Error: 311001 Could not read file '" + shown + "' (" + why + ")\n"};
    // The file of the switch stays as far as it got: it ends inside its text section.
    const std::string cnf = f.file("311001.CNF");
    // "\r\nText\r\n" is 8 characters long, so the last 8 are compared. The min keeps substr within
    // range when the file is shorter, since EXPECT_GE reports that but does not stop.
    e.after = [cnf] {
        const std::string text = readBytes(cnf);
        EXPECT_GE(text.size(), 8u);
        EXPECT_EQ(text.substr(text.size() - std::min<std::size_t>(text.size(), 8)), "\r\nText\r\n");
    };
    return e;
}

// A build (or check) of a one-switch map in maps/ whose information text `info` may lead to
// secret.txt beside that folder, directly or through the links link.txt (to the file) and up
// (to the folder above). The secret must reach the switch only when the user allows it.
Expect namingTextOutside(CaseFolder& f, const std::string& command, const std::string& info,
                         bool allow = false)
{
    fs::create_directory(f.path / "maps");
    writeBytes(f.path / "secret.txt", "SECRET\r\n");
    // The first argument is what the link names. maps/link.txt thus leads to secret.txt, and
    // maps/up leads back to the case folder, so up/secret.txt looks like a path inside maps but
    // ends outside it.
    fs::create_symlink(f.path / "secret.txt", f.path / "maps" / "link.txt");
    fs::create_symlink(f.path, f.path / "maps" / "up");
    const std::string map = f.file("maps/net.map");
    saveMap(map, *oneSwitchMap(info));
    Expect e;
    e.args = {command, map};
    if (command == "build")
        e.args.insert(e.args.end(), {"--time", kFixedTime});
    if (allow)
        e.args.push_back("--allow-outside-texts");
    // The same sentence is expected from both commands: build puts it after "Fatal Error: 311001",
    // check adds that the build would stop at this switch.
    const std::string refused = "Could not read file '" + info + "' (outside the map's folder)";
    if (command == "check") {
        e.status = allow ? 0 : 1;
        if (allow)
            e.outHas = {"\n0 errors, 0 warnings\n"};
        else
            e.outHas = {refused + "; the build stops at this switch [info-file-outside]\n"};
        return e;
    }
    const std::string cnf = f.file("maps/311001.CNF");
    // The allowed build must really copy the text. Without this check a flag that merely silenced
    // the error would pass.
    if (allow) {
        e.out = "Build process complete\n";
        e.after = [cnf] { EXPECT_NE(readBytes(cnf).find("SECRET"), std::string::npos); };
    } else {
        e.status = 1;
        e.out = "Build process aborted\n";
        e.err = {"Fatal Error: 311001 " + refused + "\n"};
        e.after = [cnf] {
            std::error_code ec;
            // A refused build may leave a partial .CNF file or none. Both are accepted as long as
            // no part of the secret's text is in it.
            if (fs::exists(cnf, ec)) {
                EXPECT_EQ(readBytes(cnf).find("SECRET"), std::string::npos);
            }
        };
    }
    return e;
}

// A map file that can not be opened or read. Nothing is expected on standard output, since out
// stays empty. Rows for upgrade append the target path to args afterwards.
Expect refusedMap(const std::string& command, const std::string& path, const std::string& message)
{
    Expect e;
    e.args = {command, path};
    if (command == "build")
        e.args.insert(e.args.end(), {"--time", kFixedTime});
    e.status = 2;  // the same in every command
    e.err = {message + "\n"};
    return e;
}

// An ordinary open of a pipe for reading waits until somebody opens it for writing. Nobody does
// here, so a program that just opened it would hang until the time limit.
void makeFifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); }

// Makes a file that claims size bytes but holds no data: truncate extends the empty file, and the
// added part reads as zero bytes. Even 1 GiB takes next to no disk space.
void makeSparse(const fs::path& p, off_t size)
{
    writeBytes(p, "");
    ASSERT_EQ(::truncate(p.c_str(), size), 0) << std::strerror(errno);
}

// Two switches, 311001 (site 1) and 311002 (site 2), linked; `change` makes the map hostile.
std::unique_ptr<NetworkModel> twoSwitchMap(const std::function<void(NetworkModel&)>& change)
{
    // Starts from oneSwitchMap and adds a second site, so both switches share INFO.TXT and the
    // link gives each file something about the other end.
    auto m = oneSwitchMap("INFO.TXT");
    addSite(*m, SiteKind::SITE);
    m->sites[1].name = "ALPHA";
    m->sites[1].dnic = "3100";
    m->sites[2].name = "BRAVO";
    m->sites[2].dnic = "3100";
    SwitchSlot& w = m->sites[2].switches[1];
    w.callsign = w.digiCall = "Q2BBB";
    w.address = "311002";
    w.infoFile = "INFO.TXT";
    // The count is raised first and then used as the index, so the first link is links[1], which
    // the rows and the messages call link 1.
    Link& l = m->links[++m->linkCount];
    l.fromSite = 1;
    l.fromSlot = 1;
    l.toSite = 2;
    l.toSlot = 1;
    l.q = 1;
    // Runs last, so it can overwrite whatever was set above. An empty function, written {} in the
    // rows, leaves the map as it is.
    if (change)
        change(*m);
    return m;
}

// A build of the two-switch map with INFO.TXT holding `info`; the files left are checked with
// the names of the .CNF files that must exist (and nothing else but the map and the text).
Expect hostileBuild(CaseFolder& f, const std::function<void(NetworkModel&)>& change,
                    const std::string& info, int status, std::vector<std::string> err,
                    std::vector<std::string> files)
{
    ::chmod(f.path.c_str(), 0777);
    writeBytes(f.path / "INFO.TXT", info);
    saveMap(f.file("net.map"), *twoSwitchMap(change));
    Expect e;
    // One job is asked for, whereas other build rows leave the number to the program.
    e.args = {"build", f.file("net.map"), "--time", kFixedTime, "--jobs", "1"};
    e.status = status;
    // Only status 1 means that the build stopped. With status 3 switches were skipped but the
    // build went on, so it still reports that it is complete.
    e.out = status == 1 ? "Build process aborted\n" : "Build process complete\n";
    e.err = std::move(err);
    // The map and the text are there in any case, so a row lists only the .CNF files. For
    // {"311002.CNF"} the sorted result is 311002.CNF, INFO.TXT, net.map, the order entriesOf
    // gives.
    files.insert(files.end(), {"INFO.TXT", "net.map"});
    std::sort(files.begin(), files.end());
    e.after = [dir = f.path, files] { EXPECT_EQ(entriesOf(dir), files); };
    return e;
}

std::string skippedFor(const std::string& address, const std::string& what)
{
    return "Error: " + address + " " + what + " holds a control character, switch skipped\n";
}

// A control character in each map text that reaches a .CNF file skips the switch whose file
// would carry it.
FaultRow controlCharacterRow(const char* name, std::function<void(NetworkModel&)> change,
                             std::string what, std::vector<std::string> files = {"311002.CNF"})
{
    // By default only switch 311001 is affected and 311002.CNF must still be written. A row passes
    // an empty list when the value reaches both files and neither may appear. The $f in the text
    // also draws the switch's frequency into the file.
    return {name, Needs::Nothing, [=](CaseFolder& f) {
                Expect e = hostileBuild(f, change, "Hi $f\r\n", 3,
                                        {skippedFor("311001", what)}, files);
                // The message must name the place without echoing the character itself, which
                // could act on a terminal.
                e.errLacks = {"\x01", "\x1b", "\x7f"};
                return e;
            }};
}

// Every placeholder's value is made of the next one's: twenty $f come to 20 * 60^4 bytes.
void growingPlaceholders(NetworkModel& m)
{
    // The chain is $f to frequency, $i to dnic, $n to name, $l to location. Each step holds 60 of
    // the next, so one $f ends as 60 * 60 * 60 * 60 = 12,960,000 bytes.
    std::string i, n, l;
    for (int k = 0; k < 60; ++k) {
        i += "$i";
        n += "$n";
        l += "$l";
    }
    m.sites[1].switches[1].frequency = i;
    m.sites[1].dnic = n;
    m.sites[1].name = l;
    m.sites[1].location = std::string(60, 'x');
}
// Twenty of them come to 259,200,000 bytes, about 247 MiB. The 64 MiB bound for one file is
// already passed within the sixth $f.
const std::string kTwentyF = "$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f$f\r\n";

// The whole table. Each prepare sets up its files and returns the expected outcome; the running
// and comparing is done by the one test body further down. A new fault needs only a new row with a
// name of its own.
std::vector<FaultRow> faultRows()
{
    return {
        // A save that fails part-way leaves the old map as it was.
        {"UpgradeUnderAFileSizeLimit", Needs::Nothing,
         [](CaseFolder& f) {
             // The maps are saved by the test process, which has no size limit. The limit below is
             // put on the child only, so it hits the save made by the program.
             const std::string old = f.file("old.map");
             saveMap(old, *oneSwitchMap("INFO.TXT"));
             Expect e = failedUpgradeKeeps(f, old, "File too large");
             e.fileSize = 8192;  // the old map is smaller, the full one far larger
             return e;
         }},
        {"UpgradeOntoAFullDisk", Needs::TinyDisk,
         [](CaseFolder& f) {
             if (std::string why = f.mountTinyDisk("disk", 64 * 1024); !why.empty())
                 return skipped(why);
             // The old map lies on the small disk, while full.map is saved in the case folder
             // outside it. Only the program's own write can therefore run out of space.
             const std::string old = f.file("disk/old.map");
             saveMap(old, *oneSwitchMap("INFO.TXT"));
             return failedUpgradeKeeps(f, old, "No space left on device");
         }},
        {"UpgradeOntoAWriteProtectedMap", Needs::Permissions,
         [](CaseFolder& f) {
             ::chmod(f.path.c_str(), 0777);
             // The folder is open to everybody, so the program could put a new file in the old
             // one's place. The map's own write protection has to stop it all the same.
             const std::string old = f.file("old.map");
             saveMap(old, *oneSwitchMap("INFO.TXT"));
             ::chmod(old.c_str(), 0444);
             return failedUpgradeKeeps(f, old, "Permission denied");
         }},
        {"UpgradeIntoAReadOnlyFolder", Needs::Permissions,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "ro");
             const std::string old = f.file("ro/old.map");
             saveMap(old, *oneSwitchMap("INFO.TXT"));
             ::chmod(old.c_str(), 0666);  // the file itself could be written
             ::chmod((f.path / "ro").c_str(), 0555);
             // The reverse of the row above: the map is writable but its folder is not. The save
             // must fail because no new file can be made, and must not fall back to writing over
             // the map in place.
             return failedUpgradeKeeps(
                 f, old, "no new file can be made in its folder (Permission denied)");
         }},
        {"UpgradeOntoAFolder", Needs::Nothing,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "taken.map");
             return failedUpgradeKeeps(f, f.file("taken.map"), kFolderNotFile);
         }},
        {"UpgradeOntoAFifo", Needs::Nothing,
         [](CaseFolder& f) {
             makeFifo(f.path / "pipe.map");
             Expect e = failedUpgradeKeeps(f, f.file("pipe.map"), kNotRegular);
             // The capture copies the helper's check before e.after is replaced, so both run. The
             // helper alone would only notice a regular file in the pipe's place or a changed
             // listing.
             e.after = [e2 = e.after, p = f.path / "pipe.map"] {
                 EXPECT_TRUE(fs::is_fifo(p)) << "the pipe was replaced";
                 e2();
             };
             return e;
         }},
        {"UpgradeOntoACharacterDevice", Needs::Nothing,
         [](CaseFolder& f) {
             Expect e = failedUpgradeKeeps(f, "/dev/null", kNotRegular);
             // Replaces the helper's check instead of adding to it. That one would compare the
             // listing of /dev before and after, which other processes can change at any time.
             e.after = [] { EXPECT_TRUE(fs::is_character_file("/dev/null")); };
             return e;
         }},
        {"UpgradeThroughALinkToADevice", Needs::Nothing,
         [](CaseFolder& f) {
             // As in the build: a link is followed only to a file inside its own folder.
             fs::create_symlink("/dev/null", f.path / "null.map");
             Expect e = failedUpgradeKeeps(f, f.file("null.map"),
                                           "it is a symbolic link that leads outside the folder");
             // is_symlink looks at the link itself while is_character_file follows links, so the
             // first shows that the link survived and the second that the device did.
             e.after = [p = f.path / "null.map"] {
                 EXPECT_TRUE(fs::is_symlink(p));
                 EXPECT_TRUE(fs::is_character_file("/dev/null"));
             };
             return e;
         }},
        {"UpgradeIntoARemovedFolder", Needs::Nothing,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "gone");
             // Making the folder and removing it again leaves a path whose parent is certain to be
             // missing.
             fs::remove(f.path / "gone");
             return failedUpgradeKeeps(
                 f, f.file("gone/new.map"),
                 "no new file can be made in its folder (No such file or directory)");
         }},
        {"UpgradeThroughASymbolicLinkReplacesTheMapItNames", Needs::Nothing,
         [](CaseFolder& f) {
             const std::string full = f.file("full.map");
             saveMap(full, theFullMap());
             const std::string real = f.file("real.map");
             saveMap(real, *oneSwitchMap("INFO.TXT"));
             // The relative target is looked up from the link's own folder, so it leads to
             // real.map beside it and does not count as leading outside.
             fs::create_symlink("real.map", f.path / "link.map");
             Expect e;
             e.args = {"upgrade", full, f.file("link.map")};
             e.out = "wrote " + f.file("link.map") + " (mapversion130, from mapversion130)\n";
             // The new content must be in real.map while link.map is still a link. Putting a new
             // file at the link's own name would leave the old map unchanged under its real name.
             e.after = [real, dir = f.path] {
                 EXPECT_TRUE(fs::is_symlink(dir / "link.map"));
                 EXPECT_EQ(readBytes(real), mapFileText(theFullMap()));
                 EXPECT_EQ(entriesOf(dir),
                           (std::vector<std::string>{"full.map", "link.map", "real.map"}));
             };
             return e;
         }},
        {"UpgradeToANameNearTheLengthLimit", Needs::Nothing,
         [](CaseFolder& f) {
             const std::string full = f.file("full.map");
             saveMap(full, theFullMap());
             // 251 letters and ".map" make 255 characters, the usual longest file name on Linux. A
             // scratch file named by adding anything to this name could not be created.
             const std::string longName = f.file(std::string(251, 'n') + ".map");
             Expect e;
             e.args = {"upgrade", full, longName};
             e.out = "wrote " + longName + " (mapversion130, from mapversion130)\n";
             e.after = [=] { EXPECT_EQ(readBytes(longName), mapFileText(theFullMap())); };
             return e;
         }},

        // A build that cannot write its files stops and names the file.
        {"BuildIntoAReadOnlyOutputFolder", Needs::Permissions,
         [](CaseFolder& f) {
             // The helper has to create the folder out before its write permission can be taken
             // away, hence the chmod after it.
             Expect e = cnfCannotBeCreated(f, "out", "Permission denied");
             ::chmod((f.path / "out").c_str(), 0555);
             e.after = [dir = f.path] { EXPECT_TRUE(entriesOf(dir / "out").empty()); };
             return e;
         }},
        {"BuildInAReadOnlyMapFolder", Needs::Permissions,
         [](CaseFolder& f) {
             // With no output folder given, the .CNF file goes beside the map. The whole case
             // folder is therefore protected, once the map and the text are in it.
             Expect e = cnfCannotBeCreated(f, "", "Permission denied");
             ::chmod(f.path.c_str(), 0555);
             return e;
         }},
        {"BuildOntoAFullDisk", Needs::TinyDisk,
         [](CaseFolder& f) {
             if (std::string why = f.mountTinyDisk("disk", 64 * 1024); !why.empty())
                 return skipped(why);
             writeBytes(f.path / "INFO.TXT", "Welcome to $n\r\n");
             saveMap(f.file("full.map"), theFullMap());
             Expect e;
             // Only the output goes to the small disk; the map and its text are read from the case
             // folder.
             e.args = {"build", f.file("full.map"), "--out", f.file("disk"), "--time", kFixedTime};
             e.status = 1;
             e.out = "Build process aborted\n";
             // The message is checked in three pieces that leave out the address and the rest of
             // the file name, because the row does not fix which switch is being written when the
             // disk is full.
             e.err = {"Fatal Error: 1", " Could not write file '" + f.file("disk") + "/1",
                      ".CNF' (No space left on device)\n"};
             return e;
         }},

        // An information text that is there but cannot be read.
        {"InfoTextWithoutReadPermission", Needs::Permissions,
         [](CaseFolder& f) {
             return buildWithInfoText(
                 f,
                 [](const fs::path& p) {
                     // Mode 0 takes the read permission from the owner too, so the case also works
                     // when the tests are not run by root.
                     writeBytes(p, "Hi\r\n");
                     ::chmod(p.c_str(), 0);
                 },
                 "INFO.TXT", "Permission denied");
         }},
        {"InfoTextIsAFolder", Needs::Nothing,
         [](CaseFolder& f) {
             return buildWithInfoText(
                 f, [](const fs::path& p) { fs::create_directory(p); }, "INFO.TXT",
                 kFolderNotFile);
         }},
        {"InfoTextIsAFifo", Needs::Nothing,
         [](CaseFolder& f) { return buildWithInfoText(f, makeFifo, "INFO.TXT", kNotRegular); }},
        {"InfoTextIsACharacterDevice", Needs::Nothing,
         [](CaseFolder& f) {
             // Here the map names the device itself, so there is nothing to make. A reader that
             // took /dev/zero for a text would never reach its end.
             Expect e = buildWithInfoText(
                 f, [](const fs::path&) {}, "/dev/zero", kNotRegular, "/dev/zero");
             e.args.push_back("--allow-outside-texts");  // an absolute name is refused first
             return e;
         }},

        // A map from someone else must not copy local files into the switches' texts.
        {"InfoTextWithAnAbsoluteName", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", f.file("secret.txt")); }},
        {"InfoTextNameWithDotDot", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "../secret.txt"); }},
        {"InfoTextNameWithDotDotThatComesBack", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "../maps/link.txt"); }},
        {"InfoTextThroughAPlantedLinkLeadingOut", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "link.txt"); }},
        {"InfoTextThroughALinkedFolderLeadingOut", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "up/secret.txt"); }},
        {"InfoTextThroughALinkedFolderIgnoringCase", Needs::Nothing,
         [](CaseFolder& f) {
             // The name in capitals has to be matched ignoring case first. The link behind it must
             // be noticed after that match, or changing the case would be a way around the
             // refusal.
             Expect e = namingTextOutside(f, "build", "UP/SECRET.TXT");
             // Named as found on disk, as every text found ignoring case is.
             e.err = {"Could not read file 'up/secret.txt' (outside the map's folder)\n"};
             return e;
         }},
        {"InfoTextOutsideAllowedByTheUser", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "../secret.txt", true); }},
        {"InfoTextLinkOutAllowedByTheUser", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "build", "link.txt", true); }},
        {"CheckReportsAnInfoTextOutside", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "check", "link.txt"); }},
        {"CheckAllowsAnInfoTextOutsideWhenAsked", Needs::Nothing,
         [](CaseFolder& f) { return namingTextOutside(f, "check", "../secret.txt", true); }},
        {"DiffRefusesAnInfoTextOutside", Needs::Nothing,
         [](CaseFolder& f) {
             // Reuses the folder layout, the refusal text and the search for the secret from the
             // build row; the command line, status and output are replaced for diff.
             Expect e = namingTextOutside(f, "build", "link.txt");
             fs::create_directory(f.path / "old");
             e.args = {"diff", f.file("maps/net.map"), f.file("old")};
             e.status = 2;
             e.out.clear();
             e.outHas = {};
             return e;
         }},
        {"DiffAllowsAnInfoTextOutsideWhenAsked", Needs::Nothing,
         [](CaseFolder& f) {
             Expect e = namingTextOutside(f, "build", "link.txt", true);
             fs::create_directory(f.path / "old");
             e.args = {"diff", f.file("maps/net.map"), f.file("old"), "--allow-outside-texts"};
             e.status = 1;  // the switch is new to that folder
             e.out = "new: 311001 SITE11\n0 unchanged, 0 changed, 1 new, 0 no longer built\n";
             // The helper's check would look for the text in a built maps/311001.CNF, which goes
             // with the build command, so it is dropped here.
             e.after = {};
             return e;
         }},
        {"InfoTextFarTooLarge", Needs::Nothing,
         [](CaseFolder& f) {
             // 1 GiB against a bound of 16 MiB. The type off_t makes the shift happen in the type
             // that makeSparse takes.
             return buildWithInfoText(
                 f, [](const fs::path& p) { makeSparse(p, off_t{1} << 30); }, "INFO.TXT",
                 "it is larger than 16 MiB, which no information text is");
         }},

        // A map path that is no map file.
        {"CheckAFolder", Needs::Nothing,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "net.map");
             return refusedMap("check", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), kFolderNotFile));
         }},
        {"BuildAFolder", Needs::Nothing,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "net.map");
             return refusedMap("build", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), kFolderNotFile));
         }},
        {"CheckAFifo", Needs::Nothing,
         [](CaseFolder& f) {
             makeFifo(f.path / "net.map");
             return refusedMap("check", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), kNotRegular));
         }},
        {"BuildAFifo", Needs::Nothing,
         [](CaseFolder& f) {
             makeFifo(f.path / "net.map");
             return refusedMap("build", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), kNotRegular));
         }},
        {"UpgradeFromAFifo", Needs::Nothing,
         [](CaseFolder& f) {
             makeFifo(f.path / "in.map");
             // refusedMap supplies the command and the source only. The target is added below,
             // after the source, in the order upgrade takes them.
             Expect e = refusedMap("upgrade", f.file("in.map"),
                                   cannotBeOpened(f.file("in.map"), kNotRegular));
             e.args.push_back(f.file("out.map"));
             e.after = [dir = f.path] { EXPECT_FALSE(fs::exists(dir / "out.map")); };
             return e;
         }},
        {"CheckACharacterDevice", Needs::Nothing,
         [](CaseFolder&) {
             return refusedMap("check", "/dev/zero", cannotBeOpened("/dev/zero", kNotRegular));
         }},
        {"CheckALinkToACharacterDevice", Needs::Nothing,
         [](CaseFolder& f) {
             // Here the link may lead out of the folder: a map path given by the user is followed,
             // and what is refused is the device at its end.
             fs::create_symlink("/dev/zero", f.path / "net.map");
             return refusedMap("check", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), kNotRegular));
         }},
        {"CheckAHugeFile", Needs::Nothing,
         [](CaseFolder& f) {
             makeSparse(f.path / "net.map", off_t{40} << 20);
             return refusedMap("check", f.file("net.map"),
                               "The map file '" + f.file("net.map") +
                                   "' can not be read: line 1: the file is larger than 16 MiB, "
                                   "which no map is.");
         }},
        {"CheckAnEndlessSecondLine", Needs::Nothing,
         [](CaseFolder& f) {
             writeBytes(f.path / "net.map",
                        "mapversion130\r\n" + std::string(kMaxMapFileBytes, '7') + "\r\n");
             return refusedMap("check", f.file("net.map"),
                               "The map file '" + f.file("net.map") +
                                   "' can not be read: line 2: the file is larger than 16 MiB, "
                                   "which no map is.");
         }},
        {"CheckWithoutReadPermission", Needs::Permissions,
         [](CaseFolder& f) {
             saveMap(f.file("net.map"), *oneSwitchMap("INFO.TXT"));
             ::chmod(f.file("net.map").c_str(), 0);
             return refusedMap("check", f.file("net.map"),
                               cannotBeOpened(f.file("net.map"), "Permission denied"));
         }},
        {"UpgradeFromARemovedMap", Needs::Nothing,
         [](CaseFolder& f) {
             // Saved and removed again, so the path names a file that is surely gone; the folder
             // must then still be empty after the failed upgrade.
             saveMap(f.file("net.map"), *oneSwitchMap("INFO.TXT"));
             fs::remove(f.path / "net.map");
             Expect e = refusedMap("upgrade", f.file("net.map"),
                                   cannotBeOpened(f.file("net.map"), "No such file or directory"));
             e.args.push_back(f.file("out.map"));
             e.after = [dir = f.path] { EXPECT_TRUE(entriesOf(dir).empty()); };
             return e;
         }},

        // Hostile maps and texts: nothing from the map may change a file's structure, reach
        // outside its folder or a terminal, or hold the program up.
        controlCharacterRow("ControlCharacterInTheSiteName",
                            [](NetworkModel& m) { m.sites[1].name = "AL\x01PHA"; },
                            "the name of site 1", {}),
        controlCharacterRow("ControlCharacterInTheDnic",
                            [](NetworkModel& m) { m.sites[1].dnic = "31\t00"; },
                            "the DNIC of site 1 (ALPHA)", {}),
        controlCharacterRow("ControlCharacterInTheLocation",
                            [](NetworkModel& m) { m.sites[1].location = "Hill\x1b[2J"; },
                            "the location of site 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInThePasswordFile",
                            [](NetworkModel& m) { m.sites[1].passwordFile = "PW\x7f"; },
                            "the password file of site 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheSiteDefaultL3W",
                            [](NetworkModel& m) { m.sites[1].defaultL3W = "2\x01"; },
                            "the default L3W of site 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheCallsign",
                            [](NetworkModel& m) { m.sites[1].switches[1].callsign = "Q1\x01"; },
                            "the callsign of site 1, slot 1 (ALPHA)", {}),
        controlCharacterRow("ControlCharacterInTheDigiCall",
                            [](NetworkModel& m) { m.sites[1].switches[1].digiCall = "Q1\t"; },
                            "the digi call of site 1, slot 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheFrequency",
                            [](NetworkModel& m) { m.sites[1].switches[1].frequency = "145\x1b"; },
                            "the frequency of site 1, slot 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheTimeout",
                            [](NetworkModel& m) { m.sites[1].switches[1].timeout = "9\x0c"; },
                            "the timeout of site 1, slot 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheMaxVc",
                            [](NetworkModel& m) { m.sites[1].switches[1].maxVC = "\x0b"; },
                            "the max VC of site 1, slot 1 (ALPHA)"),
        controlCharacterRow("ControlCharacterInTheCoverage",
                            [](NetworkModel& m) {
                                // Even a tab between two addresses counts as a control character.
                                // Neither switch's file may be written in this row.
                                m.sites[1].switches[1].coverage = "311101\t311102";
                            },
                            "the coverage of site 1, slot 1 (ALPHA)", {}),
        // Values of the other end reach this switch's file too: both switches are skipped.
        controlCharacterRow("ControlCharacterInTheLinkDigi",
                            [](NetworkModel& m) { m.links[1].digi = "RELAY\x01"; },
                            "the digi of link 1", {}),
        controlCharacterRow("ControlCharacterInTheNeighboursAddress",
                            [](NetworkModel& m) { m.sites[2].switches[1].address = "3110\x012"; },
                            "the address of site 2, slot 1 (BRAVO)", {}),
        {"CheckReportsEachControlCharacter", Needs::Nothing,
         [](CaseFolder& f) {
             writeBytes(f.path / "INFO.TXT", "Hi\r\n");
             // Two bad values in one map: check must report both and not stop at the first, unlike
             // a reader that refuses the whole file.
             saveMap(f.file("net.map"), *twoSwitchMap([](NetworkModel& m) {
                 m.sites[1].location = "\x1b[2J";
                 m.links[1].digi = "R\x01";
             }));
             Expect e;
             e.args = {"check", f.file("net.map")};
             e.status = 1;
             e.outHas = {"error: site 1 ALPHA: the location of site 1 (ALPHA) holds a control "
                         "character; the build skips every switch whose file would carry it "
                         "[control-character]\n",
                         "error: the digi of link 1 holds a control character; the build skips "
                         "every switch whose file would carry it [control-character]\n"};
             return e;
         }},
        {"CheckWarnsOfOddLinksAndQFactors", Needs::Nothing,
         [](CaseFolder& f) {
             writeBytes(f.path / "INFO.TXT", "Hi\r\n");
             saveMap(f.file("net.map"), *twoSwitchMap([](NetworkModel& m) {
                 // twoSwitchMap has already made link 1, so the two calls below become links 2 and
                 // 3, the numbers in the expected warnings.
                 auto link = [&](int a, int b, float q) {
                     kestrel::testing::appendLink(m, a, 1, b, 1, q);
                 };
                 link(1, 1, 1);   // to itself
                 link(2, 1, 1);   // the same two slots as link 1, drawn the other way
                 m.links[1].q = -3;
                 m.sites[2].matrixQ = 1e38f;
             }));
             Expect e;
             e.args = {"check", f.file("net.map")};
             // Status stays 0, as these are warnings and not errors, and standard error must
             // therefore be empty. The last text stops early because the rest of that message is
             // not checked.
             e.outHas = {
                 "warning: site 1 ALPHA, slot 1: link 2 joins the slot to itself [link-to-itself]\n",
                 "warning: site 2 BRAVO, slot 1: link 3 joins the same two slots as link 1 "
                 "[duplicate-link]\n",
                 "warning: site 1 ALPHA: the Q factor -3 of link 1 is negative or too large: "
                 "route sums go wrong (the files show them as -inf or inf) [q-out-of-range]\n",
                 "warning: site 2 BRAVO: the matrix Q-factor 1E+38 is negative or too large"};
             return e;
         }},
        {"InfoTextLineThatWouldEndTheTextBlock", Needs::Nothing,
         [](CaseFolder& f) {
             Expect e = hostileBuild(
                 f, {}, "Hi\r\n $eof \r\nQUIT\r\n\x1a", 0,
                 {"Warning: 311001 line 2 of 'INFO.TXT' reads $EOF, which would end the text "
                  "early; left out\n"},
                 {"311001.CNF", "311002.CNF"});
             e.errLacks = {"NUL or ^Z"};  // the final ^Z goes without a word
             // Wraps the helper's check of the file list, so both the names of the files and the
             // content of the first one are tested.
             e.after = [after = e.after, cnf = f.path / "311001.CNF"] {
                 after();
                 const std::string text = readBytes(cnf);
                 EXPECT_NE(text.find("\r\nText\r\nHi\r\nQUIT\r\n$EOF\r\nEnd\r\n"),
                           std::string::npos)
                     << text;
                 EXPECT_EQ(text.find('\x1a'), std::string::npos);
             };
             return e;
         }},
        {"InfoTextWithNulAndCtrlZ", Needs::Nothing,
         [](CaseFolder& f) {
             // The length 7 is given because the text holds a NUL, which would otherwise end it.
             // The literal is split after \x1a because the C that follows would be read as one
             // more hexadecimal digit.
             Expect e = hostileBuild(
                 f, {}, std::string("A\0B\x1a" "C\r\n", 7), 0,
                 {"Warning: 311001 'INFO.TXT' holds NUL or ^Z characters, not copied\n"},
                 {"311001.CNF", "311002.CNF"});
             e.after = [after = e.after, cnf = f.path / "311001.CNF"] {
                 after();
                 // The two characters are taken out and the rest of the line closes up, so A, B
                 // and C end next to each other.
                 EXPECT_NE(readBytes(cnf).find("\r\nText\r\nABC\r\n$EOF\r\n"),
                           std::string::npos);
             };
             return e;
         }},
        {"CheckReportsTheInfoTextFindings", Needs::Nothing,
         [](CaseFolder& f) {
             // Four characters, CR, LF and the NUL make 7, so one short text gives rise to both
             // findings.
             writeBytes(f.path / "INFO.TXT", std::string("$EOF\r\n\0", 7));
             saveMap(f.file("net.map"), *twoSwitchMap({}));
             Expect e;
             e.args = {"check", f.file("net.map")};
             e.outHas = {"line 1 of 'INFO.TXT' reads $EOF, which would end the text early; left "
                         "out [info-text-eof]\n",
                         "'INFO.TXT' holds NUL or ^Z characters, not copied [info-text-control]\n"};
             return e;
         }},
        {"TextWhosePlaceholdersGrowPastTheBound", Needs::Nothing,
         [](CaseFolder& f) {
             // Linear work up to the bound, then a Fatal Error naming the file.
             Expect e = hostileBuild(
                 f, growingPlaceholders,
                 std::string(40, ' ') + kTwentyF, 1,
                 {"Fatal Error: 311001 Could not write file '" + f.file("311001.CNF") +
                  "' (it would be larger than 64 MiB)\n"},
                 {});
             // Twice the usual time, since up to 64 MiB of text has to be expanded. The empty file
             // list above requires that the oversized .CNF file is not left behind and that
             // 311002's is not written either.
             e.timeout = std::chrono::seconds(120);
             return e;
         }},
#ifndef KESTREL_TEST_ASAN
        {"BuildUnderAMemoryLimit", Needs::Nothing,
         [](CaseFolder& f) {
             // The same text as above, in too little memory to reach the bound.
             Expect e = hostileBuild(f, growingPlaceholders, kTwentyF, kExitNoMemory,
                 {"kestrel-netman-cli: not enough memory\n"}, {});
             // Clears the result line that hostileBuild filled in: a program that runs out of
             // memory ends without reporting on the build.
             e.out = "";
             // 128 MiB of address space has to hold the program, its libraries and its stacks as
             // well as the text being expanded.
             e.addressSpace = 128ull << 20;
             return e;
         }},
#endif
        {"BuildOntoAPipeNamedLikeItsFile", Needs::Nothing,
         [](CaseFolder& f) {
             // The pipe stands where the first switch's output belongs, and opening it for writing
             // would wait for a reader. It also stays in the expected listing, while 311002.CNF
             // beside it is a newly built file.
             makeFifo(f.path / "311001.CNF");
             return hostileBuild(f, {}, "Hi\r\n", 3,
                                 {"Error: 311001 the file '" + f.file("311001.CNF") +
                                  "' is not a regular file (a device, a pipe or a socket), switch "
                                  "skipped\n"},
                                 {"311001.CNF", "311002.CNF"});
         }},
        {"BuildThroughAPlantedLinkLeadingOut", Needs::Nothing,
         [](CaseFolder& f) {
             fs::create_directory(f.path / "elsewhere");
             writeBytes(f.path / "elsewhere" / "victim", "precious");
             fs::create_directory(f.path / "out");
             // An ordinary write through this link would land in elsewhere/victim. The build must
             // skip that switch and still write the other one, hence status 3 and a complete
             // build.
             fs::create_symlink(f.path / "elsewhere" / "victim", f.path / "out" / "311001.CNF");
             writeBytes(f.path / "INFO.TXT", "Hi\r\n");
             saveMap(f.file("net.map"), *twoSwitchMap({}));
             Expect e;
             e.args = {"build", f.file("net.map"), "--out", f.file("out"), "--time", kFixedTime};
             e.status = 3;
             e.out = "Build process complete\n";
             e.err = {"Error: 311001 the file '" + f.file("out/311001.CNF") +
                      "' is a symbolic link that leads outside the output folder, switch "
                      "skipped\n"};
             e.after = [dir = f.path] {
                 EXPECT_EQ(readBytes(dir / "elsewhere" / "victim"), "precious");
                 // 311001.CNF in this listing is the link itself, still in place, and not a file
                 // that was built.
                 EXPECT_EQ(entriesOf(dir / "out"),
                           (std::vector<std::string>{"311001.CNF", "311002.CNF"}));
             };
             return e;
         }},
        {"MapThatIsOneOfItsOwnOutputs", Needs::Nothing,
         [](CaseFolder& f) {
             // The map is saved under the name that its own second switch would be written to, so
             // a build without the check would overwrite its input.
             saveMap(f.file("311002.CNF"), *twoSwitchMap({}));
             return refusedAsItsOwnOutput(f, "311002.CNF", "311002", {}, "",
                                          {"311002.CNF", "INFO.TXT"});
         }},
        // Found through the folder's listing: a hard link and a symbolic link under a
        // switch's file name lead to the map as surely as its own name does.
        {"MapHardLinkedAsOneOfItsOwnOutputs", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("net.map"), *twoSwitchMap({}));
             fs::create_directory(f.path / "out");
             // A hard link is a second name for the same file, with nothing in the path to show
             // it. Comparing path names would therefore not find this clash.
             fs::create_hard_link(f.path / "net.map", f.path / "out" / "311001.CNF");
             return refusedAsItsOwnOutput(f, "net.map", "311001", {"--out", f.file("out")}, "out",
                                          {"311001.CNF"});
         }},
        {"MapSymbolicallyLinkedAsOneOfItsOwnOutputs", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("net.map"), *twoSwitchMap({}));
             fs::create_symlink(f.path / "net.map", f.path / "311002.CNF");
             return refusedAsItsOwnOutput(f, "net.map", "311002", {}, "",
                                          {"311002.CNF", "INFO.TXT", "net.map"});
         }},
        {"SecondBuildIntoABusyFolderWithNoWait", Needs::Nothing,
         [](CaseFolder& f) {
             Expect e = hostileBuild(f, {}, "Hi\r\n", 1,
                                     {"Fatal Error: another build is writing into '" +
                                      f.path.string() + "'; nothing was written\n"},
                                     {});
             e.args.push_back("--no-wait");
             // This process is the other build: it holds the folder for the whole run.
             auto held = std::make_shared<int>(::open(f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             // The lock belongs to this opening of the folder. The program opens the folder by
             // itself, so its own request for the lock conflicts with this one.
             EXPECT_EQ(::flock(*held, LOCK_EX), 0);
             // The descriptor is closed only after the run, which keeps the folder locked for as
             // long as the program lives. The shared pointer is needed because the local goes away
             // when prepare returns.
             e.after = [after = e.after, held] {
                 ::close(*held);
                 after();
             };
             return e;
         }},
        {"SecondBuildWaitsForTheFirst", Needs::Nothing,
         [](CaseFolder& f) {
             Expect e = hostileBuild(f, {}, "Hi\r\n", 0,
                                     {"Waiting for another build into '" + f.path.string() +
                                      "' to finish\n"},
                                     {"311001.CNF", "311002.CNF"});
             // Close-on-exec matters here: the forked child inherits a copy of the descriptor, and
             // the lock lasts until every copy is closed. Without the flag the program would hold
             // the lock it is waiting for.
             const int fd = ::open(f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_EX), 0);
             // Releases the lock from a second thread, since the test's own thread is busy waiting
             // for the program by then. The delay has to outlast the start of the child, or the
             // program would find the folder free and print no waiting message.
             auto release = std::make_shared<std::thread>([fd] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(700));
                 ::close(fd);
             });
             e.after = [after = e.after, release] {
                 // Joined before the thread object is destroyed, as destroying a thread that can
                 // still be joined ends the process.
                 release->join();
                 after();
             };
             return e;
         }},
        {"EscapeSequencesNeverReachTheTerminal", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("net.map"),
                     *twoSwitchMap([](NetworkModel& m) {
                         // The file name carries an escape and a bell character. No such file
                         // exists, so the name has to appear in the error message.
                         m.sites[1].switches[1].infoFile = "\x1b]0;owned\x07.TXT";
                     }));
             Expect e;
             e.args = {"build", f.file("net.map"), "--time", kFixedTime};
             e.status = 1;
             e.out = "Build process aborted\n";
             // The doubled backslashes stand for one in the output: each control character is
             // shown as visible text such as \x1b. The errLacks list then makes sure that the raw
             // bytes are not there as well.
             e.err = {"Fatal Error: 311001 File not found '\\x1b]0;owned\\x07.TXT'\n"};
             e.errLacks = {"\x1b", "\x07"};
             return e;
         }},
        {"EscapeSequenceInAnUnreadableLine", Needs::Nothing,
         [](CaseFolder& f) {
             // The first line is valid and the second is not a site count, so the reader quotes
             // the bad line. That is a second way for text from the map to reach the terminal.
             writeBytes(f.path / "net.map", "mapversion130\r\n\x1b[2J\r\n");
             Expect e = refusedMap("check", f.file("net.map"),
                                   "The map file '" + f.file("net.map") +
                                       "' can not be read: line 2: the site count was expected, "
                                       "but the line reads \"\\x1b[2J\".");
             e.errLacks = {"\x1b"};
             return e;
         }},

        // The largest map there is goes through every command.
        {"CheckAFullMap", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("full.map"), theFullMap());
             writeBytes(f.path / "INFO.TXT", "Welcome to $n ($c)\r\n");
             Expect e;
             e.args = {"check", f.file("full.map")};
             // Whole-unit Q factors and matrix Q 0 at every third site: ties make some of the
             // built lists hand calls round in circles, and the check names them.
             e.status = 1;
             e.outHas = {"sites: 100\n", "links: 500\n", "[forwarding-loop]\n"};
             return e;
         }},
        {"UpgradeAFullMap", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("full.map"), theFullMap());
             Expect e;
             e.args = {"upgrade", f.file("full.map"), f.file("again.map")};
             e.out = "wrote " + f.file("again.map") + " (mapversion130, from mapversion130)\n";
             e.after = [dir = f.path] {
                 // The map is already in the newest format, so upgrading it must give back the
                 // very same bytes.
                 EXPECT_EQ(readBytes(dir / "again.map"), mapFileText(theFullMap()));
             };
             return e;
         }},
        {"BuildAFullMap", Needs::Nothing,
         [](CaseFolder& f) {
             saveMap(f.file("full.map"), theFullMap());
             writeBytes(f.path / "INFO.TXT", "Welcome to $n ($c)\r\n");
             fs::create_directory(f.path / "out");
             Expect e;
             e.args = {"build", f.file("full.map"), "--out", f.file("out"), "--time", kFixedTime};
             e.out = "Build process complete\n";
             // Longer than the usual 60 seconds, because this one run writes a file for every slot
             // of every site.
             e.timeout = std::chrono::seconds(300);
             e.after = [out = f.path / "out"] {
                 const std::vector<std::string> files = entriesOf(out);
                 // Every slot is in use, so the full map gives kMaxSites * kSlotsPerSite files and
                 // none may be missing or left over.
                 EXPECT_EQ(files.size(), std::size_t{kMaxSites * kSlotsPerSite});
                 for (const std::string& name : files) {
                     const std::string text = readBytes(out / name);
                     ASSERT_GE(text.size(), 6u) << name;
                     // "QUIT\r\n" is 6 characters and closes a finished file, so this finds files
                     // that were cut short. ASSERT_GE before it keeps the substr position from
                     // going below zero.
                     EXPECT_EQ(text.substr(text.size() - 6), "QUIT\r\n") << name;
                 }
             };
             return e;
         }},
    };
}

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// FaultRow. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class Faults : public ::testing::TestWithParam<FaultRow> {};

// The one body for all rows: prepare the folder, run the program in a child under the row's
// limits, compare status and both streams, then look at the files.
TEST_P(Faults, RefusedWithWhatAndWhereAndNothingLost)
{
    const FaultRow& row = GetParam();
    CaseFolder folder;
    Expect e = row.prepare(folder);
    if (!e.skip.empty())
        GTEST_SKIP() << e.skip;
    // Helpers such as saveMap and makeFifo use ASSERT, which leaves only the helper. The case is
    // stopped here so that the program does not run on a half-prepared folder.
    ASSERT_FALSE(HasFatalFailure());

    ChildLimits limits;
    // Only the child is run without privileges; this process stays as it is, so it can still read
    // and clean up the case folder.
    limits.unprivileged = row.needs == Needs::Permissions;
    limits.fileSize = e.fileSize;
    limits.addressSpace = e.addressSpace;
    limits.timeout = e.timeout;
    const ChildRun r = runCli(e.args, limits);
    if (!r.cannotRun.empty()) {
        // After a change to uid 65534 a failed start can be due to the machine, for instance when
        // that user may not reach the program's folder, so the case is skipped. In all other runs
        // it is a failure.
        if (limits.unprivileged && ::geteuid() == 0)
            GTEST_SKIP() << "as uid 65534: " << r.cannotRun;
        FAIL() << r.cannotRun;
    }
    std::string shown;
    // Each argument is cut to 120 characters, which keeps the failure text readable for the row
    // with the 255-character file name.
    for (const std::string& a : e.args)
        shown += " " + a.substr(0, 120);
    // Fatal, because after a kill the status and the streams would only produce further failures
    // that explain nothing.
    ASSERT_FALSE(r.hung) << "hung:" << shown;
    EXPECT_EQ(r.status, e.status) << shown << "\n" << r.err;
    if (e.outHas.empty()) {
        EXPECT_EQ(r.out, e.out) << shown;
    }
    for (const std::string& text : e.outHas)
        EXPECT_NE(r.out.find(text), std::string::npos) << "wanted: " << text << "\ngot: " << r.out;
    for (const std::string& text : e.err)
        EXPECT_NE(r.err.find(text), std::string::npos) << "wanted: " << text << "\ngot: " << r.err;
    for (const std::string& text : e.errLacks)
        EXPECT_EQ(r.err.find(text), std::string::npos) << "unwanted: " << text << "\ngot: " << r.err;
    // A success that prints to standard error has to be declared by its row; if it is not, the
    // unexpected text fails the case.
    if (e.err.empty() && e.status == 0) {
        EXPECT_EQ(r.err, "") << shown;
    }
    // Reached even when checks above have failed, so a wrong message and a damaged file are
    // reported together. A hung program ends the case earlier.
    if (e.after)
        e.after();
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(faultRows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name and wants each name once, so the rows' names have to
                             // keep to that.
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The same faults at the core, where the CLI cannot show what is left in the model.

TEST(CoreFaults, RefusedMapLeavesTheModelEmptyAndNeverBlocks)
{
    CaseFolder f;
    fs::create_directory(f.path / "folder.map");
    makeFifo(f.path / "fifo.map");
    // A folder, a pipe, a device without end and a path that does not exist. Each must be refused
    // when it is opened.
    for (const std::string& path : {f.file("folder.map"), f.file("fifo.map"),
                                    std::string("/dev/zero"), f.file("gone.map")}) {
        SCOPED_TRACE(path);
        ChildLimits limits;
        limits.timeout = std::chrono::seconds(30);
        // In a child, so that a read that blocks fails the test instead of stalling it.
        const ChildRun r = runChild(limits, [&](int) {
            // The model starts with one site, so a site count of 0 afterwards shows that the
            // reader emptied it and did not just leave it alone.
            auto m = oneSwitchMap("INFO.TXT");
            const MapReadResult read = readMapFile(path, *m);
            // The child shares no memory with the test, so the result travels as text: the ok
            // flag, the two counts, then the message. A refused map must begin with "0 0 0 ".
            std::printf("%d %d %d %s", read.ok ? 1 : 0, m->siteCount, m->linkCount,
                        read.message.c_str());
            // _exit does not flush the C library's buffers, so without this the line would be
            // lost.
            std::fflush(stdout);
            ::_exit(0);
        });
        ASSERT_TRUE(r.cannotRun.empty()) << r.cannotRun;
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the very beginning, so this tests for a prefix;
        // the reason after the colon differs from path to path.
        EXPECT_EQ(r.out.rfind("0 0 0 The map file '" + path + "' can not be opened: ", 0), 0u)
            << r.out;
    }
}

TEST(CoreFaults, FullMapRoundTripsAndBuilds)
{
    CaseFolder f;
    const NetworkModel& full = theFullMap();
    const std::string text = mapFileText(full);
    // Keeps a distance between the largest possible map and the size bound: the full map must be
    // smaller than a sixteenth of it, so the bound can not refuse a real map.
    EXPECT_LT(text.size(), kMaxMapFileBytes / 16) << "the bound is far above any real map";
    saveMap(f.file("full.map"), full);
    auto back = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(f.file("full.map"), *back);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(back->siteCount, kMaxSites);
    EXPECT_EQ(back->linkCount, kMaxLinks);
    // Sites and links are numbered from 1 up to and including the maximum. ASSERT stops at the
    // first difference instead of reporting every one after it.
    for (int i = 1; i <= kMaxSites; ++i)
        ASSERT_EQ(back->sites[i], full.sites[i]) << "site " << i;
    for (int l = 1; l <= kMaxLinks; ++l)
        ASSERT_EQ(back->links[l], full.links[l]) << "link " << l;
    // Reading and writing again must give the same text, which also covers anything the
    // comparisons of sites and links do not look at.
    EXPECT_EQ(mapFileText(*back), text);

    // The model is full: one more site or link is refused when read.
    std::string over = text;
    over.replace(over.find("\r\n") + 2, std::string(" 100 ").size(), " 101 ");
    std::istringstream in(over);
    // Read into a model of its own, because back is still needed for the build below.
    auto refused = std::make_unique<NetworkModel>();
    EXPECT_FALSE(readMapStream(in, *refused, "over.map").ok);

    writeBytes(f.path / "INFO.TXT", "Welcome to $n ($c)\r\n");
    fs::create_directory(f.path / "out");
    BuildSettings settings;
    settings.inputFolder = f.path.string();
    settings.outputFolder = f.file("out");
    settings.jobs = 0;
    BuildHost host;
    // Builds from the map that was read back and not from the original, so the test covers reading
    // and building in one chain.
    const BuildSummary s = buildConfigurations(*back, settings, host);
    EXPECT_EQ(s.outcome, BuildOutcome::Complete) << s.message;
    EXPECT_EQ(s.filesWritten, kMaxSites * kSlotsPerSite);
}

}  // namespace
}  // namespace kestrel
