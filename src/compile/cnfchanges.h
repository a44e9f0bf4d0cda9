#pragma once
// How many of its files a build really changed (beyond the generated-at stamp), added or left
// as they were, for the desktop's line under the build's messages.

#include <map>
#include <string>

#include "compile/driver.h"
#include "model/network.h"

namespace kestrel {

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
