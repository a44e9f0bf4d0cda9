/*
 * Reads the command line of the picture export and runs the export from the parent's side of a
 * fork. Parsing yields a command whose problem text, when set, makes the run end with the usage
 * text before anything is forked. Otherwise a child paints the map and sends tagged bytes through
 * a pipe, while this process copies them into the target file and commits it only after the last
 * byte. Where no complete picture arrives, the child's wait status is turned into the exit status
 * and a message.
 */
#include "ui/commandline.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <ostream>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/exitstatus.h"
#include "model/codepage.h"
#include "model/fileio.h"
#include "ui/commandlinepainter.h"
#include "ui/mappicture.h"
#include "ui/text1252.h"

namespace kestrel {

const char* const kDesktopHelp =
    "Usage: kestrel-netman [--no-about] [MAP]\n"
    "       kestrel-netman --export FILE MAP [--scale N]\n"
    "\n"
    "The KESTREL Network Manager: draw a packet-radio switching network on a\n"
    "map and build the configuration file of every switch.\n"
    "\n"
    "  --no-about      do not show the about box at start\n"
    "  MAP             open this map file\n"
    "  --export FILE   write the picture of the whole map to FILE and exit, without a\n"
    "                  window or display; FILE ends in .png, .svg or .pdf\n"
    "  --scale N       PNG pixels per pixel of the map window, 1 to 4 (default 1)\n"
    "  --version       show the version\n"
    "\n"
    "Exit status of --export: 0 written, 1 the picture could not be written, 2 usage\n"
    "error or a map that cannot be read, 4 not enough memory.\n";

bool terminatingForAShortage()
{
    // The pointer is null when terminate was called with no exception in flight, which counts as
    // no shortage. Rethrowing is how the type of an exception held this way is found; the
    // catch-all keeps any other type from leaving the handler.
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (...) {
        }
    }
    return false;
}

ExportCommand parseExportCommand(const std::vector<std::string>& args)
{
    ExportCommand c;
    // Looked for before the real parsing, so a command line without an export returns with no
    // problem set, whatever else it holds.
    for (const std::string& a : args)
        c.wanted = c.wanted || a == "--export" || a.rfind("--export=", 0) == 0;
    if (!c.wanted)
        return c;
    static const OptionSpec options[] = {
        {.name = "--export", .values = 1, .usage = "--export FILE", .label = "--export FILE"},
        {.name = "--scale", .values = 1, .usage = "--scale N", .label = "--scale N"},
    };
    const ParsedArgs p = parseArgs(args, 0, options);
    if (!p.problem.empty()) {
        c.problem = p.problem;
        return c;
    }
    if (p.positional.size() != 1) {
        c.problem = "--export takes one map file";
        return c;
    }
    c.picture = p.options.at("--export");
    c.map = p.positional[0];
    // Checked here so that a name with an unknown ending is a usage error, found before a process
    // is started or the map is read.
    if (!pictureFormatOf(fileNameFromBytes(c.picture))) {
        c.problem = "the picture's name '" + c.picture + "' must end in .png, .svg or .pdf";
        return c;
    }
    if (const auto s = p.options.find("--scale"); s != p.options.end()) {
        const auto n = plainInteger(s->second, kMinPictureScale, kMaxPictureScale);
        if (!n) {
            c.problem = "--scale must be a whole number from 1 to 4, not '" + s->second + "'";
            return c;
        }
        c.scale = static_cast<int>(*n);
    }
    return c;
}

namespace {

// Reads up to `n` bytes, fewer only where the pipe ends.
std::size_t readFully(int fd, char* to, std::size_t n)
{
    // An end of the pipe and a read error both give a short count, so callers compare the result
    // with what they asked for.
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// The painter's process: killed and reaped unless it has ended by itself.
class Painter {
public:
    // Takes over both the process and the read end of the pipe; end() closes the one and reaps the
    // other.
    Painter(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter()
    {
        // After end() the pid is -1 and nothing is killed: a reaped pid may already belong to
        // another process. Killing first also keeps the unlimited wait below from lasting as long
        // as the painting.
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        end();
    }
    int pipe() const { return pipe_; }
    // Waits for it to end, `seconds` at most when given (then it is ended); its wait status.
    int end(int seconds = -1)
    {
        if (pipe_ >= 0) {
            // Its end of the pipe closes as the process ends.
            pollfd p{.fd = pipe_, .events = POLLIN, .revents = 0};
            // What is still in the pipe is read and thrown away, as a painter blocked on a full
            // pipe could never end.
            char rest[256];
            for (;;) {
                const int ready = ::poll(&p, 1, seconds < 0 ? -1 : seconds * 1000);
                if (ready < 0 && errno == EINTR)
                    continue;
                // Zero is the time limit reached, a negative value a failed poll. Either way the
                // process is killed, so the waitpid below cannot wait on a painter that goes on
                // running.
                if (ready <= 0) {
                    ::kill(pid_, SIGKILL);
                    break;
                }
                const ssize_t n = ::read(pipe_, rest, sizeof rest);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
            }
            ::close(pipe_);
            pipe_ = -1;
        }
        while (pid_ > 0 && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        // Marks the process as reaped, so a later call, the destructor's included, skips the wait
        // and returns the stored status.
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_;
    int pipe_;
    int status_ = 0;
};

bool underMemoryLimit()
{
    // Only the soft limits count, as they are the ones enforced. A limit that cannot be read is
    // taken as none.
    rlimit as{}, data{};
    return (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) ||
           (::getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
}

// The signals a process gets from memory it was refused but used all the same (a null pointer
// a library did not check) or from a library that gives up on a failed allocation.
bool shortageSignal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGABRT || sig == SIGILL || sig == SIGTRAP;
}

constexpr const char* kNoMemory = "kestrel-netman: not enough memory";

// The export's status when the painter ended without handing a picture over.
int painterEnded(int status, std::ostream& err)
{
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == kExitNoMemory)
            err << kNoMemory << "\n";
        else if (code == kExitOk) {
            // This function is reached only without a complete picture, so a painter's 0 becomes a
            // failure; a script must not see success with no file written.
            err << "kestrel-netman: the painter ended without a picture\n";
            return kExitFailed;
        }
        // Any other status: the painter has told why.
        return code;
    }
    const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The signal alone proves nothing, as an ordinary crash looks the same. SIGSEGV with an
    // address space limit set gives the no-memory status; the same signal without a limit is
    // reported as a plain failure below.
    if (shortageSignal(sig) && underMemoryLimit()) {
        err << kNoMemory << ": the painter ended by signal " << sig << " (" << ::strsignal(sig)
            << ") under a memory limit\n";
        return kExitNoMemory;
    }
    err << "kestrel-netman: the painter ended by signal " << sig << " (" << ::strsignal(sig)
        << "); nothing was written\n";
    return kExitFailed;
}

// Neither the pipe nor the process for the painter.
int cannotStartPainter(int error, std::ostream& err)
{
    // fork gives EAGAIN when a limit on processes or threads is reached, which is reported as a
    // shortage too.
    if (error == ENOMEM || error == EAGAIN) {
        err << kNoMemory << "\n";
        return kExitNoMemory;
    }
    err << "kestrel-netman: the painter could not be started: " << std::strerror(error) << "\n";
    return kExitFailed;
}

// Takes the picture from the painter and writes it.
int receivePicture(const ExportCommand& command, Painter& painter, std::ostream& out,
                   std::ostream& err)
{
    // Stays 0 if the pipe ends before the first byte; both branches are then passed over and the
    // painter's exit status decides.
    char kind = 0;
    if (readFully(painter.pipe(), &kind, 1) == 1 && kind == kShortage) {
        // The outcome is decided: whatever the painter does now, it has no picture to give.
        err << kNoMemory << "\n";
        // The painter may still be running here; the caller's Painter object kills and reaps it on
        // the way out.
        return kExitNoMemory;
    }
    std::uint64_t size = 0;
    if (kind == kPicture &&
        readFully(painter.pipe(), reinterpret_cast<char*>(&size), sizeof size) == sizeof size) {
        const auto refused = [&](const AtomicFile& file) {
            err << terminalPath(pictureFileRefused(fileNameFromBytes(command.picture), file)
                                    .toLocal8Bit()
                                    .toStdString())
                << "\n";
            return kExitFailed;
        };
        AtomicFile file(pictureFileOptions(command.picture, command.map));
        if (!file.create(command.picture))
            return refused(file);
        char buffer[1 << 16];
        std::uint64_t got = 0;
        while (got < size) {
            // Asks for no more than is left of the announced size: 150000 bytes arrive as 65536,
            // 65536 and 18928.
            const std::size_t n = readFully(painter.pipe(), buffer,
                                            std::min<std::uint64_t>(size - got, sizeof buffer));
            // Two different failures leave the loop here, a pipe that ended early and a file that
            // could not be written. The file's fault tells them apart below.
            if (n == 0 || !file.write(std::string_view(buffer, n)))
                break;
            got += n;
        }
        if (got == size) {
            if (!file.commit())
                return refused(file);
            out << "wrote " << terminalPath(command.picture) << "\n";
            // All the painter does now is to end.
            painter.end(10);
            // The status of the painter is ignored, since the file is already committed and a
            // crash while shutting down changes nothing about it.
            return kExitOk;
        }
        // Asked before the painter's status: after a failed write the painter may be perfectly
        // well, and the file's fault is the reason to report.
        if (file.fault() != FileFault::None)
            return refused(file);
    }
    return painterEnded(painter.end(), err);
}

}  // namespace

int runExportCommand(const ExportCommand& command, char* program, std::ostream& out,
                     std::ostream& err)
{
    if (!command.problem.empty()) {
        err << "kestrel-netman: " << terminalPath(command.problem) << "\n\n" << kDesktopHelp;
        return kExitUsage;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return cannotStartPainter(errno, err);
    // Text still buffered at the fork would exist in both processes and could be printed twice, as
    // the child ends through std::exit, which flushes its streams.
    out.flush();
    err.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, because the close calls may change errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return cannotStartPainter(error, err);
    }
    // The painter runs outside every handler of this process: a shortage there must not
    // unwind the toolkit's half-made objects.
    if (pid == 0) {
        ::close(fds[0]);
        // Does not return, so the child never reaches the parent's code below.
        paintForParent(command, program, fds[1]);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now. Were it still open, reads would never
    // see the end of the pipe after the painter died, and the export would hang.
    Painter painter(pid, fds[0]);
    try {
        return receivePicture(command, painter, out, err);
    } catch (const std::bad_alloc&) {
        // The painter object lives outside the try block, so it is still there to kill and reap
        // the child when this returns.
        err << kNoMemory << "\n";
        return kExitNoMemory;
    }
}

}  // namespace kestrel
