#pragma once
// The command-line tests' way of running a program in a child process: its output in files,
// its environment added to, killed (and failed) when it takes too long.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/argvector.h"
#include "support/scratchdir.h"

namespace kestrel::testing {

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

// Starts a program with its standard output and error going to the files named, and with its
// address space limited to `addressSpace` bytes when that is not 0 (as `ulimit -v` does).
inline pid_t startProgram(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& outPath, const std::string& errPath,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          rlim_t addressSpace = 0)
{
    const ArgVector argv(exe, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const rlimit limit{addressSpace, addressSpace};
        if (addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(126);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a program with its output in files; a run that takes more than `timeout` is killed.
inline ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             std::chrono::seconds timeout = std::chrono::seconds(60),
                             rlim_t addressSpace = 0)
{
    testing::ScratchDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    const pid_t pid = startProgram(exe, args, outPath, errPath, env, addressSpace);
    ProgramRun r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << exe << " hung";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testing::readBytes(outPath);
    r.err = testing::readBytes(errPath);
    return r;
}

}  // namespace kestrel::testing
