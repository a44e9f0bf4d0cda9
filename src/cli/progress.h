#pragma once
// Progress on standard error for the long commands: one line kept up to date on a terminal,
// a line a second elsewhere when asked, nothing in a command's first second.

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

#include "compile/routes.h"

namespace kestrel {

// How a long command shows progress on standard error.
enum class ProgressKind {
    Off,       // not at all
    Lines,     // a line a second
    Terminal,  // one line kept up to date with escape sequences
};
// Escape sequences only on a terminal whose TERM is set and not "dumb"; a dumb terminal gets
// lines, as a pipe does with --progress (`asked`).
ProgressKind progressKind(bool stderrIsTerminal, const char* term, bool asked);
// The kind for this process's standard error.
ProgressKind stderrProgressKind(bool asked);

class ProgressLine {
public:
    ProgressLine(std::ostream& err, ProgressKind kind);
    // Time to show the line again: the command has run a second, and the last line is old
    // enough (a tenth of a second on a terminal, a second otherwise). False when off.
    bool due();
    // Shows `text` (after due()).
    void show(const std::string& text);
    // Takes a line kept up to date off the terminal, before other output.
    void clear();
    long seconds() const;

private:
    std::ostream& err_;
    ProgressKind kind_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown_{};
};

// "switch 37 of 800, 2 s, 6 jobs": the part of a progress line that counts switches.
std::string switchCountText(int n, int total, long seconds, int jobs, const std::string& inside = {});

// The host of the commands that work through the build's switches on several threads (check,
// verify): Ctrl+C stops them, and the switches done are counted on the progress line ("37 of
// 800 switches done, 2 s, 6 jobs"). Safe to call from any thread.
class SwitchCountHost : public RouteHost {
public:
    SwitchCountHost(std::ostream& err, ProgressKind kind, int jobs) : line_(err, kind), jobs_(jobs) {}
    ~SwitchCountHost() override { clear(); }
    bool stopRequested() override;
    void switchesDone(int done, int total) override;
    // Before the command's own output.
    void clear();

private:
    void showLocked();
    std::mutex mutex_;
    ProgressLine line_;
    int jobs_;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace kestrel
