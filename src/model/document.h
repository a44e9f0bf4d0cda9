#pragma once
// The open document: the network, its drawing and the interaction mode of the map. The
// application owns the one instance; windows, dialogs and the build take it by reference.

#include <string>

#include "model/drawing.h"
#include "model/network.h"

namespace kestrel {

enum class MapMode {
    Idle = 0,
    DrawingLink = 1,   // a new link's line follows the pointer; its index is linkCount + 1
    MovePending = 2,   // an icon was double-clicked; the next background press moves it
    LinkSelected = 3,  // currentLink is drawn blue; Delete link is enabled
    EditingLink = 4,   // the link editor is open for currentLink
    Building = 5,      // a configuration build is running
    DraggingSite = 6,
    DraggingLabel = 7,
};

struct Document {
    NetworkModel model;
    Drawing drawing;
    MapMode mapMode = MapMode::Idle;
    // Folder of an untitled map: where the program was started.
    std::string startFolder = ".";
};

// The folder against which plain file names are resolved: the folder of the open map file, or
// the start folder while the map is untitled.
std::string documentFolder(const Document& doc);

// A name read from the map or typed into a dialog, resolved against the document's folder
// (absolute names are kept as they are).
std::string resolveInDocumentFolder(const Document& doc, const std::string& name);

}  // namespace kestrel
