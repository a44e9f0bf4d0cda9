// The main window's side of the commands on several nodes: Select all, Copy, Paste, Delete
// selection, Align, the map's context menus, the grid settings and the count of selected nodes.
// What they do is the map editor's; the window forwards and shows.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>

#include "editor/mapeditor.h"
#include "ui/application.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

// Hands the grid's two switches to two places: snapping goes to the map editor, the visible dots
// to the canvas. They are independent, so nodes can snap to a grid that is not drawn, and a drawn
// grid need not snap.
void MainWindow::applyGrid()
{
    GridSettings grid;
    grid.snap = snapAction_->isChecked();
    // The spacing is passed even with snapping off; only the snap flag tells the editor whether to
    // use it.
    grid.spacing = gridSpacing_;
    canvas_->editor().setGrid(grid);
    // Starts from the options in force, because setDrawOptions replaces the whole struct: a fresh
    // one would reset the Q factors and hover labels to their defaults.
    DrawOptions o = canvas_->drawOptions();
    // Spacing 0 is how the canvas is told to draw no grid. The initial 150 map units put the dots
    // 10 pixels apart at zoom 1, where a pixel is 15 units.
    o.gridSpacing = showGridAction_->isChecked() ? gridSpacing_ : 0;
    canvas_->setDrawOptions(o);
}

// Delete and Backspace delete what the map has selected wherever the focus is in the window:
// a menu closed with Escape leaves the focus on the menu bar, a click on a list in the panel
// there. The shortcut is live only while something is selected, and a text field keeps the
// keys for its text (as the links list of the network panel does for its own row).
void MainWindow::createDeleteKey()
{
    deleteKeyAction_ = new QAction(QStringLiteral("Delete"), this);
    deleteKeyAction_->setObjectName(QStringLiteral("delete_key"));
    deleteKeyAction_->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    deleteKeyAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(deleteKeyAction_);
    connect(deleteKeyAction_, &QAction::triggered, this, &MainWindow::onDeleteKey);
    // A key press the canvas reports itself ends in the same slot as the shortcut, so both follow
    // one order of precedence.
    connect(canvas_, &MapCanvas::deleteKeyPressed, this, &MainWindow::onDeleteKey);
    connect(canvas_, &MapCanvas::selectionChanged, this, &MainWindow::updateCommandStates);
    // This action is not a row of the command table, so it joins the guarded list by hand. That
    // must come before the update below, or the action would miss its first enabling by guard.
    guarded_.emplace_back(CommandGuard::Selection, deleteKeyAction_);
    updateCommandStates();
}

void MainWindow::onDeleteKey()
{
    // A selected link goes first, and through its menu action, so the key does just what the menu
    // item does. The nodes are tried only when that action is disabled.
    if (deleteLinkAction_->isEnabled())
        deleteLinkAction_->trigger();
    else if (!canvas_->editor().selection().empty())
        onDeleteSelection();
}

void MainWindow::showSelectionCount(int count)
{
    if (count == 0)
        selectionLabel_->clear();
    else
        selectionLabel_->setText(count == 1 ? QStringLiteral("1 node selected")
                                            : QStringLiteral("%1 nodes selected").arg(count));
}

// The menu belongs to the given parent and is deleted with it, so the context menu can build its
// own copy each time it opens.
QMenu* MainWindow::createAlignMenu(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Align"), parent);
    menu->setObjectName(QStringLiteral("edit_align"));
    menu->menuAction()->setObjectName(QStringLiteral("edit_align_item"));
    const struct {
        const char* name;
        const char* caption;
        Alignment how;
    } rows[] = {
        {"align_left", "Left", Alignment::Left},
        {"align_centre", "Centre", Alignment::Centre},
        {"align_right", "Right", Alignment::Right},
        {"align_top", "Top", Alignment::Top},
        {"align_middle", "Middle", Alignment::Middle},
        {"align_bottom", "Bottom", Alignment::Bottom},
        {"distribute_horizontally", "Distribute horizontally", Alignment::DistributeHorizontally},
        {"distribute_vertically", "Distribute vertically", Alignment::DistributeVertically},
    };
    for (const auto& row : rows) {
        // Relies on the order of the rows: the separator falls between the six alignments and the
        // two distributions.
        if (row.how == Alignment::DistributeHorizontally)
            menu->addSeparator();
        QAction* a = menu->addAction(QString::fromLatin1(row.caption));
        a->setObjectName(QString::fromLatin1(row.name));
        // Copied for the lambda, since the rows are gone by the time an entry is chosen.
        const Alignment how = row.how;
        connect(a, &QAction::triggered, this, [this, how] {
            // Checked when the entry is chosen, not when the menu is built. Unlike
            // readyForMapCommand, idle alone does not let go of a selected link.
            if (idle())
                runCommand(this, "align the nodes", [&] { canvas_->editor().align(how); });
        });
    }
    return menu;
}

void MainWindow::onSelectAll()
{
    if (readyForMapCommand())
        canvas_->editor().selectAll();
}

void MainWindow::onCopy()
{
    // Copying needs no idle map and leaves a selected link as it is.
    const std::string text = canvas_->editor().copySelection();
    // With nothing to copy the clipboard keeps what it held.
    if (!text.empty())
        QGuiApplication::clipboard()->setText(fromBytes(text));
}

// Without a point, the place of the pasted nodes is left to the editor.
void MainWindow::onPaste() { pasteAt(std::nullopt); }

void MainWindow::pasteAt(std::optional<std::pair<float, float>> at)
{
    if (!readyForMapCommand())
        return;
    // The reverse of onCopy's conversion. Whatever text the clipboard holds is passed on; the
    // window does not check it for being nodes.
    const std::string text = toBytes(QGuiApplication::clipboard()->text());
    runCommand(this, "paste the nodes", [&] { canvas_->editor().paste(text, at); });
    updateCommandStates();
}

void MainWindow::onDeleteSelection()
{
    if (readyForMapCommand())
        runCommand(this, "delete the selection", [this] { canvas_->editor().deleteSelection(); });
}

void MainWindow::showContextMenu(ContextMenu which, const QPointF& mapPoint)
{
    // The point stays in map units and the lambdas capture it by value, so a node or a paste lands
    // where the click was, not where the pointer is when the entry is chosen.
    const auto x = static_cast<float>(mapPoint.x()), y = static_cast<float>(mapPoint.y());
    // Lives on the stack: exec below blocks until the menu closes, and the actions and the Align
    // submenu go with it on return.
    QMenu menu(this);
    menu.setObjectName(which == ContextMenu::EmptyMap ? QStringLiteral("emptyMapMenu")
                                                      : QStringLiteral("selectionMenu"));
    if (which == ContextMenu::EmptyMap) {
        const struct {
            const char* name;
            const char* caption;
            SiteKind kind;
        } kinds[] = {
            {"add_site_here", "Add site here", SiteKind::SITE},
            {"add_user_here", "Add user here", SiteKind::USER},
            {"add_interface_here", "Add map interface here", SiteKind::MAP},
            {"add_ghost_here", "Add ghost site here", SiteKind::GHOST},
            {"add_tnc_here", "Add single TNC here", SiteKind::TNC},
            {"add_dr200_here", "Add DR200 here", SiteKind::DR200},
        };
        for (const auto& k : kinds) {
            QAction* a = menu.addAction(QString::fromLatin1(k.caption));
            a->setObjectName(QString::fromLatin1(k.name));
            const SiteKind kind = k.kind;
            connect(a, &QAction::triggered, this, [this, kind, x, y] {
                if (!idle())
                    return;
                // A refusal comes back as a result with its text, which is shown as information.
                const AddResult r = canvas_->editor().addNodeAt(kind, x, y);
                if (!r.ok)
                    showAppMessage(this, QString::fromStdString(r.message),
                                   QMessageBox::Information);
            });
        }
        menu.addSeparator();
        QAction* paste = menu.addAction(QStringLiteral("Paste here"));
        paste->setObjectName(QStringLiteral("paste_here"));
        connect(paste, &QAction::triggered, this, [this, x, y] { pasteAt(std::make_pair(x, y)); });
        QAction* all = menu.addAction(QStringLiteral("Select all"));
        all->setObjectName(QStringLiteral("select_all_here"));
        connect(all, &QAction::triggered, this, &MainWindow::onSelectAll);
    } else {
        QAction* copy = menu.addAction(QStringLiteral("Copy"));
        copy->setObjectName(QStringLiteral("copy_selection"));
        connect(copy, &QAction::triggered, this, &MainWindow::onCopy);
        QAction* del = menu.addAction(QStringLiteral("Delete selection"));
        del->setObjectName(QStringLiteral("delete_selection_here"));
        connect(del, &QAction::triggered, this, &MainWindow::onDeleteSelection);
        menu.addMenu(createAlignMenu(&menu));
    }
    // Back to canvas pixels at the current zoom, then to the screen, as exec expects: at zoom 2, x
    // = 1500 map units is 1500 * 2 / 15 = 200 pixels from the canvas's left edge.
    const QPointF px = canvas_->toPixel(x, y);
    menu.exec(canvas_->mapToGlobal(px.toPoint()));
}

}  // namespace kestrel
