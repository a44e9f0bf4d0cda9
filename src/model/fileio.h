#pragma once
// Replacing files safely: the one atomic writer (map saves, Reduce Map's scratch map, .CNF
// files). The one reader of regular files is fileread.h, included here for both are used together.
//
// A file is replaced by writing a hidden temporary file next to it (".NAME.saving-XXXXXX"),
// which is renamed over the target once complete, so a reader never sees half a file and a
// failure or a stop keeps the previous one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "model/fileread.h"
#include "model/temporaries.h"

namespace kestrel {

enum class FileFault {
    None,
    NotRegular,     // the target is a device, a pipe, a socket (or a link to one)
    OutsideFolder,  // the target is a symbolic link leading out of the folder it must stay in
    Folder,         // the target is a folder
    WriteProtected, // the target may not be written
    CannotCreate,   // no temporary file can be made in the folder
    WriteFailed,    // writing, flushing or renaming failed
    TooLarge,       // more than the byte limit was written
    IsTheSource,    // the target is (or leads to) the file the bytes were made from
};

// A folder held open, so that files made in it stay there however its path changes meanwhile.
struct OpenFolder {
    int fd = -1;       // opened with O_PATH: good for the *at calls, not for reading
    std::string path;  // as the messages name it
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
};

// Opens a folder (following links in `path`, which the user named); null with errno set when
// it cannot be opened.
std::shared_ptr<const OpenFolder> openFolder(const std::string& path);

struct AtomicFileOptions {
    // Flush the file's bytes to disk before the rename. A build renames hundreds of files and
    // syncs their folder once at the end instead (see syncFolder).
    bool syncData = true;
    // Sync the folder after the rename, so the new name survives a power cut.
    bool syncFolder = true;
    // When not empty, the target lies directly in this folder and a symbolic link at it is
    // followed only to a file inside the folder; otherwise it is refused with
    // FileFault::OutsideFolder. The link is followed one name at a time from the folder's
    // descriptor, never through a link in a folder on the way nor up out of the folder (an
    // absolute link is taken as the path it names below the folder), and the file is made and
    // renamed relative to the folder it ended in, held open: a folder on the way swapped for a
    // link meanwhile cannot lead the write, the rename or the temporary file anywhere else.
    std::string confineTo;
    // The confining folder already open (the build opens its output folder once); when null
    // it is opened from confineTo.
    std::shared_ptr<const OpenFolder> confineFolder;
    // When not empty, a target that is this file (by any name or link) is refused with
    // FileFault::IsTheSource: a picture must never replace the map it shows.
    std::string notOver;
    // Refuse to write more than this many bytes (FileFault::TooLarge); 0 means no limit.
    std::size_t byteLimit = 0;
    // Before creating the temporary file, remove our own temporary files of the same target
    // that a killed process left behind and that no process holds open.
    bool removeStale = false;
    // Create the temporary file only when the first bytes go out (at the latest on close or
    // commit), not in create(). Where many files are written into one folder at once, each
    // then holds the folder for its create only when its bytes are ready, instead of all of
    // them at the start. create() still refuses a folder that may not be written; any other
    // failure to create the file (FileFault::CannotCreate) is reported where it happens.
    bool createLate = false;
};

// One file replaced atomically. The temporary file is removed by discard() and by the
// destructor unless commit() renamed it; it is also removed by removeLiveTemporaryFiles(),
// which a signal handler may call.
class AtomicFile {
public:
    AtomicFile() = default;
    explicit AtomicFile(AtomicFileOptions options) : options_(std::move(options)) {}
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() { discard(); }

    // Checks the target and creates the temporary file in the folder of the file that will be
    // replaced (through a symbolic link: the file it names).
    // With `knownAbsent` the caller knows that nothing lies at the target (it listed the
    // folder), and the target is not looked at.
    bool create(const std::string& target, bool knownAbsent = false);
    // Appends bytes (buffered). After a failure every later call does nothing.
    bool write(std::string_view bytes);
    // Writes out the buffer and closes the temporary file; it can then be read at
    // temporaryPath(). commit() closes it when this has not been done.
    bool close();
    // Renames the complete temporary file over the target.
    bool commit();
    // Removes the temporary file (if any). Safe to call at any time.
    void discard();

    FileFault fault() const { return fault_; }
    // What went wrong, for a message: "Permission denied", "it is a folder, not a file".
    std::string problem() const;
    const std::string& temporaryPath() const { return temp_; }
    // The file that commit() replaces (after following a symbolic link).
    const std::string& destination() const { return dest_; }
    // The same two as names in the folder the file is made in, held open (folderFd), for the
    // *at calls of a caller that moves them itself; -1 before create() found the folder.
    int folderFd() const { return dir_ ? dir_->fd : -1; }
    const std::string& temporaryName() const { return tempName_; }
    const std::string& destinationName() const { return destName_; }
    // Whether the target was a symbolic link that create() followed.
    bool followedLink() const { return followed_; }
    // Whether the file is made in the confining folder itself (not in a folder below it).
    bool inConfiningFolder() const { return dir_ && dir_ == root_; }
    // Whether a file lay at the destination when create() looked.
    bool replacesFile() const { return replacing_; }
    std::size_t bytesWritten() const { return written_; }

private:
    bool fail(FileFault fault, int error);
    bool openTemporary();
    bool flushBuffer();
    bool findConfined(const std::string& target, bool knownAbsent, struct stat& st, bool& found);
    bool findAnywhere(const std::string& target, bool knownAbsent, struct stat& st, bool& found);

    AtomicFileOptions options_;
    std::shared_ptr<const OpenFolder> root_;  // the confining folder
    std::shared_ptr<const OpenFolder> dir_;   // the folder the file is made in
    std::string dest_;
    std::string destName_;
    std::string folder_;
    std::string temp_;
    std::string tempName_;
    std::string template_;  // the temporary file's name, its last six letters still to choose
    bool followed_ = false;
    mode_t mode_ = 0;
    bool late_ = false;  // created, its temporary file not made yet
    std::string buffer_;
    int fd_ = -1;
    int slot_ = -1;
    std::size_t written_ = 0;
    FileFault fault_ = FileFault::None;
    int error_ = 0;
    bool replacing_ = false;
    std::string problem_;
};

// The problem() of a file refused for passing `byteLimit`: "it would be larger than 64 MiB".
std::string tooLargeProblem(std::size_t byteLimit);

struct WriteResult {
    bool ok = false;
    std::string message;  // on failure: names the file
    FileStamp stamp;      // on success: the file as written
};

// Replaces `path` by `bytes` without ever leaving a half-written file behind; on failure the
// previous file is untouched and no temporary file is left. Only a regular file (or a symbolic
// link to one, which is followed) is replaced: a folder, a device, a pipe or a socket is
// refused. Our temporary files of `path` that a killed process left behind are removed.
//
// With `linksInsideFolder` a symbolic link at `path` is followed only to a file inside the
// folder of the link (AtomicFileOptions::confineTo); `notOver` names a file that must not be
// replaced (AtomicFileOptions::notOver).
WriteResult writeFileAtomically(const std::string& path, const std::string& bytes,
                                bool linksInsideFolder = false, const std::string& notOver = {});

// Flushes a folder's entries to disk; false when the folder cannot be opened or synced.
bool syncFolder(const std::string& folder);
// The same for a folder held open (any descriptor of it, O_PATH included).
bool syncOpenFolder(int folder);

}  // namespace kestrel
