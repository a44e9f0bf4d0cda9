#pragma once
// Standard output and standard error as the commands write them: every write is checked, and
// the first failure is kept so that the program can end with a message and a failed status
// (a report on a full disk must not "succeed" empty).
//
// The buffer is locked: the build's host writes messages from whichever worker thread finishes
// a switch.

#include <mutex>
#include <streambuf>
#include <string>

namespace kestrel {

class CheckedOutput : public std::streambuf {
public:
    // immediate: every write goes out at once (standard error: messages and progress appear
    // as they arise); otherwise output is collected and written in large pieces.
    CheckedOutput(int fd, bool immediate);
    ~CheckedOutput() override;
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Writes what is collected. Returns the errno of the first failed write, 0 when none failed.
    int finish();
    int error() const;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void writeOutLocked();

    int fd_;
    bool immediate_;
    std::string pending_;
    int error_ = 0;
    mutable std::mutex mutex_;
};

// How the program ends once the command returned `status`, given the errno of the first failed
// write to standard output and to standard error (0: none). A failed write makes a status of
// success or "switches skipped" a failure; the message goes to standard error when it can.
// A broken pipe is no failure to report: the reader left, as `head` does; the caller then ends
// as SIGPIPE would have ended it (see endsByBrokenPipe).
int closeoutStatus(int status, int outError, int errError, std::string& message);
bool endsByBrokenPipe(int outError, int errError);

}  // namespace kestrel
