#include "model/fileio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempInfix = ".saving-";
constexpr std::size_t kTempSuffixLength = 6;  // what mkstemp fills in
constexpr std::size_t kBufferBytes = 64 * 1024;

// The temporary files this process has open, in fixed storage a signal handler may read:
// state 0 free, 1 being filled in, 2 live.
constexpr int kLiveSlots = 128;
std::array<std::atomic<int>, kLiveSlots> liveState{};
char livePath[kLiveSlots][PATH_MAX];

int registerLive(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int k = 0; k < kLiveSlots; ++k) {
        int expected = 0;
        if (liveState[k].compare_exchange_strong(expected, 1)) {
            std::memcpy(livePath[k], path.c_str(), path.size() + 1);
            liveState[k].store(2);
            return k;
        }
    }
    return -1;  // more files open at once than the table holds: only the handler misses them
}

void unregisterLive(int slot)
{
    if (slot >= 0)
        liveState[slot].store(0);
}

mode_t newFileMode()
{
    // The umask can only be read by setting it; done once, before any worker writes files.
    static mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool within(const fs::path& inner, const fs::path& folder)
{
    auto f = folder.begin();
    auto i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty())
            continue;  // a trailing separator
        if (i == inner.end() || *i != *f)
            return false;
    }
    return true;
}

// Removes our temporary files of `target` in `folder` that nobody holds (every writer keeps a
// lock on its temporary file until it is renamed).
void removeStaleTemporaries(const std::string& folder, const std::string& target)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryNameOf(e->d_name, target))
            continue;
        const std::string path = (fs::path(folder) / e->d_name).string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

bool isTemporaryNameOf(std::string_view name, std::string_view target)
{
    const std::size_t stem = 1 + target.size() + kTempInfix.size();
    return name.size() == stem + kTempSuffixLength && name[0] == '.' &&
           name.substr(1, target.size()) == target &&
           name.substr(1 + target.size(), kTempInfix.size()) == kTempInfix;
}

void removeLiveTemporaryFiles() noexcept
{
    for (int k = 0; k < kLiveSlots; ++k)
        if (liveState[k].load() == 2)
            ::unlink(livePath[k]);
}

bool AtomicFile::fail(FileFault fault, int error)
{
    if (fault_ == FileFault::None) {
        fault_ = fault;
        error_ = error;
    }
    discard();
    return false;
}

std::string AtomicFile::problem() const
{
    switch (fault_) {
    case FileFault::None:
        return {};
    case FileFault::NotRegular:
        return kNotRegularFileText;
    case FileFault::OutsideFolder:
        return "it is a symbolic link that leads outside the folder";
    case FileFault::TooLarge:
        return tooLargeProblem(options_.byteLimit);
    default:
        return error_ == 0 ? "write error" : std::strerror(error_);
    }
}

std::string tooLargeProblem(std::size_t byteLimit)
{
    return "it would be larger than " + std::to_string(byteLimit >> 20) + " MiB";
}

bool AtomicFile::create(const std::string& target, bool knownAbsent)
{
    discard();
    fault_ = FileFault::None;
    error_ = 0;
    written_ = 0;
    replacing_ = false;
    buffer_.clear();

    // A file reached through a symbolic link is replaced where it lies: renaming over the link
    // itself would leave the real file unchanged and the link turned into a copy.
    fs::path destination(target);
    struct stat st {};
    bool found = !knownAbsent && ::lstat(target.c_str(), &st) == 0;
    if (found && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        // Followed by hand: a link to a name that does not exist yet still leads somewhere.
        fs::path at = destination;
        for (int hops = 0; hops < 40 && fs::is_symlink(at, ec); ++hops) {
            const fs::path next = fs::read_symlink(at, ec);
            if (ec)
                break;
            at = next.is_absolute() ? next : at.parent_path() / next;
        }
        const fs::path real = fs::weakly_canonical(at, ec);
        if (ec)
            return fail(FileFault::WriteFailed, ec.value());
        if (!options_.confineTo.empty()) {
            const fs::path folder = fs::weakly_canonical(options_.confineTo, ec);
            if (ec || !within(real.parent_path(), folder))
                return fail(FileFault::OutsideFolder, 0);
        }
        destination = real;
        found = ::stat(real.c_str(), &st) == 0;
    }
    dest_ = destination.string();
    folder_ = destination.has_parent_path() ? destination.parent_path().string() : ".";

    // One look at the name: in a busy folder each look for a name that is not there waits
    // for the folder's other creates and renames.
    mode_t mode = newFileMode();
    replacing_ = found;
    if (found) {
        if (S_ISDIR(st.st_mode))
            return fail(FileFault::Folder, EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(FileFault::NotRegular, 0);
        // A write-protected file is refused as writing into it would be: the rename would
        // replace it all the same.
        if (::access(dest_.c_str(), W_OK) != 0 && errno == EACCES)
            return fail(FileFault::WriteProtected, EACCES);
        mode = st.st_mode & 07777;
    }

    const std::string base = destination.filename().string();
    if (options_.removeStale)
        removeStaleTemporaries(folder_, base);
    // The temporary name must stay a legal name even when the target's own is near the limit.
    template_ = (fs::path(folder_) / ("." + base.substr(0, 200) + std::string(kTempInfix) +
                                      "XXXXXX"))
                    .string();
    mode_ = mode;
    if (!options_.createLate)
        return openTemporary();
    // What keeps a file from being made there at all is still told here.
    if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail(FileFault::CannotCreate, errno);
    late_ = true;
    return true;
}

bool AtomicFile::openTemporary()
{
    late_ = false;
    std::string name = template_;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return fail(FileFault::CannotCreate, errno);
    temp_ = std::move(name);
    slot_ = registerLive(temp_);
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    (void)::fchmod(fd_, mode_);
    return true;
}

bool AtomicFile::flushBuffer()
{
    if (late_ && !openTemporary())
        return false;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(FileFault::WriteFailed, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool AtomicFile::write(std::string_view bytes)
{
    if ((fd_ < 0 && !late_) || fault_ != FileFault::None)
        return false;
    if (options_.byteLimit != 0 && bytes.size() > options_.byteLimit - written_)
        return fail(FileFault::TooLarge, 0);
    written_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBufferBytes) {
        if (!flushBuffer())
            return false;
        if (bytes.size() > kBufferBytes) {
            buffer_ = bytes;
            return flushBuffer();
        }
    }
    buffer_.append(bytes);
    return true;
}

bool AtomicFile::close()
{
    if (fd_ < 0 && !late_)
        return fault_ == FileFault::None && !temp_.empty();
    if (!flushBuffer())
        return false;
    if (options_.syncData && ::fsync(fd_) != 0)
        return fail(FileFault::WriteFailed, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(FileFault::WriteFailed, errno);
    return true;
}

bool AtomicFile::commit()
{
    if (fault_ != FileFault::None || (temp_.empty() && !late_))
        return false;
    // The file stays open (and locked) until it has its name, so no cleaner takes it.
    if (fd_ >= 0 || late_) {
        if (!flushBuffer())
            return false;
        if (options_.syncData && ::fsync(fd_) != 0)
            return fail(FileFault::WriteFailed, errno);
    }
    if (::rename(temp_.c_str(), dest_.c_str()) != 0)
        return fail(FileFault::WriteFailed, errno);
    unregisterLive(slot_);
    slot_ = -1;
    temp_.clear();
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return fail(FileFault::WriteFailed, errno);
    }
    // The new name is on disk only once the folder is: without this a power cut soon after
    // could bring back the old file, or no file at all.
    if (options_.syncFolder)
        (void)syncFolder(folder_);
    return true;
}

void AtomicFile::discard()
{
    late_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    unregisterLive(slot_);
    slot_ = -1;
    buffer_.clear();
}

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

std::int64_t modifiedNsOf(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileStamp stampOf(const struct stat& st, std::string_view bytes)
{
    FileStamp s;
    s.known = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = modifiedNsOf(st);
    s.hash = bytesHash(bytes);
    return s;
}

}  // namespace

std::uint64_t bytesHash(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

DiskChange compareWithDisk(const std::string& path, const FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return DiskChange::Gone;
    if (!stamp.known)
        return DiskChange::Same;
    if (static_cast<std::uint64_t>(st.st_size) != stamp.size)
        return DiskChange::Changed;
    // Same size: the bytes are compared every time, whatever the time says. A rewrite within
    // the clock's step, or one that put the time back (a copy keeping times, an unpacked
    // archive), keeps both, and a touch moves the time alone. Maps are at most 16 MiB (the
    // reader's bound), so this costs one read of the file per Save.
    const FileReadResult now = readRegularFile(path, static_cast<std::size_t>(stamp.size));
    if (!now.ok)
        return now.opened ? DiskChange::Changed : DiskChange::Gone;
    return now.bytes.size() == stamp.size && bytesHash(now.bytes) == stamp.hash
               ? DiskChange::Same
               : DiskChange::Changed;
}

WriteResult writeFileAtomically(const std::string& path, const std::string& bytes)
{
    AtomicFileOptions options;
    options.removeStale = true;
    AtomicFile file(options);
    WriteResult r;
    r.ok = file.create(path) && file.write(bytes) && file.commit();
    if (!r.ok) {
        std::string why = file.problem();
        if (file.fault() == FileFault::CannotCreate)
            why = "no new file can be made in its folder (" + why + ")";
        r.message = "The file '" + path + "' could not be saved: " + why +
                    ". The file on disk has not been changed.";
    } else if (struct stat st {}; ::stat(file.destination().c_str(), &st) == 0) {
        r.stamp = stampOf(st, bytes);
    }
    return r;
}

FileReadResult readRegularFile(const std::string& path, std::size_t limit)
{
    FileReadResult r;
    auto fail = [&](int err) {
        r.missing = !r.opened && (err == ENOENT || err == ENOTDIR);
        r.problem = std::strerror(err);
        r.bytes.clear();
        return r;
    };
    // Opened without blocking, as opening a pipe for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        r.problem = S_ISDIR(st.st_mode) ? "it is a folder, not a file" : kNotRegularFileText;
        return r;
    }
    r.opened = true;
    char buf[65536];
    while (r.bytes.size() <= limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - r.bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    r.ok = true;
    if (r.bytes.size() <= limit)
        r.stamp = stampOf(st, r.bytes);
    return r;
}

}  // namespace kestrel
