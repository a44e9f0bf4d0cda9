#pragma once
// Our temporary files (".TARGET.saving-XXXXXX", made by AtomicFile beside its target): their
// names, the table of those this process has open (which a signal handler may read), and the
// removal of those no process holds any more.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::string_view kTempInfix = ".saving-";
inline constexpr std::size_t kTempSuffixLength = 6;  // what mkstemp fills in

// Removes every temporary file that an AtomicFile of this process has open. Only calls that
// are safe inside a signal handler: a handler that ends the program at once calls it first.
void removeLiveTemporaryFiles() noexcept;

// Removes the temporary files of ours in the open folder `folder` (the names for which `ours`
// is true) that no process holds: what a killed process left behind. Returns how many went.
int removeUnheldTemporaries(int folder, const std::function<bool(std::string_view)>& ours);

// True when `name` has the form of a temporary file name of ours, whatever its target.
bool isTemporaryName(std::string_view name);

// True when `name` is a temporary file name of ours (".TARGET.saving-XXXXXX") for `target`.
bool isTemporaryNameOf(std::string_view name, std::string_view target);

// Notes a temporary file this process has open, the name `name` in the open folder `folder`,
// for removeLiveTemporaryFiles; the slot to give back, or -1 when the table is full (only the
// handler misses the file then).
int registerLive(int folder, const std::string& name);
// Gives a slot of registerLive back (nothing for -1).
void unregisterLive(int slot);

// Removes our temporary files of `target` in `folder` that nobody holds (every writer keeps a
// lock on its temporary file until it is renamed).
void removeStaleTemporaries(int folder, const std::string& target);

}  // namespace kestrel
