#include "cli/cli.h"

#include <cerrno>
#include <ostream>

#include <signal.h>

#include "cli/args.h"
#include "cli/commandtable.h"
#include "model/fileio.h"
#include "version.h"

namespace kestrel {

std::atomic<int> cliInterrupted{0};

namespace {

// The first Ctrl+C (or SIGTERM, SIGHUP) asks the work to stop; it ends cleanly with exit 130. A
// second one ends the program at once, should the work not come to a stop, after removing the
// temporary files it had open (a .CNF or a map being replaced), so none is left behind.
extern "C" void onInterrupt(int sig)
{
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    if (cliInterrupted != 0) {
        removeLiveTemporaryFiles();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    cliInterrupted = 1;
    errno = savedErrno;
}

}  // namespace

// Affects the whole process and is needed once, before the work starts. The flags stay zero, so
// SA_RESTART is off and a blocking system call can return early with EINTR instead of carrying on
// after the signal.
void installInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // All three signals are blocked while the handler runs, so a SIGTERM arriving during a SIGINT
    // waits its turn and cannot slip between the test of the flag and its setting.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return usage(err, "no command given", nullptr);
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h") {
        out << toolHelp();
        return kExitOk;
    }
    if (cmd == "--version") {
        out << kProgramName << " " << kVersion << "\n";
        return kExitOk;
    }
    const CommandSpec* c = findCommand(cmd);
    if (!c)
        return usage(err, "unknown command '" + cmd + "'", nullptr);
    Invocation call{*c, parseArgs(args, 1, c->options)};
    // Help wins over any other problem on the line, as it does for the usual tools.
    if (call.args.help) {
        out << commandHelp(*c);
        return kExitOk;
    }
    if (!call.args.problem.empty())
        return usage(err, call.args.problem, call);
    return c->run(call, out, err);
}

}  // namespace kestrel
