#pragma once
// The map editor's interaction rules, without Qt: mouse events in map units on an element of
// the drawing (background, icon i, label i) change the document through its operations;
// dialogs, messages, questions, menus, the beep, the pointer shape and the "&Delete link" item
// are asked of a host. The editor owns the passing state (EditorState): what is selected, the
// gesture in progress and the shapes only the window shows. The canvas widget feeds it events
// and paints its state over the drawing; tests feed it whole gestures.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "editor/editorstate.h"
#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

enum class MouseButton { Left, Right, Other };
enum class PointerShape { Normal, MoveTarget };
enum class MessageIcon { None, Stop };
// The map's context menus: on the empty map, and inside a selection of several nodes.
enum class ContextMenu { EmptyMap, Selection };

// What the editor needs from the window around it. Every call is synchronous: the dialogs
// and menus are modal and return when they have closed.
class MapEditorHost {
public:
    virtual ~MapEditorHost() = default;
    // The node dialog for a site (and a SITE's or MAP's switch slot, 0 for the node itself).
    virtual void openNodeDialog(int site, int slot) = 0;
    // The link editor for a link; mapMode is EditingLink meanwhile.
    virtual void openLinkEditor(int link) = 0;
    virtual void showMessage(const std::string& text, MessageIcon icon) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // A context menu at a map point.
    virtual void openContextMenu(ContextMenu menu, float x, float y) = 0;
    virtual void beep() = 0;
    virtual void setPointerShape(PointerShape shape) = 0;
    virtual void setDeleteLinkEnabled(bool enabled) = 0;
    // The selection of nodes changed (how many are selected now).
    virtual void selectionChanged(int count) = 0;
    // The drawing or the editor's state changed and should be painted again.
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

// The grid of the map: drops and nudges land on it while snapping is on.
struct GridSettings {
    bool snap = false;
    float spacing = 150;  // map units, also one arrow-key step
};

// Ways to line up the selected nodes (Edit > Align).
enum class Alignment {
    Left,
    Centre,
    Right,
    Top,
    Middle,
    Bottom,
    DistributeHorizontally,
    DistributeVertically,
};
const char* alignmentActionName(Alignment a);

// Keys for events that carry them.
struct KeyModifiers {
    bool toggle = false;  // Ctrl: a click adds a node to the selection or takes it out
};

class MapEditor {
public:
    MapEditor(Document& doc, MapEditorHost& host);

    // Events. (x, y) are map coordinates, not relative to the target: the editor works out the
    // position inside an icon or label itself. A double-click arrives as press, release,
    // double-click, release; the canvas reports the second press as the double-click.
    void press(MapTarget target, MouseButton button, float x, float y, KeyModifiers keys = {});
    void release(MapTarget target, MouseButton button, float x, float y);
    void move(MapTarget target, float x, float y);
    // Press and release both on the map background.
    void backgroundClick(MouseButton button, float x, float y);
    void doubleClick(MapTarget target, MouseButton button, float x, float y);

    // One tick of the ghost animation; `random` gives uniform numbers in [0, 1).
    void animateGhosts(const std::function<double()>& random);

    // Back to Idle with nothing selected or in progress (after the map has been replaced).
    void reset();

    // ---- the selection ----
    const std::vector<int>& selection() const { return state_.selection; }
    void selectAll();
    void setSelection(std::vector<int> sites);
    void clearSelection();
    // Selects link k as a left click near its line does on the idle map (a link selected before
    // and the selected nodes are let go). False, changing nothing, while the map is busy with
    // another gesture or when k is no link.
    bool selectLink(int k);
    // Moves the selection by whole grid steps (Shift makes one press ten steps). Presses that
    // follow one another within a second make one undo step; `nowMs` is a steady clock.
    void nudge(int stepsX, int stepsY, std::int64_t nowMs);
    // Asks once, naming how many nodes and links go, then deletes them as one step. False when
    // nothing was deleted.
    bool deleteSelection();
    void align(Alignment how);
    // The selected nodes and the links between them, as text for the clipboard; empty when
    // nothing is selected.
    std::string copySelection() const;
    // Pastes a copy: 300 map units right and down of where it was copied from, or with the
    // copy's top-left corner at `at` (map units). The pasted nodes become the selection. False
    // when the text held no copy or the map has no room (the host was told).
    bool paste(const std::string& text, std::optional<std::pair<float, float>> at = {});
    // A node of a kind with its icon's centre at a map point (the context menu).
    AddResult addNodeAt(SiteKind kind, float x, float y);

    void setGrid(const GridSettings& grid) { grid_ = grid; }
    const GridSettings& grid() const { return grid_; }

    // The passing state, for the canvas to paint and the window's guards to read. The desktop
    // build holds the map in Building and shows its frame and trace through `state()`.
    const EditorState& state() const { return state_; }
    EditorState& state() { return state_; }

    int dragOffsetX() const { return dragOffsetX_; }
    int dragOffsetY() const { return dragOffsetY_; }

private:
    void backgroundPress(MouseButton button, float x, float y);
    void iconPress(int i, MouseButton button, float x, float y, KeyModifiers keys);
    void iconRelease(int i, MouseButton button, float x, float y);
    void openDialogAt(int i, int slot);
    void startLink(int i, int slot);
    void endLinkAt(int i, int slot);
    void dropSites(float x, float y);
    // Ends a drag of an icon or label at (x, y): the element's new left and top.
    void endDrag(float x, float y, float& left, float& top);
    void refuseDrop(const char* action, const char* message);
    bool linkExists(int siteA, int slotA, int siteB, int slotB) const;
    void iconMove(int i, float x, float y);
    void labelPress(int j, MouseButton button, float x, float y);
    void labelRelease(int j, MouseButton button, float x, float y);
    void labelMove(int j, float x, float y);
    void backgroundMove(float x, float y);
    void endAreaSelection();
    void letGoOfLink();
    void cancelNewLine();
    void hideHover();
    void selectionNowChanged();
    void followPointer(float x, float y);
    bool insideMap(float left, float top) const;
    bool validSite(int i) const;
    float snapped(float v) const;
    void documentChanged(const DocumentChange& change);

    Document& doc_;
    MapEditorHost& host_;
    EditorState state_;
    GridSettings grid_;
    std::int16_t dragOffsetX_ = 0;
    std::int16_t dragOffsetY_ = 0;
    // The node whose icon the pointer holds in a drag, and where each dragged frame started.
    int dragSite_ = 0;
    std::vector<RectF> dragStart_;
    float pressX_ = 0, pressY_ = 0;  // where the drag's press was
    float bandX_ = 0, bandY_ = 0;    // where the rubber band was started
    std::int64_t lastNudgeMs_ = -1;
    DocumentSubscription changes_;
};

}  // namespace kestrel
