/*
 * Tracks the temporary files this process has open and deletes those left behind. Writers enter a
 * file with registerLive and give the slot back with unregisterLive; in between,
 * removeLiveTemporaryFiles can delete it from a signal handler, using only atomics and unlinkat.
 * Leftovers are told apart by name and by whether their lock can be taken.
 */
#include "model/temporaries.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// The temporary files this process has open, in fixed storage a signal handler may read:
// state 0 free, 1 being filled in, 2 live. Each is a name in a folder held open.
constexpr int kLiveSlots = 128;
std::array<std::atomic<int>, kLiveSlots> liveState{};
// Only the descriptor's number is kept, so the folder must stay open until the slot is given back.
int liveFolder[kLiveSlots];
char liveName[kLiveSlots][NAME_MAX + 1];

}  // namespace

int registerLive(int folder, const std::string& name)
{
    if (name.size() > NAME_MAX)
        return -1;
    for (int k = 0; k < kLiveSlots; ++k) {
        // Reset on each round, because a failed exchange overwrites it with the state found.
        int expected = 0;
        if (liveState[k].compare_exchange_strong(expected, 1)) {
            liveFolder[k] = folder;
            std::memcpy(liveName[k], name.c_str(), name.size() + 1);
            // Set last: a handler that runs during the copy sees state 1 and skips the
            // half-written name.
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

void removeStaleTemporaries(int folder, const std::string& target)
{
    (void)removeUnheldTemporaries(folder, [&target](std::string_view name) {
        return isTemporaryNameOf(name, target);
    });
}

int removeUnheldTemporaries(int folder, const std::function<bool(std::string_view)>& ours)
{
    // A listing of its own, so that closedir leaves the caller's `folder` open.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return 0;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (!ours(e->d_name))
            continue;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from
        // blocking the open.
        const int fd =
            ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The order matters: the unlink runs only once the lock is won. A lock held through
        // another open of the file, even in this process, makes flock fail at once and the file
        // stays.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(folder, e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool isTemporaryName(std::string_view name)
{
    // The 2 stands for the leading dot and at least one character of target: ".a.saving-XXXXXX"
    // has 16 characters, with the infix at 2. The last six may be anything.
    const std::size_t infix = name.size() < kTempInfix.size() + kTempSuffixLength + 2
                                  ? std::string_view::npos
                                  : name.size() - kTempSuffixLength - kTempInfix.size();
    return infix != std::string_view::npos && name[0] == '.' &&
           name.substr(infix, kTempInfix.size()) == kTempInfix;
}

bool isTemporaryNameOf(std::string_view name, std::string_view target)
{
    const std::size_t stem = 1 + target.size() + kTempInfix.size();
    // The exact length comes first, which keeps the index and the substr calls in range.
    return name.size() == stem + kTempSuffixLength && name[0] == '.' &&
           name.substr(1, target.size()) == target &&
           name.substr(1 + target.size(), kTempInfix.size()) == kTempInfix;
}

void removeLiveTemporaryFiles() noexcept
{
    for (int k = 0; k < kLiveSlots; ++k)
        if (liveState[k].load() == 2)
            ::unlinkat(liveFolder[k], liveName[k], 0);
}

}  // namespace kestrel
