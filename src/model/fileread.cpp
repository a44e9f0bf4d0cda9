#include "model/fileread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kestrel {

namespace {

std::int64_t modifiedNsOf(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

FileStamp stampOf(const struct stat& st, std::string_view bytes)
{
    FileStamp s;
    s.known = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = modifiedNsOf(st);
    s.hash = bytesHash(bytes);
    return s;
}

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
