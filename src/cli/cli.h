#pragma once
// kestrel-netman-cli: the map and the configuration build without a display.
//
//   check MAP          layout, counts and build options of a map, and what would break
//                      its build (one line per finding, or JSON; exit 1 on an error)
//   upgrade IN OUT     rewrite a map of any layout in the current one
//   build MAP ...      the .CNF files of every switch
//   routes MAP ADDR    the route table of one switch
//   verify MAP         every call followed through the built files
//   diff MAP DIR       which switches need their new file
//   atlas MAP MAP ...  neighbouring maps checked against each other
//
// The commands and their options: cli/commandtable.h.
// Exit statuses: cli/exitstatus.h.

#include <atomic>
#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/exitstatus.h"

namespace kestrel {

// Set by the interrupt handler, polled by the build between switches and inside the search.
// An atomic rather than a volatile flag: the worker threads read it while the handler writes
// it, and only a lock-free atomic is both safe in a signal handler and free of a data race.
extern std::atomic<int> cliInterrupted;
static_assert(std::atomic<int>::is_always_lock_free);

// Installs the handler of Ctrl+C, SIGTERM and SIGHUP that sets cliInterrupted.
void installInterruptHandler();

// Runs one command line (arguments without the program name).
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrel
