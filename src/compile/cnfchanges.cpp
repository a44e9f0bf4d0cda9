/*
 * Tallies a build's files as added, changed or unchanged by comparing bytes with the stamp left
 * out. One pair of functions snapshots every file beforehand and rereads them afterwards; the
 * other snapshots just the names with several writers and takes the rest from the results in
 * BuildSummary. Either snapshot has to be taken before the build writes, since a name without an
 * entry is taken as new.
 */
#include "compile/cnfchanges.h"

#include <filesystem>
#include <system_error>

#include "compile/cnfdiff.h"
#include "compile/cnfwriter.h"
#include "compile/visits.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

std::string fileNameOf(const NetworkModel& m, int site, int slot)
{
    return cnfFileName(m.sites[site].switches[slot].address);
}

// How many built switches write each file name.
std::map<std::string, int> fileUses(const NetworkModel& m)
{
    std::map<std::string, int> uses;
    // Counted by name, not by switch: two switches with address 1001 give "1001.CNF" a count of 2.
    for (const SwitchRef& r : builtSwitches(m))
        ++uses[fileNameOf(m, r.site, r.slot)];
    return uses;
}

void snapshotFile(CnfSnapshot& snap, const std::string& folder, const std::string& name)
{
    // A file that exists but cannot be read gets no entry, exactly like a missing one.
    const CnfReadBack old = readCnfFile((fs::path(folder) / name).string());
    if (old.present)
        snap[name] = old.bytes;
}

// One file of the build against the snapshot taken before it.
void countAgainstSnapshot(CnfChangeCount& count, const fs::path& path, const std::string& name,
                          const CnfSnapshot& before)
{
    const auto old = before.find(name);
    if (old == before.end()) {
        // Nothing to compare with: whether the file is there is all that counts, and a
        // first build into a folder need not read back every file it just wrote.
        std::error_code ec;
        // With ec passed, a path that cannot be examined yields false instead of throwing.
        if (fs::is_regular_file(path, ec))
            ++count.added;
        return;
    }
    const CnfReadBack now = readCnfFile(path.string());
    if (!now.present)
        return;  // gone since: nothing to count
    if (sameCnfIgnoringStamp(old->second, now.bytes))
        ++count.unchanged;
    else
        ++count.changed;
}

}  // namespace

CnfSnapshot snapshotCnfFiles(const NetworkModel& model, const std::string& folder)
{
    CnfSnapshot snap;
    for (const SwitchRef& r : filesOfTheBuild(model))
        snapshotFile(snap, folder, fileNameOf(model, r.site, r.slot));
    return snap;
}

CnfChangeCount countChangedFiles(const NetworkModel& model, const std::string& folder,
                                 const CnfSnapshot& before)
{
    CnfChangeCount count;
    // One entry per name, so a file written by two switches is counted once.
    for (const SwitchRef& r : filesOfTheBuild(model)) {
        const std::string name = fileNameOf(model, r.site, r.slot);
        countAgainstSnapshot(count, fs::path(folder) / name, name, before);
    }
    return count;
}

CnfSnapshot snapshotSharedCnfFiles(const NetworkModel& model, const std::string& folder)
{
    CnfSnapshot snap;
    for (const auto& [name, uses] : fileUses(model))
        if (uses > 1)
            snapshotFile(snap, folder, name);
    return snap;
}

// The site and slot numbers in built index model unchecked, so both must belong to the same build.
CnfChangeCount countChangedFiles(const NetworkModel& model, const std::string& folder,
                                 const CnfSnapshot& shared, const BuildSummary& built)
{
    std::map<std::string, CnfReplaced> placed;
    for (const BuildSummary::Placed& p : built.placed)
        placed[fileNameOf(model, p.site, p.slot)] = p.replaced;
    const std::map<std::string, int> uses = fileUses(model);
    CnfChangeCount count;
    for (const SwitchRef& r : filesOfTheBuild(model)) {
        const std::string name = fileNameOf(model, r.site, r.slot);
        const fs::path path = fs::path(folder) / name;
        // The second writer of a name meets the first one's fresh file, so its recorded result
        // says nothing about the file from before the build. at() throws if builtSwitches lacks a
        // switch that filesOfTheBuild returns.
        if (uses.at(name) > 1) {
            countAgainstSnapshot(count, path, name, shared);
            continue;
        }
        const auto how = placed.find(name);
        if (how != placed.end()) {
            switch (how->second) {
            case CnfReplaced::NoFile: ++count.added; break;
            case CnfReplaced::Same: ++count.unchanged; break;
            case CnfReplaced::Different: ++count.changed; break;
            // Adds to no count, so the three counts can total less than the number of files.
            case CnfReplaced::NotCompared: break;
            }
            continue;
        }
        // Not written (stopped or skipped): what is there is what was there before.
        const CnfReadBack now = readCnfFile(path.string());
        std::error_code ec;
        // An unreadable file counts as added, matching the other overload, where it has no
        // snapshot entry; a missing one is not counted.
        if (now.present)
            ++count.unchanged;
        else if (!now.error.empty() && fs::is_regular_file(path, ec))
            ++count.added;
    }
    return count;
}

}  // namespace kestrel
