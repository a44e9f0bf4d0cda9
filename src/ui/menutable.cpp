// The main window's menus, built from one table, and the enabling of their commands, computed
// from the same table.

#include "ui/menutable.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "model/fixedtexts.h"
#include "ui/application.h"
#include "ui/atlaspanel.h"
#include "ui/calloverlay.h"
#include "ui/guibuild.h"
#include "ui/legend.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/networkpanel.h"
#include "ui/verifypanel.h"

namespace kestrel {

// Builds the menu bar from one table of rows and decides which commands can be chosen. createMenus
// walks the rows in order, hanging them under the latest Menu row, and records the guard of each
// action it adds in guarded_. updateCommandStates then takes one snapshot of the window's state
// and runs it through commandEnabled for those recorded pairs. Nothing is polled, so code that
// changes a condition has to call updateCommandStates afterwards; updateUndoActions and
// setDeleteLinkEnabled end with that call. The stored action pointers are set by createMenus, so
// it must run before updateUndoActions.
bool commandEnabled(CommandGuard guard, const CommandConditions& now)
{
    // There is no default label, so a compiler can warn when a new guard is left out here; the
    // return after the switch leaves a value outside the enum disabled.
    switch (guard) {
    case CommandGuard::Always: return true;
    case CommandGuard::Never: return false;
    case CommandGuard::Idle: return now.idle;
    case CommandGuard::IdleWithRecent: return now.idle && now.hasRecent;
    case CommandGuard::CanUndo: return now.canUndo;
    case CommandGuard::CanRedo: return now.canRedo;
    case CommandGuard::LinkPicked: return now.linkPicked;
    case CommandGuard::Selection: return now.linkPicked || now.nodesSelected;
    }
    return false;
}

namespace {

using Kind = CommandRow::Kind;
using Guard = CommandGuard;

// The modifier bits and the key end up in one int, the form that CommandRow::keys holds and
// QKeySequence takes. It is never 0, which marks an empty key slot.
constexpr int ctrl(Qt::Key key) { return (Qt::CTRL | key).toCombined(); }
constexpr int ctrlShift(Qt::Key key) { return (Qt::CTRL | Qt::SHIFT | key).toCombined(); }

// A row copies only the pointers of its texts, so they must outlive the table; literals and
// constants do. The same holds for the other row makers below.
CommandRow menu(const char* name, const char* caption)
{
    CommandRow r;
    r.kind = Kind::Menu;
    r.name = name;
    r.caption = caption;
    return r;
}

CommandRow separator(const char* name)
{
    CommandRow r;
    r.kind = Kind::Separator;
    r.name = name;
    return r;
}

// Kind stays at its default, Command. A key list with one entry leaves the second at 0, and {}
// leaves both at 0, meaning no shortcut. The handler is a plain function pointer, so the lambdas
// in the table can't capture and get the window as their argument. With nullptr the entry appears
// but nothing is connected to it.
CommandRow command(const char* name, const char* caption, std::array<int, 2> keys, Guard guard,
                   void (*triggered)(MainWindow&))
{
    CommandRow r;
    r.name = name;
    r.caption = caption;
    r.keys = keys;
    r.guard = guard;
    r.triggered = triggered;
    return r;
}

// Only toggled is filled, never triggered, so the handler follows the check mark and not the
// click. With nullptr, as for the trace row, nothing is connected and the mark is just state to be
// read from the stored action.
CommandRow checkable(const char* name, const char* caption, std::array<int, 2> keys,
                     void (*toggled)(MainWindow&, bool))
{
    CommandRow r = command(name, caption, keys, Guard::Always, nullptr);
    r.checkable = true;
    r.toggled = toggled;
    return r;
}

// Wraps a finished row of another maker. It holds a pointer to member and not an address, because
// the table is shared and static while the action belongs to one window; createMenus applies it to
// its own window.
CommandRow stored(CommandRow r, QAction* MainWindow::*store)
{
    r.store = store;
    return r;
}

// The guard acts on the action that opens the submenu, so a disabled row greys the whole submenu.
// The entries inside are the maker's business and get no guard here.
CommandRow submenu(const char* name, const char* caption, Guard guard,
                   QMenu* (*make)(MainWindow&, QMenu*))
{
    CommandRow r;
    r.kind = Kind::Submenu;
    r.name = name;
    r.caption = caption;
    r.guard = guard;
    r.submenu = make;
    return r;
}

// The guard stays Always. The function hands over an action that something else made, and
// createMenus gives it this row's name and caption.
CommandRow existing(const char* name, const char* caption, QAction* (*action)(MainWindow&))
{
    CommandRow r;
    r.kind = Kind::Existing;
    r.name = name;
    r.caption = caption;
    r.existing = action;
    return r;
}

}  // namespace

// Row order is menu order, and a Menu row must come first. As a member function it lends its
// lambdas the access rights of MainWindow, so they can use the window's own members directly.
std::span<const CommandRow> MainWindow::commandTable()
{
    using W = MainWindow;
    // Static because the returned span only points at the rows: they must outlive the call. They
    // are built once, on the first call.
    static const CommandRow rows[] = {
        menu("File_menu", "&File"),
        command("menu_new", "&New", {ctrl(Qt::Key_N)}, Guard::Idle, [](W& w) { w.onNew(); }),
        command("menu_load", "&Open", {ctrl(Qt::Key_O)}, Guard::Idle, [](W& w) { w.onOpen(); }),
        submenu("menu_recent_item", "Open &recent", Guard::IdleWithRecent,
                [](W& w, QMenu* parent) {
                    // Menu and entry have separate object names: "menu_recent" is the menu itself,
                    // "menu_recent_item" the action that opens it. The title and the place in the
                    // File menu come from createMenus.
                    w.recentMenu_ = new QMenu(parent);
                    w.recentMenu_->setObjectName(QStringLiteral("menu_recent"));
                    return w.recentMenu_;
                }),
        command("Menu_save", "&Save", {ctrl(Qt::Key_S)}, Guard::Idle, [](W& w) { w.onSave(); }),
        separator("s1"),
        command("Menu_saveas", "Sa&ve as ...", {ctrl(Qt::Key_V)}, Guard::Idle,
                [](W& w) { w.onSaveAs(); }),
        command("export_picture", "Export picture\u2026", {}, Guard::Idle,
                [](W& w) { w.onExportPicture(); }),
        command("export_network", "Export network\u2026", {}, Guard::Idle,
                [](W& w) { w.onExportNetwork(); }),
        separator("s2"),
        command("switch_load", "&Add site", {ctrl(Qt::Key_A)}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::SITE); }),
        command("add_user", "Add &user", {ctrl(Qt::Key_U)}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::USER); }),
        command("add_interface", "Add map interface", {}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::MAP); }),
        command("add_ghost", "Add ghost site", {}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::GHOST); }),
        command("add_tnc", "Add single TNC", {}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::TNC); }),
        command("add_dr200", "Add DR200", {}, Guard::Idle,
                [](W& w) { w.addNode(SiteKind::DR200); }),
        separator("s3"),
        command("menu_print", "&Print", {ctrl(Qt::Key_P)}, Guard::Idle,
                [](W& w) { w.onPrint(); }),
        command("print_preview", "Print pre&view\u2026", {}, Guard::Idle,
                [](W& w) { w.onPrintPreview(); }),
        command("menu_print_setup", "Print setup", {}, Guard::Never, nullptr),
        separator("s4"),
        command("menu_exit", "E&xit", {ctrl(Qt::Key_X)}, Guard::Always,
                [](W& w) { w.onExit(); }),

        menu("menu_edit", fixedtext::kEditMenu),
        stored(command("edit_undo", "&Undo", {ctrl(Qt::Key_Z)}, Guard::CanUndo,
                       [](W& w) { w.onUndo(); }),
               &W::undoAction_),
        stored(command("edit_redo", "&Redo", {ctrl(Qt::Key_Y), ctrlShift(Qt::Key_Z)},
                       Guard::CanRedo, [](W& w) { w.onRedo(); }),
               &W::redoAction_),
        separator("edit_history_separator"),
        stored(command("delete_link", "&Delete link", {ctrl(Qt::Key_D)}, Guard::LinkPicked,
                       [](W& w) { w.onDeleteLink(); }),
               &W::deleteLinkAction_),
        // Reducing lets go of a picked link itself and waits for anything else.
        command("reduce_map", "Reduce Map", {}, Guard::Always, [](W& w) { w.onReduceMap(); }),
        separator("edit_selection_separator"),
        // Ctrl+A stays Add site and Ctrl+V Save as: the selection's commands take Shift.
        command("edit_select_all", "Select all", {ctrlShift(Qt::Key_A)}, Guard::Always,
                [](W& w) { w.onSelectAll(); }),
        command("edit_copy", "Copy", {ctrl(Qt::Key_C)}, Guard::Always, [](W& w) { w.onCopy(); }),
        command("edit_paste", "Paste", {ctrlShift(Qt::Key_V)}, Guard::Always,
                [](W& w) { w.onPaste(); }),
        command("edit_delete_selection", "Delete selection", {}, Guard::Always,
                [](W& w) { w.onDeleteSelection(); }),
        submenu("edit_align_item", "Align", Guard::Always,
                [](W& w, QMenu* parent) { return w.createAlignMenu(parent); }),

        menu("compile_menu", fixedtext::kCompileMenu),
        stored(command("compile_build", "&Build .CNF files", {ctrl(Qt::Key_B)}, Guard::Idle,
                       [](W& w) { w.onBuild(); }),
               &W::buildAction_),
        command("Make_NPA", "Generate .NPA File", {}, Guard::Always, nullptr),  // does nothing
        separator("sepx1"),
        command("build_options", ".CN&F Build Options", {ctrl(Qt::Key_F)}, Guard::Always,
                [](W& w) { w.onBuildOptions(); }),
        // The calls through the files the build would write, and what single failures cost.
        command("compile_verify", "&Verify", {}, Guard::Always,
                [](W& w) {
                    runCommand(&w, "verify the calls", [&w] {
                        // The panel is made and docked on the first run only; later runs find
                        // verifyPanel_ set and reuse it.
                        if (!w.verifyPanel_) {
                            w.verifyPanel_ = new VerifyPanel(w);
                            w.addDockWidget(Qt::RightDockWidgetArea, w.verifyPanel_);
                        }
                        w.verifyPanel_->run();
                    });
                }),
        separator("s5"),
        stored(checkable("build_trace", "&Trace mode on", {ctrl(Qt::Key_T)}, nullptr),
               &W::traceAction_),
        // A map from someone else must not copy local files into switch texts: off unless the
        // user turns it on for texts shared between maps.
        stored(checkable("allow_outside_texts",
                         "Allow information texts outside the map's folder", {},
                         [](W& w, bool on) {
                             // toggled reports a change by setChecked as well as by a click, so
                             // the document's flag follows the mark either way.
                             w.doc_->allowTextsOutside = on;
                             w.saveSettings();
                         }),
               &W::outsideTextsAction_),
        separator("compile_sep_atlas"),
        command("compile_atlas", "Check against neighbouring maps\u2026", {}, Guard::Always,
                [](W& w) { w.atlas_->choose(); }),

        menu("menu_view", "     &View"),
        command("view_zoom_in", "Zoom &in", {ctrl(Qt::Key_Plus), ctrl(Qt::Key_Equal)},
                Guard::Always, [](W& w) { w.onZoomIn(); }),
        command("view_zoom_out", "Zoom &out", {ctrl(Qt::Key_Minus)}, Guard::Always,
                [](W& w) { w.onZoomOut(); }),
        command("view_actual_size", "&Actual size", {ctrl(Qt::Key_0)}, Guard::Always,
                [](W& w) { w.onActualSize(); }),
        command("view_fit", "&Fit map", {ctrl(Qt::Key_9)}, Guard::Always,
                [](W& w) { w.onFitMap(); }),
        separator("view_sep1"),
        checkable("view_q_factors", "Show link &Q factors", {},
                  [](W& w, bool on) {
                      // The options are read, changed in one field and set back whole, so the
                      // other drawing options keep their values.
                      DrawOptions o = w.canvas_->drawOptions();
                      o.linkQFactors = on;
                      w.canvas_->setDrawOptions(o);
                  }),
        stored(checkable("view_show_grid", "Show grid", {},
                         [](W& w, bool) {
                             // The new state isn't passed on. The action already has it when
                             // toggled is emitted, so code that asks showGridAction_ sees the new
                             // value. The snap row below works the same way.
                             w.applyGrid();
                             w.saveSettings();
                         }),
               &W::showGridAction_),
        stored(checkable("view_snap_grid", "Snap to grid", {},
                         [](W& w, bool) {
                             w.applyGrid();
                             w.saveSettings();
                         }),
               &W::snapAction_),
        command("view_grid_spacing", "Grid spacing...", {}, Guard::Always,
                [](W& w) {
                    bool ok = false;
                    // The field holds a float, the dialog whole numbers: a spacing of 44.6 is
                    // offered as 45. The limits are 15 and 3000. The step of 15 applies to the
                    // arrows only, so a typed 20 is accepted as it is.
                    const int v =
                        QInputDialog::getInt(&w, QStringLiteral("Grid spacing"),
                                             QStringLiteral("Spacing of the grid in map units:"),
                                             qRound(w.gridSpacing_), 15, 3000, 15, &ok);
                    // Cancel leaves the spacing, the grid and the settings untouched.
                    if (!ok)
                        return;
                    w.gridSpacing_ = static_cast<float>(v);
                    w.applyGrid();
                    w.saveSettings();
                }),
        separator("view_sep2"),
        existing("view_panel", "&Network panel",
                 [](W& w) { return w.panel_->toggleViewAction(); }),
        existing("view_legend", "&Legend", [](W& w) { return w.legend_->toggleViewAction(); }),
        command("view_find", "&Find ...", {ctrlShift(Qt::Key_F)}, Guard::Always,
                [](W& w) { w.findBar_->start(); }),
        command("view_find_next", "Find &next", {int(Qt::Key_F3)}, Guard::Always,
                [](W& w) {
                    // Without a text there is nothing to step through, so F3 opens the bar
                    // instead. Escape hides the bar but keeps its text, so F3 goes on through the
                    // matches even while the bar is hidden.
                    if (w.findBar_->field()->text().isEmpty())
                        w.findBar_->start();
                    else
                        w.findBar_->findNext();
                }),
        separator("view_sep_places"),
        command("view_arrange_places", "Arrange by places", {}, Guard::Idle,
                [](W& w) { w.onArrangeByPlaces(); }),
        separator("view_sep3"),
        command("view_routes", "&Routes of a switch...", {}, Guard::Always,
                [](W& w) { w.onRoutesOfSwitch(); }),
        command("view_weak_spots", "&Weak spots", {}, Guard::Always,
                [](W& w) { w.callOverlay_->showWeakSpots(); }),
        command("view_close_calls", "&Close route view", {}, Guard::Always,
                [](W& w) { w.callOverlay_->close(); }),
    };
    return rows;
}

// Menu and Separator rows leave the loop body early, as they have no command to guard. The other
// kinds each produce an action and share the steps after the switch: object name, stored pointer,
// guard. Call it once per window, since it appends to the menu bar and to guarded_.
void MainWindow::createMenus()
{
    // Null until the first Menu row; a row of another kind before it would use a null menu.
    QMenu* menu = nullptr;
    for (const CommandRow& row : commandTable()) {
        const QString caption = QString::fromUtf8(row.caption);
        QAction* action = nullptr;
        switch (row.kind) {
        case Kind::Menu:
            menu = menuBar()->addMenu(caption);
            menu->setObjectName(QString::fromLatin1(row.name));
            continue;
        case Kind::Separator:
            menu->addSeparator()->setObjectName(QString::fromLatin1(row.name));
            continue;
        case Kind::Submenu: {
            // The maker gets the current menu as parent for the new one. Its menuAction is the
            // entry shown in the parent, so name and guard go to that action.
            QMenu* sub = row.submenu(*this, menu);
            sub->setTitle(caption);
            menu->addMenu(sub);
            action = sub->menuAction();
            break;
        }
        case Kind::Existing:
            // Runs while the menus are being built, unlike the triggered handlers, which run when
            // a command is chosen. So panel_ and legend_ must exist before createMenus is called.
            // addAction doesn't take ownership; the action stays with its maker.
            action = row.existing(*this);
            action->setText(caption);
            menu->addAction(action);
            break;
        case Kind::Command:
            action = menu->addAction(caption);
            // The first key of the list is the primary one, which the menu shows. Redo shows
            // Ctrl+Y and also answers to Ctrl+Shift+Z. A row with a second key must have a first
            // one too.
            if (row.keys[1] != 0)
                action->setShortcuts({QKeySequence(row.keys[0]), QKeySequence(row.keys[1])});
            else if (row.keys[0] != 0)
                action->setShortcut(QKeySequence(row.keys[0]));
            action->setCheckable(row.checkable);
            // The lambda copies the function pointer and doesn't refer to the row. With the window
            // as context object, the connection ends when the window is destroyed.
            if (const auto run = row.triggered)
                connect(action, &QAction::triggered, this, [this, run] { run(*this); });
            if (const auto run = row.toggled)
                connect(action, &QAction::toggled, this, [this, run](bool on) { run(*this, on); });
            break;
        }
        action->setObjectName(QString::fromLatin1(row.name));
        // Writes the action into the member of this window that the row names, such as
        // undoAction_.
        if (row.store)
            this->*row.store = action;
        guarded_.emplace_back(row.guard, action);
    }
    // Gives the new actions their first state. It reads doc_ and canvas_, so both must be set by
    // now; the mode label may still be missing.
    updateCommandStates();
}

// Most values are asked for afresh here. linkPicked_ is the exception: it is the last value given
// to setDeleteLinkEnabled.
CommandConditions MainWindow::commandConditions() const
{
    CommandConditions now;
    // Idle is defined as having no reason to be blocked, so the enabled commands and the text in
    // the mode label can't contradict each other.
    now.idle = blockedReason().isEmpty();
    now.canUndo = doc_->canUndo();
    now.canRedo = doc_->canRedo();
    now.linkPicked = linkPicked_;
    now.nodesSelected = !canvas_->editor().selection().empty();
    now.hasRecent = !recent_.isEmpty();
    return now;
}

// An empty text means idle, and commandConditions relies on that. A new map mode that should hold
// back the Idle commands therefore needs a text here.
QString MainWindow::blockedReason() const
{
    // The runner is asked before the map mode, so a running build is reported even when the canvas
    // is in another mode, for example with a link selected.
    if (buildRunner_ && buildRunner_->running())
        return QStringLiteral("A build is running: wait for it to end or press Stop");
    switch (canvas_->mode()) {
    case MapMode::Idle: return {};
    case MapMode::LinkSelected:
        return QStringLiteral("A link is selected: click the map to release it");
    case MapMode::DrawingLink:
        return QStringLiteral("A link is being drawn: click the map to cancel it");
    case MapMode::MovePending:
        return QStringLiteral("A site is waiting to be moved: click the map where it should go");
    case MapMode::EditingLink: return QStringLiteral("The link editor is open");
    case MapMode::Building:
        return QStringLiteral("A build is running: wait for it to end or press Stop");
    case MapMode::DraggingSite:
    case MapMode::DraggingLabel: return QStringLiteral("Release the mouse button to drop");
    case MapMode::SelectingArea:
        return QStringLiteral("Release the mouse button to select what the frame holds");
    }
    return {};
}

void MainWindow::updateCommandStates()
{
    // One snapshot serves the whole loop, so the actions are judged by the same state.
    const CommandConditions now = commandConditions();
    for (const auto& [guard, action] : guarded_)
        action->setEnabled(commandEnabled(guard, now));
    // The label may not exist yet when createMenus makes the first call. Once the map is idle the
    // empty reason clears it.
    if (modeLabel_)
        modeLabel_->setText(blockedReason());
}

// Call it after a change of the undo history. Captions and enabled states are renewed together, so
// an entry doesn't name a step that can no longer be taken.
void MainWindow::updateUndoActions()
{
    // "&Undo" with the step name "move site" becomes "&Undo move site"; with an empty name the
    // verb stands alone, without a trailing space.
    const auto caption = [](const char* verb, const std::string& action) {
        QString c = QString::fromLatin1(verb);
        if (!action.empty())
            c += QLatin1Char(' ') + QString::fromStdString(action);
        return c;
    };
    undoAction_->setText(caption("&Undo", doc_->undoName()));
    redoAction_->setText(caption("&Redo", doc_->redoName()));
    updateCommandStates();
}

// Only records the fact and has the states computed again. Enabling deleteLinkAction_ directly
// would last just until the next updateCommandStates.
void MainWindow::setDeleteLinkEnabled(bool enabled)
{
    linkPicked_ = enabled;
    updateCommandStates();
}

}  // namespace kestrel
