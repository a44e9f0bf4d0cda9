#pragma once
// The exit statuses of every command, in one table: the same failure gives the same status
// whichever command meets it. The help texts are made from this table; tests hold the manual
// page and the README to the same rows. A new status is one constant and one row here.

namespace kestrel {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreadableMap = kExitUsage;  // nothing to work on, as with a usage error
inline constexpr int kExitCannotCompare = kExitUsage;  // diff: the build or a file failed
// The build is complete but skipped switches with "Error: " messages: scripts can tell.
inline constexpr int kExitSkipped = 3;
// Memory ran out: not a finding about the map, so not 1 ("loop found", "files differ").
inline constexpr int kExitNoMemory = 4;
inline constexpr int kExitInterrupted = 130;

struct ExitStatusRow {
    int status;
    const char* meaning;  // as --help shows it, wrapped to the help text's width
};

inline constexpr ExitStatusRow kExitStatusTable[] = {
    {kExitOk, "success: the check found no errors, the build is complete, the file\n"
              "is written (warnings allowed), every call verify follows ends well,\n"
              "diff found every file unchanged, atlas found no error"},
    {kExitFailed, "the work failed: the check found an error, the build was aborted, the\n"
                  "output cannot be written, no switch has the address given, verify\n"
                  "found a loop or a dead end, diff found a file that differs, atlas\n"
                  "found an error, or standard output or error could not be written"},
    {kExitUsage, "usage error (unknown command or option, missing argument, value not\n"
                 "allowed, a map given twice), or the map cannot be read, or diff\n"
                 "cannot build or compare"},
    {kExitSkipped, "the build is complete but skipped switches (each named by an\n"
                   "\"Error: \" message); verify: the build would skip switches and\n"
                   "every call ends well otherwise"},
    {kExitNoMemory, "out of memory: the work was given up (temporary files removed,\n"
                    "nothing replaced)"},
    {kExitInterrupted, "stopped by Ctrl+C, SIGTERM or SIGHUP (a second one ends the program\n"
                       "at once)"},
};

}  // namespace kestrel
