/*
 * Collects what the commands print, writes it to a file descriptor and turns failed writes into an
 * exit status. Characters and strings both arrive in xsputn, which appends them under the lock and
 * writes once a piece is full, or at once for an immediate stream. The first errno is kept and
 * later output is dropped, while the streams go on seeing success. The caller therefore has to
 * call finish() and pass both errors to closeoutStatus.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "cli/exitstatus.h"

namespace kestrel {

namespace {
constexpr std::size_t kPiece = 64 * 1024;
}

CheckedOutput::CheckedOutput(int fd, bool immediate) : fd_(fd), immediate_(immediate)
{
    // Reserved now, so that the message about running out of memory can still be written.
    pending_.reserve(kPiece * 2);
}

CheckedOutput::~CheckedOutput() { finish(); }

// The caller must hold mutex_, which is not recursive.
void CheckedOutput::writeOutLocked()
{
    std::size_t at = 0;
    while (at < pending_.size() && error_ == 0) {
        const ssize_t n = ::write(fd_, pending_.data() + at, pending_.size() - at);
        if (n < 0) {
            // A signal arrived before anything was written: `at` is unchanged and the same bytes
            // are tried again.
            if (errno == EINTR)
                continue;
            error_ = errno;
        } else {
            // A write may take only part of the data; the loop goes on from there.
            at += static_cast<std::size_t>(n);
        }
    }
    // After a failure the rest is dropped: nothing more can reach the reader.
    pending_.clear();
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize CheckedOutput::xsputn(const char* s, std::streamsize n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error_ != 0)
        return n;  // the failure is reported at the end, not by failing every stream
    pending_.append(s, static_cast<std::size_t>(n));
    if (immediate_ || pending_.size() >= kPiece)
        writeOutLocked();
    return n;
}

int CheckedOutput::sync()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writeOutLocked();
    return 0;
}

// Can be called again, as the destructor does: with nothing pending, it just returns the kept
// error.
int CheckedOutput::finish()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writeOutLocked();
    return error_;
}

int CheckedOutput::error() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool endsByBrokenPipe(int outError, int errError)
{
    return (outError == EPIPE || errError == EPIPE) && outError != ENOSPC && errError != ENOSPC &&
           (outError == 0 || outError == EPIPE) && (errError == 0 || errError == EPIPE);
}

int closeoutStatus(int status, int outError, int errError, std::string& message)
{
    message.clear();
    if (outError == 0 && errError == 0)
        return status;
    if (!endsByBrokenPipe(outError, errError)) {
        const int e = outError != 0 ? outError : errError;
        message = std::string(outError != 0 ? "error writing standard output: "
                                            : "error writing standard error: ") +
                  std::strerror(e);
    }
    // Statuses 0 and 3 become 1; others, such as 2 or 130, already tell of a failure and stay.
    return status == kExitOk || status == kExitSkipped ? kExitFailed : status;
}

}  // namespace kestrel
