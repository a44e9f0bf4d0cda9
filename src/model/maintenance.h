#pragma once
// Operations that keep the model and its drawing consistent when the map is emptied, links and
// sites are removed, or the whole map is scaled down. (Line styles are the drawing's, slot
// geometry the slots' unit.)
// A link or site index outside its table is refused (nothing is removed), never written past.
// The drawing is always in step with the model (an icon and a label per site, a line per link):
// the document's operations keep it so, and fixtures build it with showMap.

#include <string>

#include "model/drawing.h"
#include "model/network.h"
#include "model/slots.h"

namespace kestrel {

// Empties the model (counts 0, the three limits 0, mapDirty 0; maxSecondaryRoutes stays) and
// the drawing.
void clearMap(NetworkModel& m, Drawing& d);

// Removes link `link` and its line, closing the gap. Sets mapDirty even when nothing is
// deleted. Returns 1 when deleted, 0 when there were no links.
int deleteLink(NetworkModel& m, Drawing& d, int link);

// Appends a link between two slots with Q 1 and no digipeater; its line goes on top of the
// drawing in the normal style and is styled against the links before it. Returns its index.
// The caller has checked the ends and that the table has room.
int addLink(NetworkModel& m, Drawing& d, int fromSite, int fromSlot, int toSite, int toSlot);

// Removes a site, every link that ends at it, its icon and its label; renumbers what follows.
void deleteSite(NetworkModel& m, Drawing& d, int site);

// Removes the switch in a slot: every link that ends at it (scanning downwards, so entries still
// to be visited stay in place while the table closes up), then the slot is emptied, the site's
// primary user port is cleared if it was this slot, and the site's label is refreshed.
void removeSwitch(NetworkModel& m, Drawing& d, int site, int slot);

// The link whose line passes nearest (x, y), within a tenth of site 1's icon width; 0 if none.
int findLinkNear(const NetworkModel& m, const Drawing& d, float x, float y);

// Shrinks the map to three quarters through a round trip of the map-file text in a scratch file
// in `scratchFolder`, which is always removed. On failure the model and drawing are left as they
// were and the message says why.
struct ReduceResult {
    bool ok = false;
    std::string message;
};
ReduceResult reduceMap(NetworkModel& m, Drawing& d, const std::string& scratchFolder);

}  // namespace kestrel
