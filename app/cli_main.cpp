#include <csignal>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli.h"
#include "cli/output.h"

int main(int argc, char** argv)
{
    kestrel::installInterruptHandler();
    // A reader that goes away shows as a failed write, so that the work unwinds and removes its
    // temporary files; the program then ends as SIGPIPE ends it.
    std::signal(SIGPIPE, SIG_IGN);
    kestrel::CheckedOutput outBuffer(STDOUT_FILENO, false);
    kestrel::CheckedOutput errBuffer(STDERR_FILENO, true);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    int status = kestrel::kExitFailed;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        status = kestrel::runCli(args, out, err);
    } catch (const std::bad_alloc&) {
        // Unwound: every temporary file was removed on the way out.
        err << "kestrel-netman-cli: not enough memory\n";
        status = kestrel::kExitNoMemory;
    }
    const int outError = outBuffer.finish();
    const int errError = errBuffer.finish();
    std::string message;
    status = kestrel::closeoutStatus(status, outError, errError, message);
    if (!message.empty() && errError == 0) {
        err << "kestrel-netman-cli: " << message << "\n";
        errBuffer.finish();
    }
    if (kestrel::endsByBrokenPipe(outError, errError)) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    return status;
}
