#pragma once
// Comparing configuration files: which switches' files really changed, and in which sections.
// Files are compared line by line, ignoring the generated-at stamp (line 2), so two builds at
// different times of the same map compare equal.
//
// Contract:
//  - Reads files, never writes next to the map or into the folder compared with; the fresh
//    build goes into a scratch folder under the system's temporary folder, removed afterwards.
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

enum class CnfChange { Unchanged, Changed, New, NoLongerBuilt };
const char* cnfChangeName(CnfChange c);  // "unchanged", "changed", "new", "no longer built"

struct CnfComparison {
    std::string address;  // for a file the map no longer builds: the file's name without .CNF
    int site = 0;         // 0 for a file the map no longer builds
    int slot = 0;
    CnfChange change = CnfChange::Unchanged;
    std::vector<CnfSection> sections;  // Changed: where
    std::string before;                // the file in the folder (Changed, NoLongerBuilt)
    std::string after;                 // the fresh build (Changed, New)
};

struct CnfFolderDiff {
    bool ok = false;
    std::string error;  // !ok: what went wrong, naming the file
    // Built switches in visiting order (one entry per file name), then the files of the folder
    // that the map no longer builds, by name.
    std::vector<CnfComparison> files;
    bool anyDifference() const;
};

// Builds the map into a scratch folder with `settings` (its folders are replaced) and compares
// every file with the one of the same name in `folder`.
CnfFolderDiff diffAgainstFolder(const NetworkModel& model, BuildSettings settings,
                                const std::string& folder, BuildHost* host = nullptr);

// The files a build is about to replace, read before it starts: file name -> bytes, for every
// switch the build writes whose file is already there.
using CnfSnapshot = std::map<std::string, std::string>;
CnfSnapshot snapshotCnfFiles(const NetworkModel& model, const std::string& folder);

struct CnfChangeCount {
    int changed = 0;    // the file was there and differs beyond its stamp
    int added = 0;      // no file was there before
    int unchanged = 0;  // only the stamp differs
};
// After the build: the files it wrote, compared with the snapshot.
CnfChangeCount countChangedFiles(const NetworkModel& model, const std::string& folder,
                                 const CnfSnapshot& before);

// The same count for a build with BuildSettings::compareWithPrevious, which compared each file
// as it wrote it: before the build only the files of names that more than one switch writes
// are read (the last one's file is what counts, against what was there before the build);
// after it, only the files it did not write.
CnfSnapshot snapshotSharedCnfFiles(const NetworkModel& model, const std::string& folder);
CnfChangeCount countChangedFiles(const NetworkModel& model, const std::string& folder,
                                 const CnfSnapshot& shared, const BuildSummary& built);

}  // namespace kestrel
