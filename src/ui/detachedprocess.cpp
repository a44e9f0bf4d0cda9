#include "ui/detachedprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel {

namespace {

bool executableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path as execvp would find it. Looked up before forking: after a fork in a
// threaded program only the simplest calls are safe, and a search allocates.
std::string programPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* env = std::getenv("PATH");
    const std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = std::min(path.find(':', from), path.size());
        std::string dir(path.substr(from, end - from));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (executableFile(candidate))
            return candidate;
        if (end == path.size())
            return {};
        from = end + 1;
    }
}

}  // namespace

DetachedStart startDetached(const std::vector<std::string>& args)
{
    DetachedStart r;
    if (args.empty() || args[0].empty()) {
        r.problem = "no program was named";
        return r;
    }
    const std::string program = programPath(args[0]);
    if (program.empty()) {
        r.problem = "'" + args[0] + "' was not found";
        return r;
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        r.problem = std::strerror(errno);
        return r;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        r.problem = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return r;
    }
    if (child == 0) {
        // Twice forked: the middle process ends at once and is reaped below, so the program
        // is handed to the system and never becomes a zombie of ours.
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int e = errno;
                (void)!::write(report[1], &e, sizeof e);
            }
            ::_exit(0);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        r.problem = "'" + program + "' could not be started: " + std::strerror(error);
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace kestrel
