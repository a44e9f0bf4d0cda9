#pragma once
// The map file: a positional text image of the model, one value per line. The writer produces
// the current layout ("mapversion130"); the reader also takes "mapversion120", "mapversion110"
// and the layout without a version line.

#include <cstddef>
#include <iosfwd>
#include <string>

#include "model/fileio.h"
#include "model/network.h"

namespace kestrel {

enum class MapLayout { V130, V120, V110, Unversioned };

struct MapReadResult {
    bool ok = false;
    MapLayout layout = MapLayout::V130;
    std::string message;  // on failure: names the file and the line
    int line = 0;         // 1-based line of the failure, 0 when not tied to a line
    FileStamp stamp;      // readMapFile, on success: the file as read
    // The reader found an older layout: the caller tells the user with oldLayoutMessage().
    bool oldLayout() const { return layout != MapLayout::V130; }
};

// "Map file is currently a old format.  It will be saved" CR LF "in the new format".
const std::string& oldLayoutMessage();

// No map comes near this size: a full map of 100 sites and 500 links, every field at the
// longest its dialog takes, stays under 7 MiB. The reader refuses more rather than let a device,
// a damaged file or a file that is not a map eat the memory.
inline constexpr std::size_t kMaxMapFileBytes = 16u * 1024 * 1024;

// Fills the model from a map text (the caller has emptied the model first). Applies
// positionScale to icon positions; does not touch mapDirty or currentFileName. Lines may end in
// CR LF or a bare LF. On failure the model is left empty (counts 0) with the build options it
// had before, and the result carries a message naming `fileName` and the line.
// Text beyond kMaxMapFileBytes is refused with the line it was reached on.
MapReadResult readMapStream(std::istream& in, NetworkModel& model, const std::string& fileName);
// Only a regular file is read: a folder, a device, a pipe or a socket is refused at once (a
// pipe would block the reader, a device would never end).
MapReadResult readMapFile(const std::string& path, NetworkModel& model);

// Writes the whole model in the current layout, every line ending in CR LF.
void writeMapStream(std::ostream& out, const NetworkModel& model);
std::string mapFileText(const NetworkModel& model);

// Which value of the model holds CR or LF ("the location of site 3, slot 2"), or "" when none
// does. The map file has one value per line, so such a map could not be read again.
std::string mapValueWithLineBreak(const NetworkModel& model);

// Writes the map to `path` with writeFileAtomically: never a half-written map, the previous
// file untouched on failure. Refuses (with a message naming the value) a model holding a line
// break in a value, and a map text larger than kMaxMapFileBytes, which the reader would refuse.
// With `linksInsideFolder` a link at `path` is followed only to a file in the link's folder
// (what `upgrade` writes, a name given on a command line, follows the build's rules).
WriteResult writeMapFile(const std::string& path, const NetworkModel& model,
                         bool linksInsideFolder = false);

}  // namespace kestrel
