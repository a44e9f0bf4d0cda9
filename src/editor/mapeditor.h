#pragma once
// The map editor's interaction rules, without Qt: mouse events in map units on an element of
// the drawing (background, icon i, label i) change the document through the maintenance
// operations; dialogs, messages, the beep, the pointer shape and the "&Delete link" item are
// asked of a host. The canvas widget feeds it events; tests feed it whole gestures.

#include <functional>
#include <string>

#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

enum class MouseButton { Left, Right, Other };
enum class PointerShape { Normal, MoveTarget };
enum class MessageIcon { None, Stop };

// What the editor needs from the window around it. Every call is synchronous: the dialogs
// are modal and return when they have closed.
class MapEditorHost {
public:
    virtual ~MapEditorHost() = default;
    // The node dialog for model.currentSite (and model.currentSlot for a SITE or MAP switch).
    virtual void openNodeDialog() = 0;
    // The link editor for model.currentLink; mapMode is EditingLink meanwhile.
    virtual void openLinkEditor() = 0;
    virtual void showMessage(const std::string& text, MessageIcon icon) = 0;
    virtual void beep() = 0;
    virtual void setPointerShape(PointerShape shape) = 0;
    virtual void setDeleteLinkEnabled(bool enabled) = 0;
    // The drawing changed and should be painted again.
    virtual void repaint() = 0;
};

struct MapTarget {
    enum Type { Background, Icon, Label };
    Type type = Background;
    int index = 0;  // site index for an icon or a label
    static MapTarget background() { return {Background, 0}; }
    static MapTarget icon(int i) { return {Icon, i}; }
    static MapTarget label(int i) { return {Label, i}; }
    bool operator==(const MapTarget&) const = default;
};

// The element that takes a mouse event at a map point: the topmost visible icon or label there,
// else the background (lines take no mouse events).
MapTarget targetAt(const Drawing& d, float x, float y);

// Shown when a link would exceed the table's capacity.
std::string linkTableFullMessage();
inline constexpr const char* kDuplicateLinkMessage = fixedtext::kDuplicateLink;
inline constexpr const char* kSiteOutsideMessage = fixedtext::kSiteOutsideBoard;
inline constexpr const char* kLabelOutsideMessage = fixedtext::kLabelOutsideBoard;

class MapEditor {
public:
    MapEditor(Document& doc, MapEditorHost& host);

    // Events. (x, y) are map coordinates, not relative to the target: the editor works out the
    // position inside an icon or label itself. A double-click arrives as press, release,
    // double-click, release; the canvas reports the second press as the double-click.
    void press(MapTarget target, MouseButton button, float x, float y);
    void release(MapTarget target, MouseButton button, float x, float y);
    void move(MapTarget target, float x, float y);
    // Press and release both on the map background.
    void backgroundClick(MouseButton button, float x, float y);
    void doubleClick(MapTarget target, MouseButton button, float x, float y);

    // One tick of the ghost animation; `random` gives uniform numbers in [0, 1).
    void animateGhosts(const std::function<double()>& random);

    // Back to Idle with nothing selected or in progress (after the map has been replaced).
    void reset();

    int dragOffsetX() const { return dragOffsetX_; }
    int dragOffsetY() const { return dragOffsetY_; }

private:
    void backgroundPress(MouseButton button, float x, float y);
    void iconPress(int i, MouseButton button, float x, float y);
    void iconRelease(int i, MouseButton button, float x, float y);
    void openDialogAt(int i, int slot);
    void startLink(int i, int slot);
    void endLinkAt(int i, int slot);
    void dropSite(int i, float x, float y);
    // Ends a drag of an icon or label at (x, y): the element's new left and top, and whether
    // they lie on the board.
    bool endDrag(float x, float y, float& left, float& top);
    void refuseDrop(const char* action, const char* message);
    bool linkExists(int siteA, int slotA, int siteB, int slotB) const;
    void iconMove(int i, float x, float y);
    void labelPress(int j, MouseButton button, float x, float y);
    void labelRelease(int j, MouseButton button, float x, float y);
    void labelMove(int j, float x, float y);
    void backgroundMove(float x, float y);
    void clearSelection();
    void cancelNewLine();
    void hideHover();
    bool insideMap(float left, float top) const;
    bool validSite(int i) const;

    Document& doc_;
    MapEditorHost& host_;
    std::int16_t dragOffsetX_ = 0;
    std::int16_t dragOffsetY_ = 0;
};

}  // namespace kestrel
