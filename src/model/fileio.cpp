#include "model/fileio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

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

}  // namespace

OpenFolder::~OpenFolder()
{
    if (fd >= 0)
        ::close(fd);
}

std::shared_ptr<const OpenFolder> openFolder(const std::string& path)
{
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto folder = std::make_shared<OpenFolder>();
    folder->fd = fd;
    folder->path = path;
    return folder;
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
    case FileFault::Folder:
        return "it is a folder, not a file";
    case FileFault::IsTheSource:
        return "it is the map file itself";
    default:
        return error_ == 0 ? "write error" : std::strerror(error_);
    }
}

std::string tooLargeProblem(std::size_t byteLimit)
{
    return "it would be larger than " + std::to_string(byteLimit >> 20) + " MiB";
}

namespace {

// The text of the link `name` in `folder`; nothing when it cannot be read.
std::optional<std::string> readLinkAt(int folder, const std::string& name)
{
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void splitInto(std::deque<std::string>& parts, const std::string& path)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        pieces.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    parts.insert(parts.begin(), pieces.begin(), pieces.end());
}

constexpr int kMaxLinkHops = 40;

}  // namespace

// Follows the target name from the confining folder one name at a time (see confineTo). The
// folders passed are held open; ".." takes the one held before, never the path's parent.
bool AtomicFile::findConfined(const std::string& target, bool knownAbsent, struct stat& st,
                              bool& found)
{
    root_ = options_.confineFolder ? options_.confineFolder : openFolder(options_.confineTo);
    if (!root_)
        return fail(FileFault::CannotCreate, errno);
    std::error_code ec;
    const fs::path rootPath = fs::canonical(root_->path.empty() ? "." : root_->path, ec);

    std::string name = fs::path(target).filename().string();
    struct Level {
        std::shared_ptr<const OpenFolder> folder;
        std::string shown;  // its path below the root, for messages
    };
    std::vector<Level> levels{{root_, {}}};
    std::deque<std::string> parts{name};
    int hops = 0;
    found = false;
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (part.empty() || part == ".") {
            if (last)
                return fail(FileFault::Folder, EISDIR);
            continue;
        }
        if (part == "..") {
            if (levels.size() == 1)
                return fail(FileFault::OutsideFolder, 0);
            levels.pop_back();
            if (last)
                return fail(FileFault::Folder, EISDIR);
            continue;
        }
        const int at = levels.back().folder->fd;
        struct stat here {};
        const bool exists = !(last && knownAbsent && hops == 0) &&
                            ::fstatat(at, part.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(here.st_mode)) {
            if (++hops > kMaxLinkHops)
                return fail(FileFault::WriteFailed, ELOOP);
            const std::optional<std::string> text = readLinkAt(at, part);
            if (!text)
                return fail(FileFault::WriteFailed, errno);
            followed_ = true;
            std::string rest = *text;
            if (!rest.empty() && rest[0] == '/') {
                // Absolute: only a path into the folder, taken from the folder held open.
                const fs::path linked = fs::path(rest).lexically_normal();
                if (ec || !within(linked, rootPath))
                    return fail(FileFault::OutsideFolder, 0);
                rest = linked.lexically_relative(rootPath).string();
                levels.resize(1);
            }
            splitInto(parts, rest);
            continue;
        }
        if (last) {
            name = part;
            found = exists;
            if (exists)
                st = here;
            break;
        }
        if (!exists)
            return fail(FileFault::CannotCreate, errno == 0 ? ENOENT : errno);
        if (!S_ISDIR(here.st_mode))
            return fail(FileFault::CannotCreate, ENOTDIR);
        const int fd = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(FileFault::CannotCreate, errno);
        auto folder = std::make_shared<OpenFolder>();
        folder->fd = fd;
        const std::string shown = levels.back().shown.empty()
                                      ? part
                                      : levels.back().shown + "/" + part;
        folder->path = (fs::path(root_->path) / shown).string();
        levels.push_back({std::move(folder), shown});
    }
    dir_ = levels.back().folder;
    destName_ = name;
    folder_ = dir_->path;
    dest_ = folder_.empty() ? name : (fs::path(folder_) / name).string();
    return true;
}

bool AtomicFile::findAnywhere(const std::string& target, bool knownAbsent, struct stat& st,
                              bool& found)
{
    // A file reached through a symbolic link is replaced where it lies: renaming over the link
    // itself would leave the real file unchanged and the link turned into a copy.
    fs::path destination(target);
    found = !knownAbsent && ::lstat(target.c_str(), &st) == 0;
    if (found && S_ISLNK(st.st_mode)) {
        followed_ = true;
        std::error_code ec;
        // Followed by hand: a link to a name that does not exist yet still leads somewhere.
        fs::path at = destination;
        for (int hops = 0; hops < kMaxLinkHops && fs::is_symlink(at, ec); ++hops) {
            const fs::path next = fs::read_symlink(at, ec);
            if (ec)
                break;
            at = next.is_absolute() ? next : at.parent_path() / next;
        }
        const fs::path real = fs::weakly_canonical(at, ec);
        if (ec)
            return fail(FileFault::WriteFailed, ec.value());
        destination = real;
        found = ::stat(real.c_str(), &st) == 0;
    }
    dest_ = destination.string();
    destName_ = destination.filename().string();
    folder_ = destination.has_parent_path() ? destination.parent_path().string() : ".";
    dir_ = openFolder(folder_);
    if (!dir_)
        return fail(FileFault::CannotCreate, errno);
    return true;
}

bool AtomicFile::create(const std::string& target, bool knownAbsent)
{
    discard();
    fault_ = FileFault::None;
    error_ = 0;
    written_ = 0;
    replacing_ = false;
    followed_ = false;
    buffer_.clear();
    dir_.reset();
    root_.reset();

    // One look at the name: in a busy folder each look for a name that is not there waits
    // for the folder's other creates and renames.
    struct stat st {};
    bool found = false;
    if (!(options_.confineTo.empty() && !options_.confineFolder
              ? findAnywhere(target, knownAbsent, st, found)
              : findConfined(target, knownAbsent, st, found)))
        return false;

    mode_t mode = newFileMode();
    replacing_ = found;
    if (found) {
        if (S_ISDIR(st.st_mode))
            return fail(FileFault::Folder, EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(FileFault::NotRegular, 0);
        // A write-protected file is refused as writing into it would be: the rename would
        // replace it all the same.
        if (::faccessat(dir_->fd, destName_.c_str(), W_OK, 0) != 0 && errno == EACCES)
            return fail(FileFault::WriteProtected, EACCES);
        mode = st.st_mode & 07777;
        struct stat source {};
        if (!options_.notOver.empty() && ::stat(options_.notOver.c_str(), &source) == 0 &&
            source.st_dev == st.st_dev && source.st_ino == st.st_ino)
            return fail(FileFault::IsTheSource, 0);
    }

    if (options_.removeStale)
        removeStaleTemporaries(dir_->fd, destName_);
    // The temporary name must stay a legal name even when the target's own is near the limit.
    template_ = "." + destName_.substr(0, 200) + std::string(kTempInfix);
    mode_ = mode;
    if (!options_.createLate)
        return openTemporary();
    // What keeps a file from being made there at all is still told here.
    if (::faccessat(dir_->fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return fail(FileFault::CannotCreate, errno);
    late_ = true;
    return true;
}

bool AtomicFile::openTemporary()
{
    late_ = false;
    // Six letters of our own choosing, as mkostemp would, but made relative to the folder held
    // open: mkostemp takes a path, which a swapped folder on the way could lead elsewhere.
    static std::atomic<std::uint64_t> counter{0};
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now {};
    (void)::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
                         static_cast<std::uint64_t>(::getpid()) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // Locked before it has a name where the file system can (an unnamed file, then linked in):
    // a cleaner in another build must never find it unheld.
    int unnamed = ::openat(dir_->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        (void)::flock(unnamed, LOCK_EX | LOCK_NB);
    const std::string unnamedPath = "/proc/self/fd/" + std::to_string(unnamed);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string name = template_;
        for (std::size_t k = 0; k < kTempSuffixLength; ++k) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            name += kLetters[seed % (sizeof kLetters - 1)];
        }
        if (unnamed >= 0) {
            if (::linkat(AT_FDCWD, unnamedPath.c_str(), dir_->fd, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                fd_ = std::exchange(unnamed, -1);
            } else if (errno != EEXIST) {
                ::close(std::exchange(unnamed, -1));  // no /proc: made by name below
                --attempt;
                continue;
            }
        } else {
            fd_ = ::openat(dir_->fd, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd_ >= 0) {
            tempName_ = std::move(name);
            temp_ = folder_.empty() ? tempName_ : (fs::path(folder_) / tempName_).string();
            slot_ = registerLive(dir_->fd, tempName_);
            (void)::flock(fd_, LOCK_EX | LOCK_NB);
            (void)::fchmod(fd_, mode_);
            return true;
        }
        error = errno;
    }
    if (unnamed >= 0)
        ::close(unnamed);
    return fail(FileFault::CannotCreate, error);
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
    if (::renameat(dir_->fd, tempName_.c_str(), dir_->fd, destName_.c_str()) != 0)
        return fail(FileFault::WriteFailed, errno);
    unregisterLive(slot_);
    slot_ = -1;
    temp_.clear();
    tempName_.clear();
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return fail(FileFault::WriteFailed, errno);
    }
    // The new name is on disk only once the folder is: without this a power cut soon after
    // could bring back the old file, or no file at all.
    if (options_.syncFolder)
        (void)syncOpenFolder(dir_->fd);
    return true;
}

void AtomicFile::discard()
{
    late_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlinkat(dir_->fd, tempName_.c_str(), 0);
        temp_.clear();
        tempName_.clear();
    }
    unregisterLive(slot_);
    slot_ = -1;
    buffer_.clear();
}

bool syncOpenFolder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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

WriteResult writeFileAtomically(const std::string& path, const std::string& bytes,
                                bool linksInsideFolder, const std::string& notOver)
{
    AtomicFileOptions options;
    options.removeStale = true;
    options.notOver = notOver;
    if (linksInsideFolder) {
        const fs::path parent = fs::path(path).parent_path();
        options.confineTo = parent.empty() ? std::string(".") : parent.string();
    }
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

}  // namespace kestrel
