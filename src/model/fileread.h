#pragma once
// The one reader of regular files (maps and information texts), and what a file was when this
// program last read or wrote it, to tell another program's rewrite from a mere touch.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace kestrel {

// What a file was when this program last read or wrote it: its size (cheap to compare), its
// modification time, and a hash of its bytes (what tells a rewrite from a touch).
struct FileStamp {
    bool known = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    std::uint64_t hash = 0;       // bytesHash of the file's bytes
};

// FNV-1a, 64 bits: enough to tell another program's rewrite from a mere touch.
std::uint64_t bytesHash(std::string_view bytes);

enum class DiskChange {
    Same,     // the bytes on disk are the ones stamped (the time alone may have moved)
    Changed,  // something else wrote other bytes there
    Gone,     // nothing of that name exists any more (or it cannot be read)
};

// Compares the file at `path` with `stamp`: a file of the same size is read and its hash
// compared every time, so a rewrite that kept size and time is noticed too.
DiskChange compareWithDisk(const std::string& path, const FileStamp& stamp);

struct FileReadResult {
    bool ok = false;
    std::string bytes;     // at most limit + 1 bytes: more means the file is larger than that
    bool opened = false;   // a regular file was opened; a failure after this is a read error
    bool missing = false;  // nothing of that name exists (or a folder on the way is missing)
    std::string problem;   // on failure: what is wrong ("Permission denied", "it is a folder")
    FileStamp stamp;       // on success (within the limit): the file as read
};

// Reads a whole regular file, but no more than limit + 1 bytes of it. Anything else is refused
// at once: a folder, a device (which may never end) and a pipe (opening one for reading waits
// for a writer); nothing here ever blocks.
FileReadResult readRegularFile(const std::string& path, std::size_t limit);

// The stamp of a file whose status and bytes are these.
FileStamp stampOf(const struct stat& st, std::string_view bytes);

// What `problem` says of a device, a pipe or a socket.
inline constexpr const char* kNotRegularFileText =
    "it is not a regular file (a device, a pipe or a socket)";

}  // namespace kestrel
