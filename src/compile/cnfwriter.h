#pragma once
// The switch configuration file: one text file per switch, named by the switch's address
// followed by ".CNF", in the command language the switch reads when it starts.
//
// Contract:
//  - Reads the model (never changes it), the information text file of the switch, and the route
//    table computed once, in the middle of the file, for this switch.
//  - Every line ends in CR LF, the last one ("QUIT") included.
//  - Warnings and errors about missing values go to the message sink, one line each, in the
//    order they arise; they never stop the file.
//  - The file is written whole or not at all: it is produced in a temporary file in the output
//    folder and renamed over the target when complete (the caller syncs the folder).
//  - A failure is returned as a value (nothing throws): the information text cannot be read,
//    the file cannot be created or written (or would pass kMaxCnfFileBytes), or the host asked
//    to stop. Only an unreadable information text leaves a partial file (ending inside its
//    text section, as it got; with deferCommit nothing: it is left to a writer in visiting
//    order); otherwise the previous file stays as it was. The result carries
//    the line for the messages box; the caller ends the build.
//  - A target that is not a regular file (a device, a pipe, a socket, a folder), a symbolic
//    link leading out of the output folder, or one leading to another switch's file there is
//    never written through: the switch is skipped with an error message. A hard link is
//    never written through either: the rename gives the name a file of its own.
//  - A control character in any map text the file would carry writes nothing either: the
//    switch is skipped with an error naming the value. An information text is copied as it is,
//    except a line that would end its block early ("$EOF", left out with a warning), NUL and ^Z
//    (not copied; a final ^Z silently). A text whose expansion would make the file larger than
//    kMaxCnfFileBytes fails the file like a full disk.
//  - An address that cannot be a file name in the output folder (empty, ".", "..", with a path
//    separator or a control character) writes nothing: the switch is skipped with an error
//    message and the build goes on. The map file can hold any text there, and it must never
//    name a path outside the output folder.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compile/cnffilename.h"
#include "compile/cnftextvalues.h"
#include "compile/infotext.h"
#include "compile/routes.h"
#include "model/fileio.h"
#include "model/network.h"

namespace kestrel {

using MessageSink = std::function<void(const std::string&)>;

// Supplies the route table once the ghosts the switch covers are known. The build driver uses
// it to hand over tables computed ahead on worker threads.
using RouteSource = std::function<RouteResult(const std::vector<int>& ghostList)>;

struct CnfContext {
    std::string inputFolder;   // information text names are resolved here (the map's folder)
    std::string outputFolder;  // the .CNF file is created here
    bool allowTextsOutside = false;  // texts may be named outside inputFolder (user's choice)
    BuildClock clock;          // one reading for the whole file
    RouteEngine engine = RouteEngine::Fast;
    RouteHost* host = nullptr;  // trace and stop; may be null
    RouteSource routes;         // when empty: computeRoutes(model, i, j, ghosts, engine, host)
    MessageSink message;        // may be empty
    // Leave a complete file in its temporary file and hand it out in CnfResult::pending
    // instead of putting it in place: the build writes files ahead on worker threads and puts
    // them in place in visiting order.
    bool deferCommit = false;
    // Write nothing anywhere: the file is only formatted and measured, for a check that wants
    // the messages and the outcome a real write would give (the size limit included). Nothing
    // is created, so no file name can fail; `deferCommit` is then ignored.
    bool formatOnly = false;
    // With formatOnly: the formatted bytes of a complete file are handed out in
    // CnfResult::formatted, for a comparison that needs the files and no folder.
    bool keepFormatted = false;
    // Compare the file put in place with the one it replaces (CnfResult::replaced), on the
    // thread that writes it, so a window can say which files changed without reading the
    // folder again.
    bool compareWithPrevious = false;
    // True for a file name (folder included) where the build, having listed the output
    // folder, knows that nothing lies: the file is then made without looking there first, as
    // each look for a missing name waits for the folder's other creates. May be empty.
    std::function<bool(const std::string&)> knownAbsent;
    // The output folder held open for the whole build, so that every file of it is made in
    // the same folder, and the folders below it are reached from there. May be null.
    std::shared_ptr<const OpenFolder> outputFolderHandle;
    // The file names (ASCII lower case) of every switch the build writes: a symbolic link at
    // this switch's name that leads to another switch's file in the output folder is never
    // written through (that switch would be deployed with this one's file). May be null.
    const std::unordered_set<std::string>* builtFileNames = nullptr;
    // Switch file names that are links to the file another switch's link leads to, with that
    // other name (BuildShared::linksSharingAFile): such a switch is skipped. May be null.
    const std::unordered_map<std::string, std::string>* linksSharingAFile = nullptr;
};

// How one file ends; the same words as the whole build's BuildOutcome.
enum class CnfOutcome {
    Complete,
    Skipped,  // nothing written, an error message was given (unusable address, a control
              // character in a value the file would carry, a target that is no regular file)
    Aborted,  // information text or the .CNF file failed; see message
    Stopped,  // the host asked to stop; see message
};

// How a file put in place compares with the file of that name before it, the generated-at
// stamp aside; a file that could not be read there counts as no file, as for any comparison
// of folders.
enum class CnfReplaced { NotCompared, NoFile, Same, Different };

struct CnfResult {
    CnfOutcome outcome = CnfOutcome::Complete;
    std::string fileName;    // the .CNF file (folder included)
    std::string failedFile;  // Aborted: the file that could not be read or written
    // Aborted / Stopped: the line the build reports before it ends; Skipped: the build's
    // "Error: " line that names why.
    std::string message;
    // Complete with deferCommit: the complete file, still under its temporary name. commit()
    // puts it in place; dropping it leaves the previous file as it was.
    std::shared_ptr<AtomicFile> pending;
    // With compareWithPrevious, for a file put in place (pending included, and the partial
    // file of an unreadable information text): how it compares with the one it replaces.
    CnfReplaced replaced = CnfReplaced::NotCompared;
    // Complete with formatOnly and keepFormatted: the file's bytes.
    std::string formatted;
};

// Writes the configuration file of slot `slot` of site `site`.
CnfResult writeSwitchConfiguration(const NetworkModel& model, int site, int slot,
                                   const CnfContext& context);

// The ghosts that the file of (site, slot) lists as its own coverage and hands to the route
// computation (at most 31, in link order). The writer uses the same rule; the driver uses it to
// compute route tables ahead of the writer.
std::vector<int> coveredGhosts(const NetworkModel& model, int site, int slot);

// Every ghost the coverage section of (site, slot) lists, in link order, with no limit: the
// ghosts linked to the switch's slot, or to slot 3 of a single TNC or DR200.
std::vector<int> ghostsListedAsCoverage(const NetworkModel& model, int site, int slot);

inline constexpr int kMaxCoveredGhosts = 31;

// No real .CNF file comes near this; one that would pass it is refused (a Fatal Error naming
// the file) rather than fill the disk.
inline constexpr std::size_t kMaxCnfFileBytes = 64u * 1024 * 1024;

}  // namespace kestrel
