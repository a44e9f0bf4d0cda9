#pragma once
// The command-line tests' way of running a program in a child process: its output in files,
// its environment added to, killed (and failed) when it takes too long.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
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
    // The child's environment is made before the fork: between the fork and the exec the child
    // must not allocate, as another thread of the test may have held the allocator's lock at
    // the moment of the fork, and the child would wait for it for ever.
    std::vector<std::pair<std::string, std::string>> set{{"QT_QPA_PLATFORM", "offscreen"}};
    set.insert(set.end(), env.begin(), env.end());
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : set)
            replaced |= entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                        entry[name.size()] == '=';
        if (!replaced)
            entries.emplace_back(entry);
    }
    for (std::size_t i = 0; i < set.size(); ++i) {
        bool later = false;  // the last setting of a name wins
        for (std::size_t j = i + 1; j < set.size(); ++j)
            later |= set[j].first == set[i].first;
        if (!later)
            entries.push_back(set[i].first + "=" + set[i].second);
    }
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        const rlimit limit{addressSpace, addressSpace};
        if (addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(126);
        ::execve(exe.c_str(), argv.data(), envp.data());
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
