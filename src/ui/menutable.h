#pragma once
// The main window's menus as one table: each row is a menu, a separator, a submenu or a command
// (object name, caption, keys, what it runs) and names the guard that says when the command
// can be chosen. The menus are built from the table and every command's enabled state is
// computed from it in one place (MainWindow::updateCommandStates), so a new command is one row.

#include <array>
#include <span>

class QAction;
class QMenu;

namespace kestrel {

class MainWindow;

// When a command can be chosen.
enum class CommandGuard {
    Always,
    Never,           // shown, never available
    Idle,            // only while the map is idle and no build runs
    IdleWithRecent,  // idle, and some map was opened or saved before
    CanUndo,         // the history has a step back
    CanRedo,         // the history has a step forward
    LinkPicked,      // the map editor holds a picked link (it says so through its host)
    Selection,       // a picked link or selected nodes: something the Delete key deletes
};

// What the guards are computed from, taken from the window at one moment.
struct CommandConditions {
    bool idle = false;
    bool canUndo = false;
    bool canRedo = false;
    bool linkPicked = false;
    bool nodesSelected = false;
    bool hasRecent = false;
};

bool commandEnabled(CommandGuard guard, const CommandConditions& now);

struct CommandRow {
    enum class Kind {
        Menu,       // starts a top-level menu; the rows after it fill it
        Command,    // an action made for the row
        Separator,
        Submenu,    // `submenu` makes it; `name` is the object name of its menu action
        Existing,   // an action made elsewhere (a dock's toggle), given this name and caption
    };
    Kind kind = Kind::Command;
    const char* name = "";     // object name, which the tests and the status window look for
    const char* caption = "";  // UTF-8, with its `&` marks
    std::array<int, 2> keys{};  // combined key codes; 0 for none
    CommandGuard guard = CommandGuard::Always;
    void (*triggered)(MainWindow&) = nullptr;
    // A checkable command: told of every change of its check mark, also one made by the
    // settings at start-up.
    bool checkable = false;
    void (*toggled)(MainWindow&, bool on) = nullptr;
    QMenu* (*submenu)(MainWindow&, QMenu* parent) = nullptr;
    QAction* (*existing)(MainWindow&) = nullptr;
    // Where the window keeps the action, for the commands it changes later.
    QAction* MainWindow::*store = nullptr;
};

}  // namespace kestrel
