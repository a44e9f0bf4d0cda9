/*
 * Decides whether and how progress is shown, limits how often, and formats the text. Callers ask
 * due() and, when it agrees, call show(); clear() takes the line away before other output.
 * SwitchCountHost wraps this in a mutex, as worker threads share its counts and its line.
 */
#include "cli/progress.h"

#include <ostream>
#include <string_view>

#include <unistd.h>

#include "cli/cli.h"

namespace kestrel {

ProgressKind progressKind(bool stderrIsTerminal, const char* term, bool asked)
{
    // One line kept up to date needs a terminal that takes escape sequences; a dumb one gets
    // the lines a pipe gets when asked for.
    if (stderrIsTerminal && term && *term && std::string_view(term) != "dumb")
        return ProgressKind::Terminal;
    return stderrIsTerminal || asked ? ProgressKind::Lines : ProgressKind::Off;
}

ProgressKind stderrProgressKind(bool asked)
{
    return progressKind(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"), asked);
}

ProgressLine::ProgressLine(std::ostream& err, ProgressKind kind) : err_(err), kind_(kind) {}

// Answering true also starts the next interval, so a caller that then shows nothing loses that
// turn.
bool ProgressLine::due()
{
    if (kind_ == ProgressKind::Off)
        return false;
    const auto now = std::chrono::steady_clock::now();
    const auto every = kind_ == ProgressKind::Terminal ? std::chrono::milliseconds(100)
                                                      : std::chrono::milliseconds(1000);
    if (now - start_ < std::chrono::seconds(1) || now - lastShown_ < every)
        return false;
    lastShown_ = now;
    return true;
}

void ProgressLine::show(const std::string& text)
{
    if (kind_ == ProgressKind::Terminal) {
        // Returns to the first column and erases to the end of the line, so that a shorter text
        // leaves no remains of a longer one.
        err_ << "\r\x1b[K" << text;
        shown_ = true;
    } else {
        err_ << text << "\n";
    }
    err_.flush();
}

void ProgressLine::clear()
{
    if (shown_) {
        err_ << "\r\x1b[K";
        err_.flush();
        shown_ = false;
    }
}

long ProgressLine::seconds() const
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count());
}

// With 37, 800, 2, 6 and "x" this gives "switch 37 of 800 (x), 2 s, 6 jobs".
std::string switchCountText(int n, int total, long seconds, int jobs, const std::string& inside)
{
    return "switch " + std::to_string(n) + " of " + std::to_string(total) +
           (inside.empty() ? "" : " (" + inside + ")") + ", " + std::to_string(seconds) + " s, " +
           std::to_string(jobs) + (jobs == 1 ? " job" : " jobs");
}

// Being asked also refreshes the line, so the seconds can move on while no switch finishes.
bool SwitchCountHost::stopRequested()
{
    {
        std::lock_guard lock(mutex_);
        showLocked();
    }
    return cliInterrupted != 0;
}

void SwitchCountHost::switchesDone(int done, int total)
{
    std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    showLocked();
}

void SwitchCountHost::clear()
{
    std::lock_guard lock(mutex_);
    line_.clear();
}

void SwitchCountHost::showLocked()
{
    // The total stays 0 until switchesDone is first called. It is tested first so that due() uses
    // up no interval before there is a count to show.
    if (total_ > 0 && line_.due())
        line_.show(std::to_string(done_) + " of " + std::to_string(total_) + " switches done, " +
                   std::to_string(line_.seconds()) + " s, " + std::to_string(jobs_) +
                   (jobs_ == 1 ? " job" : " jobs"));
}

}  // namespace kestrel
