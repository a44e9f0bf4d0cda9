#pragma once
// Comparing configuration files: which switches' files really changed, and in which sections.
// Files are compared line by line, ignoring the generated-at stamp (line 2), so two builds at
// different times of the same map compare equal.
//
// Contract:
//  - Reads files and writes none: the fresh build is formatted in memory, on every processor
//    as a build is, and compared with the folder's files as they are produced.
//  - Errors come back as values with a message naming the file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compile/driver.h"
#include "model/network.h"

namespace kestrel {

// The sections of a .CNF file, in file order.
enum class CnfSection { Header, Coverage, Text, Nodes, Routes };
inline constexpr int kCnfSectionCount = 5;
const char* cnfSectionName(CnfSection s);  // "header", "coverage", "text", "nodes", "routes"

// The lines of a .CNF text (CR LF or LF ends) with line 2 blanked when it is the stamp.
std::vector<std::string> cnfLinesWithoutStamp(const std::string& bytes);

// True when the two texts are the same file apart from the generated-at stamp.
bool sameCnfIgnoringStamp(const std::string& a, const std::string& b);

// The sections in which two texts differ (stamp ignored), in file order.
std::vector<CnfSection> changedCnfSections(const std::string& before, const std::string& after);

// A unified diff (three lines of context) from `before` to `after`, stamp ignored.
std::string unifiedCnfDiff(const std::string& before, const std::string& after,
                           const std::string& beforeName, const std::string& afterName);

// Skipped: the build visits the switch and writes no file for it (the folder's file, if any,
// stays as it is), a difference the map's owner has to mend.
enum class CnfChange { Unchanged, Changed, New, NoLongerBuilt, Skipped };
// "unchanged", "changed", "new", "no longer built", "skipped"
const char* cnfChangeName(CnfChange c);

struct CnfComparison {
    std::string address;  // for a file the map no longer builds: the file's name without .CNF
    int site = 0;         // 0 for a file the map no longer builds
    int slot = 0;
    CnfChange change = CnfChange::Unchanged;
    std::vector<CnfSection> sections;  // Changed: where
    std::string before;                // the file in the folder (Changed, NoLongerBuilt)
    std::string after;                 // the fresh build (Changed, New)
    std::string message;               // Skipped: the build's "Error: " line
};

struct CnfFolderDiff {
    bool ok = false;
    std::string error;  // !ok: what went wrong, naming the file
    // Built switches in visiting order (one entry per file name), then the files of the folder
    // that the map no longer builds, by name.
    std::vector<CnfComparison> files;
    // Names in the folder that look like a file the map no longer builds but are no file (a
    // folder, a pipe ...): "3998.CNF (a folder)". Not compared, and no difference.
    std::vector<std::string> notFiles;
    bool anyDifference() const;
};

// The files a build with `settings` would write (its output folder is not used), formatted in
// memory: file name -> bytes, one per name as the build leaves them. A build that would end
// early (an information text that cannot be read, a file past the size bound) gives its
// message instead; so does a stop (`host`, asked one thread at a time).
struct CnfBuildInMemory {
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> files;
    std::vector<BuildSummary::Skipped> skipped;  // the switches it writes no file for
};
CnfBuildInMemory buildInMemory(const NetworkModel& model, const BuildSettings& settings,
                               RouteHost* host = nullptr);

// Builds the map in memory with `settings` and compares every file with the one of the same
// name in `folder`.
CnfFolderDiff diffAgainstFolder(const NetworkModel& model, BuildSettings settings,
                                const std::string& folder, BuildHost* host = nullptr);

// A .CNF file read back: not there, there with its bytes, or the error that names it (also
// for a file far larger than any map can produce, which is no configuration file of ours).
struct CnfReadBack {
    bool present = false;
    std::string bytes;
    std::string error;
};
CnfReadBack readCnfFile(const std::string& path);

// The files the build writes, one per file name, in visiting order with the switch that writes
// it last (a later switch of the same address replaces the earlier file).
std::vector<SwitchRef> filesOfTheBuild(const NetworkModel& model);

}  // namespace kestrel
