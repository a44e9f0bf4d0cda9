#pragma once
// The main window: the map window, panels and status bar, the menus built from the command
// table (menutable.cpp), the file commands (filecommands.cpp), the commands on several nodes
// (mapcommands.cpp) and the entry points of Reduce Map, Delete link and the build.

#include <QMainWindow>
#include <QRectF>
#include <functional>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/document.h"
#include "editor/mapeditor.h"
#include "model/netexport.h"
#include "model/network.h"
#include "ui/exportdialog.h"
#include "ui/menutable.h"
#include "ui/text1252.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QMdiSubWindow;
class QPrinter;

namespace kestrel {

class AtlasPanel;
class BuildRunner;
class FindBar;
class CallOverlay;
class MapCanvas;
class MapView;
class LegendPanel;
class NetworkPanel;
struct MapPlace;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Document& document() { return *doc_; }
    MapCanvas* canvas() const { return canvas_; }
    // The route and weak-spot views over the map.
    CallOverlay* callOverlay() const { return callOverlay_; }
    MapView* mapView() const { return view_; }
    NetworkPanel* networkPanel() const { return panel_; }
    // The open map checked against its neighbouring maps.
    AtlasPanel* atlasPanel() const { return atlas_; }
    // The Compile menu's build runner.
    BuildRunner& buildRunner() const { return *buildRunner_; }
    LegendPanel* legendPanel() const { return legend_; }
    FindBar* findBar() const { return findBar_; }

    // Scrolls the map to a place and blinks a frame around it.
    void showPlace(const MapPlace& place);
    // Opens the node's dialog or the link editor for a place, as the map's gestures do; only
    // while the map is idle.
    void openPlace(const MapPlace& place);
    QMdiSubWindow* mapWindow() const { return mapWindow_; }

    // Asks before unsaved changes are dropped; true when there are none or the user agreed.
    bool confirmDiscard();

    // Opens a map file as File > Open does after its dialog; false when it could not be read.
    bool openMapFile(const QString& path);

    // The file dialogs, replaceable so tests can answer them. An empty result means cancelled.
    enum class FileDialogKind { Open, Save };
    std::function<QString(FileDialogKind, const QString& preset)> chooseFile;

    // The "Export picture" dialog, replaceable so tests can answer it; nullopt: cancelled.
    std::function<std::optional<ExportRequest>(const ExportRequest& preset)> chooseExport;
    // File > "Export network…": the file and the format (an entry of networkFormats()), or
    // nothing when the user cancels. Replaceable, as the other dialogs, for the tests.
    struct NetworkExportChoice {
        QString fileName;
        const NetworkFormat* format = nullptr;
    };
    std::function<std::optional<NetworkExportChoice>(const QString& preset)> chooseNetworkExport;

    // The part of the map the map window shows, in map units.
    QRectF visibleMapArea() const;

    // Places and sizes the window on the screen as at start-up: 90 % of the screen at 5 %.
    void placeOnScreen();

    bool traceModeOn() const;

    // The menus, their commands and the guard of each (menutable.h).
    static std::span<const CommandRow> commandTable();
    // What the commands' guards are computed from, now.
    CommandConditions commandConditions() const;
    // Why the mode-guarded commands are blocked now, or empty when they are not.
    QString blockedReason() const;
    // Enables every command of the table by its guard, and says in the status bar why the
    // idle-only ones are blocked.
    void updateCommandStates();

    // Remembered between runs: window geometry, zoom, last folder and recent maps. Only the
    // program itself turns this on, so that windows made by tests neither read nor write it.
    void restoreSettings();
    void saveSettings() const;
    QStringList recentFiles() const { return recent_; }

public slots:
    void onNew();
    void onOpen();
    void onSave();
    void onSaveAs();
    void onExit();
    void addNode(SiteKind kind);
    void onPrint();
    void onPrintPreview();
    void onExportPicture();
    void onExportNetwork();
    void onReduceMap();
    void onArrangeByPlaces();
    void onDeleteLink();
    void onBuild();
    void onBuildOptions();
    void setDeleteLinkEnabled(bool enabled);
    void onUndo();
    void onRedo();
    void onRoutesOfSwitch();
    void onZoomIn();
    void onZoomOut();
    void onActualSize();
    void onFitMap();
    void onSelectAll();
    void onCopy();
    void onPaste();
    void onDeleteSelection();
    // Delete or Backspace: the selected link, else the selected nodes.
    void onDeleteKey();
    // The context menu of the empty map or of a selection, at a map point.
    void showContextMenu(kestrel::ContextMenu menu, const QPointF& mapPoint);

signals:
    // Every change of the document, once per operation (see DocumentChange).
    void documentChanged(const kestrel::DocumentChange& change);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenus();
    void updateTitle();
    bool writeTo(const QString& path);
    // A file named like the map, with another extension, in the map's folder.
    QString besideMap(const QString& extension) const;
    bool idle() const;
    void pasteAt(std::optional<std::pair<float, float>> at);
    void showSelectionCount(int count);
    void createDeleteKey();
    void applyGrid();
    QMenu* createAlignMenu(QWidget* parent);
    QString runFileDialog(FileDialogKind kind, const QString& preset);
    void mapWindowAnew();
    void onDocumentChanged(const DocumentChange& change);
    void updateUndoActions();
    // Lets go of a selected link; true when the map is idle and a map command may run.
    bool readyForMapCommand();
    void fitMapWindow();
    void createPanels();
    void createStatusBar();
    void showZoom();
    void addRecent(const QString& path);
    void rebuildRecentMenu();
    void openRecent(const QString& path);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<Document> doc_;
    QMdiArea* mdi_ = nullptr;
    QMdiSubWindow* mapWindow_ = nullptr;
    MapCanvas* canvas_ = nullptr;
    CallOverlay* callOverlay_ = nullptr;
    class VerifyPanel* verifyPanel_ = nullptr;
    MapView* view_ = nullptr;
    NetworkPanel* panel_ = nullptr;
    AtlasPanel* atlas_ = nullptr;
    LegendPanel* legend_ = nullptr;
    FindBar* findBar_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    BuildRunner* buildRunner_ = nullptr;
    QAction* showGridAction_ = nullptr;
    QAction* snapAction_ = nullptr;
    float gridSpacing_ = 150;
    QLabel* pointerLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    // Every command of the table with its guard, as the menus were built.
    std::vector<std::pair<CommandGuard, QAction*>> guarded_;
    bool linkPicked_ = false;  // as the map editor last said
    QStringList recent_;
    QString lastFolder_;
    bool settingsOn_ = false;
    QAction* deleteLinkAction_ = nullptr;
    QAction* deleteKeyAction_ = nullptr;
    QAction* buildAction_ = nullptr;
    QAction* traceAction_ = nullptr;
    QAction* outsideTextsAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    bool exitConfirmed_ = false;
    DocumentSubscription changes_;
    ExportRequest lastExport_;  // the dialog opens as it was left
};

}  // namespace kestrel
