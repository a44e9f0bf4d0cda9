#pragma once
// The map window's passing state: what is selected, the gesture in progress and the shapes that
// only the window shows (hover boxes, slot marker, drag, rubber-band and build frames, the line
// being drawn, the trace colours of a running build). It belongs to the map editor, never to
// the map: the model, the drawing and the undo history hold only what the file holds and what
// is derived from it. The canvas paints this on top of the drawing; pictures and prints leave it
// out.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/drawing.h"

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
    SelectingArea = 8,  // a rubber band follows the pointer from a press on the empty map
};

struct EditorState {
    MapMode mapMode = MapMode::Idle;
    std::int16_t currentSite = 0;  // a pending move's site, or the site a dialog is open for
    std::int16_t currentSlot = 0;  // the switch a dialog is open for (0: the node itself)
    std::int16_t currentLink = 0;  // the selected link, the one being edited or being drawn

    // The selected nodes, ascending. A selected link and selected nodes exclude each other.
    std::vector<int> selection;

    // The line of a link being drawn (mapMode DrawingLink), from its start slot to the pointer.
    LineElement newLine;
    std::int16_t newLinkFromSite = 0;
    std::int16_t newLinkFromSlot = 0;

    std::string hoverCallsign;  // the framed hover boxes' texts
    std::string hoverAddress;
    RectF slotMarker;
    bool slotMarkerVisible = false;
    // The frames of a drag: one per icon that moves (several for a group), or the label's.
    std::vector<RectF> dragFrames;
    RectF rubberBand;
    bool rubberBandVisible = false;
    RectF buildFrame;  // marks the site being built
    bool buildFrameVisible = false;
    // Links a running build's trace follows, outermost first; drawn in the trace colour.
    std::vector<int> tracedLinks;

    // The frame each ghost shows now (indexed by site; Picture::Ghost where there is none):
    // the animation is the window's, never the map's.
    std::vector<Picture> ghostFrames;

    // The picture the window draws for a site's icon whose own picture is `own`.
    Picture pictureOf(int site, Picture own) const
    {
        if (own != Picture::Ghost || site < 0 || site >= static_cast<int>(ghostFrames.size()))
            return own;
        return ghostFrames[static_cast<std::size_t>(site)];
    }
    bool isSelected(int site) const
    {
        return std::binary_search(selection.begin(), selection.end(), site);
    }
    bool isTraced(int link) const
    {
        return std::find(tracedLinks.begin(), tracedLinks.end(), link) != tracedLinks.end();
    }
    bool dragFrameVisible() const { return !dragFrames.empty(); }
    // The colour the window draws a link's line in: traced, selected, or its own.
    std::uint32_t lineColor(int link, std::uint32_t own) const
    {
        if (isTraced(link))
            return kLinkTrace;
        if (link == currentLink && mapMode == MapMode::LinkSelected)
            return kLinkSelected;
        return own;
    }
};

}  // namespace kestrel
