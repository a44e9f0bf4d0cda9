#pragma once
// The network check: what would silently break a build of the map, found without writing the
// map's real configuration files.
//
// Contract:
//  - Reads the model (never changes it) and the information text files the build would read,
//    looked up in `mapFolder` exactly as the build looks them up.
//  - The build's own warnings and errors are collected by running the configuration writer for
//    every switch the build visits, formatting each file in memory only (its size bound
//    included); nothing is written anywhere. Unlike the build, the check goes on past a missing
//    information text so that every switch is looked at.
//  - It runs as the build does, on every processor: each switch's route table is computed where
//    its trial file asks for it and serves the call model's walks too, which then run on the
//    same threads.
//  - Findings come out grouped by site and slot (site index order; findings about no site last),
//    and within one site and slot in the order the checks below run: links (their frequencies
//    included), addresses, callsigns, DNIC, ghost coverage, places, reachability, calls that loop or end at a dead end (from
//    the call model), then the writer's messages in the order the writer gives them.
//  - Text in findings is bytes (Windows-1252), taken from the map as it stands.
//  - Nothing throws.

#include <string>
#include <vector>

#include "compile/routes.h"
#include "model/network.h"

namespace kestrel {

enum class CheckSeverity {
    Warning,  // the build goes on and writes something, but perhaps not what was meant
    Error,    // the build stops, or a file it writes is wrong or replaced
    Note,     // nothing the build depends on: worth knowing, never a failure
};

struct CheckFinding {
    CheckSeverity severity = CheckSeverity::Warning;
    std::string code;      // stable kebab-case id, e.g. "duplicate-address"
    int site = 0;          // 1-based site index; 0 when the finding is about no one site
    std::string siteName;  // that site's name (may be empty)
    int slot = 0;          // 1..8; 0 when the finding is about the whole site
    std::string address;   // the slot's address (the ghost's, for a ghost); empty when none
    std::string message;   // one line, without the site, slot and address

    bool operator==(const CheckFinding&) const = default;
};

// The codes, for scripts that act on them, with their severities and meanings:
// kFindingCodes in compile/findingcodes.h ("build-error" and "build-warning" carry a writer
// message that has no code of its own yet).

struct CheckReport {
    std::vector<CheckFinding> findings;
    bool stopped = false;  // the host asked to stop: the findings are incomplete
    int errors() const;
    int warnings() const;
    int notes() const;
};

// Checks the network. `host` (may be null) is asked to stop during the route searches and
// between switches, and told as each switch's trial is done (switchesDone); its trace is not
// used. The searches run on `jobs` threads (0: one per processor), which ask the host one at a
// time.
// `allowTextsOutside` is the build's choice of the same name.
CheckReport checkNetwork(const NetworkModel& model, const std::string& mapFolder,
                         RouteHost* host = nullptr, bool allowTextsOutside = false, int jobs = 0);

// "error" / "warning" / "note".
const char* severityName(CheckSeverity s);

}  // namespace kestrel
