#pragma once

#ifdef KESTREL_BUILD_LAYER
#error "The configuration build and the command line never see the document; use the model."
#endif
// The open document: the network, its drawing and the undo history. The application owns the
// one instance; windows, dialogs and the desktop's build take it by reference.
//
// The operations below are the one door through which the map changes. Each one changes the
// model, brings the drawing up to date from it, records one undo step, sets mapDirty from the
// history (changed unless the map is back at the state last saved or opened) and then tells the
// listeners once what changed. Views read `model` and `drawing`, which are read-only: the
// compiler refuses a write from anywhere else. (What is selected, the gesture in progress and
// the shapes only the window shows belong to the map editor, not to the map.)

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/drawing.h"
#include "model/history.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace kestrel {

// What one operation changed, for the views.
struct DocumentChange {
    enum : unsigned {
        Sites = 1u << 0,     // a site's record, icon or label (`site`, or several when 0)
        Links = 1u << 1,     // links were added, removed or edited
        Options = 1u << 2,   // the build options
        Replaced = 1u << 3,  // the whole map was replaced: open, new, reduce, undo, redo
        Dirty = 1u << 4,     // mapDirty may have changed
        History = 1u << 5,   // what undo and redo would do may have changed
        FileName = 1u << 6,  // currentFileName
        Renumbered = 1u << 7,  // sites or links were removed and later indices moved down
    };
    unsigned what = 0;
    int site = 0;         // the one site concerned; 0 when several or none
    std::string action;   // the user action, as the Edit menu names it; empty for open and save
    bool has(unsigned w) const { return (what & w) != 0; }
};

using DocumentListener = std::function<void(const DocumentChange&)>;

// Keeps a listener attached while it lives. Safe to destroy after the document.
class DocumentSubscription {
public:
    DocumentSubscription() = default;
    DocumentSubscription(const DocumentSubscription&) = delete;
    DocumentSubscription& operator=(const DocumentSubscription&) = delete;
    DocumentSubscription(DocumentSubscription&& o) noexcept;
    DocumentSubscription& operator=(DocumentSubscription&& o) noexcept;
    ~DocumentSubscription();

private:
    friend struct Document;
    struct Table;
    DocumentSubscription(std::weak_ptr<Table> t, int id) : table_(std::move(t)), id_(id) {}
    std::weak_ptr<Table> table_;
    int id_ = 0;
};

// A node's new icon position (left, top), for moves of several nodes at once.
struct NodePlace {
    int site = 0;
    float left = 0;
    float top = 0;
    bool operator==(const NodePlace&) const = default;
};

// The four options of the build options dialog.
struct BuildOptions {
    float maxQDifference = 0;
    float maxQChangePercent = 0;
    float maxAlternateQ = 0;
    std::int16_t maxSecondaryRoutes = 1;
};

// What an edit may change of the model (document.cpp).
struct EditScope;

struct Document {
private:
    NetworkModel model_;
    Drawing drawing_;

public:
    // Read-only views of the map; only the operations below change it.
    const NetworkModel& model = model_;
    const Drawing& drawing = drawing_;
    // Folder of an untitled map: where the program was started.
    std::string startFolder = ".";
    // A program setting, never stored in the map: the build and the Edit buttons may follow
    // information-text names out of the map's folder.
    bool allowTextsOutside = false;
    // The file under model.currentFileName as last opened or saved (unknown for an untitled
    // map): Save compares it with the disk to notice another program's changes.
    FileStamp fileStamp;

    Document();
    Document(const Document& o);
    Document& operator=(const Document& o);
    ~Document();

    [[nodiscard]] DocumentSubscription subscribe(DocumentListener listener);

    // ---- the document as a whole ----
    // New: an empty, untitled map with an empty history.
    void clear();
    // Open: the map is read into a fresh model and taken over only when the read succeeded.
    // On failure the document is an empty, untitled map that keeps maxSecondaryRoutes (so a
    // later Save can never overwrite the unreadable file). Either way the history is empty.
    MapReadResult load(const std::string& path);
    // After a successful save under `fileName`: the map is unchanged from here.
    void markSaved(const std::string& fileName, const FileStamp& stamp = {});
    // The current map becomes the start of the history, unchanged (fixtures, after building a
    // map by hand).
    void resetHistory();
    // A map made by hand (fixtures, tests) is taken over as Open takes a map it read: drawn
    // anew, with a fresh history, unchanged.
    void adoptModel(const NetworkModel& m);
    // The board the map window shows (map units); the drop rules follow it. Not a change of
    // the map: no step, no notice.
    void setBoardSize(float width, float height);

    // ---- edits: each is one undo step ----
    // Out of memory half-way through an edit leaves the map as it was before it (and the
    // exception goes on to the command).
    // A node of the given kind with the defaults of new nodes, at the bottom of the drawing.
    AddResult addNode(SiteKind kind, float x = 150, float y = 500);
    void moveSite(int site, float left, float top);
    void moveLabel(int site, float left, float top);  // label's new left and top on the board
    // A link between two slots, with Q 1 and no digipeater; its line is drawn on top and styled
    // against the links before it. Returns its index.
    int addLink(int fromSite, int fromSlot, int toSite, int toSlot);
    // Q factor and digipeater of a link; its line takes its resting colour again.
    void editLink(int link, float q, const std::string& digi);
    // 1 when deleted; 0 (the map still counts as changed) when there were no links.
    int deleteLink(int link);
    // A node dialog's Save: the edited record replaces the site's; the label's text becomes
    // siteLabelText unless the dialog leaves the label alone.
    enum class Label { Refresh, Keep };
    void commitSite(int site, const Site& edited, const std::string& action,
                    Label label = Label::Refresh);
    // Several nodes moved by one gesture (a group drag, a nudge, an align), each label with
    // its icon: one step named `action`. With `mergeWithLast` the step replaces the last one
    // when that has the same name and nothing was undone since (presses of an arrow key that
    // follow one another). Moves to where a node already is change nothing: no step at all.
    void moveNodes(const std::vector<NodePlace>& places, const std::string& action,
                   bool mergeWithLast = false);
    // A site or a switch, with every link that ends at it.
    void deleteSite(int site);
    // Several nodes with every link that ends at any of them: one step.
    void deleteNodes(std::vector<int> sites);
    // Appends nodes (records as given) and the links between them (ends numbered 1.. within
    // `sites`): one step, "Paste". Refused, with nothing changed, when the tables have no room.
    AddResult pasteNodes(const std::vector<Site>& sites, const std::vector<Link>& links);
    void removeSwitch(int site, int slot);
    // Shrinks the map to three quarters; on failure nothing changes and no step is recorded.
    ReduceResult reduceMap(const std::string& scratchFolder);
    void setBuildOptions(const BuildOptions& options);
    // The site's place, kept in its `reserved2` (see model/place.h): `place` is the text to
    // keep, as placeTextFromInput gives it. The same text again makes no step.
    void setSitePlace(int site, const std::string& place);
    // Every site with a place to its place on the board (positionsFromPlaces), the others left
    // where they are. Returns the number of sites placed; with none, nothing changes.
    int arrangeByPlaces();
    // An edit that ended without changing anything (a drop outside the board, a Save with
    // nothing altered) still counts as a change of the map.
    void markChanged(const std::string& action);

    // ---- undo and redo ----
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    std::string undoName() const { return history_.undoName(); }
    std::string redoName() const { return history_.redoName(); }
    // Puts the map back as it was before / after the step; false when there is none. Out of memory
    // leaves the map, its drawing and the history as they were (and the exception goes on to the
    // command).
    bool undo();
    bool redo();
    const History& history() const { return history_; }

private:
    // Tests build maps by hand through it (tests/support); nothing else may write the map.
    friend struct DocumentFixture;
    // Runs an edit that changes no more of the model than `scope` says; on std::bad_alloc the
    // map is put back as the last step left it and the exception goes on to the command that
    // started the edit.
    template <class Edit>
    void allOrNothing(const EditScope& scope, Edit&& edit);
    void commit(const std::string& action, unsigned what, int site, bool merge = false);
    bool stepInHistory(bool forward);
    void startHistory();
    // A model read or made aside becomes the map: drawn anew, with a fresh history.
    void takeOver(NetworkModel& fresh);
    void updateDirty();
    // The listeners as they are now. Taken before a change is made, so that running out of
    // memory while copying them stops the change instead of leaving the views untold.
    std::vector<DocumentListener> listenersNow() const;
    static void tell(const std::vector<DocumentListener>& listeners, const DocumentChange& change);
    void notify(const DocumentChange& change);

    History history_;
    // Set by an edit that changed nothing: the map counts as changed until the history moves.
    bool changedWithoutStep_ = false;
    // Set once an edit's step is recorded: from then on, running out of memory keeps the edit.
    bool stepMade_ = false;
    std::shared_ptr<DocumentSubscription::Table> listeners_;
};

// The folder against which plain file names are resolved: the folder of the open map file, or
// the start folder while the map is untitled.
std::string documentFolder(const Document& doc);

}  // namespace kestrel
