/*
 * Builds the main window around one Document and routes commands and notifications between it, the
 * map canvas, the side panels and the build runner. Document changes arrive through one
 * subscription, which updates the frame and passes them on as documentChanged. Panels, the find
 * bar and the build report places, which showPlace brings into view. Most commands that alter the
 * map first pass idle or readyForMapCommand, so they don't cut into a gesture or an open editor.
 * Settings are written only once restoreSettings has run.
 */
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>

#include "editor/mapeditor.h"
#include "model/fixedtexts.h"
#include "model/maintenance.h"
#include "ui/application.h"
#include "ui/atlaspanel.h"
#include "ui/calloverlay.h"
#include "ui/guibuild.h"
#include "ui/legend.h"
#include "ui/mapcanvas.h"
#include "ui/mappicture.h"
#include "ui/mapview.h"
#include "ui/networkpanel.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/messages.h"
#include "ui/text1252.h"
#include "ui/weakspotscale.h"

namespace kestrel {

namespace {
// Both restoreSettings and addRecent trim to this count. It also keeps the menu's keyboard numbers
// to one digit.
constexpr int kMaxRecent = 8;
}  // namespace

// The order matters: the document exists before the widgets that take a reference to it, and the
// canvas before the view, panels and status bar that use or connect to it.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), doc_(std::make_unique<Document>())
{
    setObjectName(QStringLiteral("Netmain"));
    // The frame marks a map with unsaved changes ("Network Manager*").
    setWindowTitle(QStringLiteral("Network Manager[*]"));
    doc_->startFolder = fileNameToBytes(QDir::currentPath());

    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    canvas_ = new MapCanvas(*doc_, this);
    callOverlay_ = new CallOverlay(*doc_, this);
    canvas_->setOverlay(callOverlay_);
    connect(callOverlay_, &CallOverlay::changed, canvas_, qOverload<>(&QWidget::update));
    view_ = new MapView(canvas_, this);
    mapWindow_ = mdi_->addSubWindow(view_);
    mapWindow_->setObjectName(QStringLiteral("Mapform"));
    // The map window is the one child; it closes only with the program.
    mapWindow_->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinMaxButtonsHint);
    mapWindow_->move(0, 0);
    mapWindow_->show();
    // The map window fills the work area, so its scroll bars show whenever the board does not
    // fit, from the start and at every window size.
    mdi_->viewport()->installEventFilter(this);
    connect(canvas_, &MapCanvas::deleteLinkEnabledChanged, this,
            &MainWindow::setDeleteLinkEnabled);
    // From here on changes reach onDocumentChanged, although the build runner is made further
    // down; that is why the handler tests buildRunner_ first.
    changes_ = doc_->subscribe([this](const DocumentChange& c) { onDocumentChanged(c); });
    connect(canvas_, &MapCanvas::modeChanged, this, &MainWindow::updateCommandStates);
    connect(canvas_, &MapCanvas::contextMenuRequested, this, &MainWindow::showContextMenu);
    connect(view_, &MapView::zoomChanged, this, &MainWindow::showZoom);

    createPanels();
    createMenus();
    createDeleteKey();
    createStatusBar();
    // The runner gets copies of pointers as they stand now, and findChild sees only objects that
    // already exist. The canvas and both actions must therefore be made before this block.
    BuildWindow build;
    build.window = this;
    build.doc = doc_.get();
    build.canvas = canvas_;
    build.traceOn = [this] { return traceModeOn(); };
    build.showPlace = [this](const MapPlace& place) { showPlace(place); };
    build.showRoutes = [this](SwitchRef from) { callOverlay_->showRoutes(from); };
    build.optionsAction = findChild<QAction*>(QStringLiteral("build_options"));
    build.traceAction = traceAction_;
    buildRunner_ = new BuildRunner(build, this);
    connect(buildRunner_, &BuildRunner::buildStarting, this, &MainWindow::updateCommandStates);
    connect(buildRunner_, &BuildRunner::buildFinished, this, &MainWindow::updateCommandStates);
    chooseFile = [this](FileDialogKind kind, const QString& preset) {
        return runFileDialog(kind, preset);
    };
    // An empty result means the user cancelled. The same holds for chooseNetworkExport below.
    chooseExport = [this](const ExportRequest& preset) -> std::optional<ExportRequest> {
        ExportDialog dialog(preset, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.request();
    };

    // Lets the user pick a file and a format in one dialog. The filter list is built in the order
    // of networkFormats(), so a filter's position is also its format's index.
    chooseNetworkExport = [this](const QString& preset) -> std::optional<NetworkExportChoice> {
        QFileDialog dialog(this, QStringLiteral("Export network"));
        QStringList filters;
        for (const NetworkFormat& f : networkFormats())
            filters << QStringLiteral("%1 (*%2)").arg(QString::fromUtf8(f.title),
                                                     QString::fromUtf8(f.extension));
        dialog.setNameFilters(filters);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(preset);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        // If the selected filter isn't found, indexOf gives -1 and the first format is taken. The
        // pointer leads into the list of networkFormats(), so that list must outlive the choice.
        const NetworkFormat* format = &networkFormats()[static_cast<std::size_t>(
            std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())))];
        QString name = dialog.selectedFiles().front();
        // A typed "area" gets the chosen format's extension, while "area.old" stays as it is,
        // whichever format is selected.
        if (QFileInfo(name).suffix().isEmpty())
            name += QString::fromUtf8(format->extension);
        return NetworkExportChoice{name, format};
    };

    // Comes after the subscription and the connections, so that whatever this reports finds the
    // window complete.
    doc_->clear();
    updateCommandStates();
}

MainWindow::~MainWindow() = default;

BuildRunner& BuildRunner::of(MainWindow& window) { return window.buildRunner(); }

// Watches the work area's viewport for size changes and refits the map window. The event is then
// passed to the base class rather than swallowed, so the viewport still handles its own resize.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mdi_->viewport() && event->type() == QEvent::Resize)
        fitMapWindow();
    return QMainWindow::eventFilter(watched, event);
}

// Makes the docks and the find bar, hidden at first, and connects them to the map. The network
// panel's placeSelected has three receivers, which Qt calls in the order they are connected here:
// show the place, select its link, then switch the route view.
void MainWindow::createPanels()
{
    panel_ = new NetworkPanel(*doc_, this);
    addDockWidget(Qt::RightDockWidgetArea, panel_);
    panel_->hide();
    legend_ = new LegendPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, legend_);
    legend_->hide();
    connect(panel_, &NetworkPanel::placeSelected, this, &MainWindow::showPlace);
    // A link row selects its link on the map, as a click near the line does.
    connect(panel_, &NetworkPanel::placeSelected, this, [this](const MapPlace& place) {
        if (place.link != 0 && canvas_->editor().selectLink(place.link))
            updateCommandStates();
    });
    // While the route view is open, choosing a switch in the panel shows that switch's routes.
    connect(panel_, &NetworkPanel::placeSelected, this, [this](const MapPlace& place) {
        if (callOverlay_->mode() == CallOverlay::Mode::Routes && place.slot != 0 && place.link == 0)
            callOverlay_->showRoutes({place.site, place.slot});
    });
    connect(panel_, &NetworkPanel::placeActivated, this, &MainWindow::openPlace);
    // The inner function borrows the place text by reference, so it must run before this slot
    // returns.
    connect(panel_, &NetworkPanel::sitePlaceEdited, this, [this](int site, const QString& place) {
        if (readyForMapCommand())
            runCommand(this, "set the locator",
                       [this, site, &place] { doc_->setSitePlace(site, toBytes(place)); });
        else
            panel_->refresh();  // the cell shows the map's place again
    });
    // The number is tested first: for a link below 1 readyForMapCommand isn't called, and a
    // selection on the map stays.
    connect(panel_, &NetworkPanel::deleteLinkRequested, this, [this](int link) {
        if (link >= 1 && readyForMapCommand())
            doc_->deleteLink(link);
    });
    // A hidden panel is not refreshed here, which spares the work while nobody sees it.
    connect(this, &MainWindow::documentChanged, panel_, [this] {
        if (panel_->isVisible())
            panel_->refresh();
    });

    atlas_ = new AtlasPanel(*doc_, this);
    addDockWidget(Qt::BottomDockWidgetArea, atlas_);
    atlas_->hide();
    // The atlas has no surface of its own on the map: the canvas calls it back while painting, and
    // marksChanged asks the canvas for that repaint.
    canvas_->addOverlayPainter([this](QPainter& p, qreal zoom) { atlas_->paintMarks(p, zoom); });
    connect(atlas_, &AtlasPanel::marksChanged, canvas_, qOverload<>(&QWidget::update));
    connect(atlas_, &AtlasPanel::placeSelected, this, &MainWindow::showPlace);

    findBar_ = new FindBar(*doc_, this);
    addToolBar(Qt::TopToolBarArea, findBar_);
    findBar_->hide();
    connect(findBar_, &FindBar::placeFound, this, &MainWindow::showPlace);
}

// Centres the view on a place and flashes it. It changes neither the selection nor the document.
void MainWindow::showPlace(const MapPlace& place)
{
    const QRectF r = placeRect(*doc_, place);
    // An empty rectangle at the origin counts as no place. One without size elsewhere, say at
    // (150, 500), is still a point to show.
    if (r.isNull() && r.topLeft().isNull())
        return;
    view_->centreOn(r.center());
    canvas_->flash(r);
}

// Opens the dialog that belongs to a place. A valid link number wins over the site, so a place
// carrying both opens the link editor. Numbers outside 1 to linkCount or siteCount open nothing.
void MainWindow::openPlace(const MapPlace& place)
{
    if (!readyForMapCommand())
        return;
    const NetworkModel& m = doc_->model;
    EditorState& state = canvas_->editor().state();
    if (place.link >= 1 && place.link <= m.linkCount) {
        state.currentLink = static_cast<std::int16_t>(place.link);
        // The mode stays EditingLink while the editor runs and must go back to Idle afterwards, or
        // idle() would go on refusing commands.
        state.mapMode = MapMode::EditingLink;
        updateCommandStates();
        runLinkEditor(*doc_, place.link, this);
        state.mapMode = MapMode::Idle;
        state.currentLink = 0;
    } else if (place.site >= 1 && place.site <= m.siteCount) {
        // A switch of a site or map interface has its own dialog; other kinds have one dialog.
        const SiteKind kind = m.sites[place.site].kind;
        const bool slotDialog = kind == SiteKind::SITE || kind == SiteKind::MAP;
        // Slot 0 stands for the site as a whole: the slot of a place on any other kind of site is
        // dropped here.
        const int slot = slotDialog ? place.slot : 0;
        state.currentSite = static_cast<std::int16_t>(place.site);
        state.currentSlot = static_cast<std::int16_t>(slot);
        runNodeDialog(*doc_, place.site, slot, this);
        state.currentSite = 0;
        state.currentSlot = 0;
    }
    updateCommandStates();
    canvas_->update();
}

// Gives the map window the whole viewport. A maximized or minimized window is left alone, since
// its size then belongs to that state.
void MainWindow::fitMapWindow()
{
    if (mapWindow_->isMaximized() || mapWindow_->isMinimized())
        return;
    mapWindow_->setGeometry(QRect(QPoint(0, 0), mdi_->viewport()->size()));
}

// The first two labels share the spare width through their stretch of 1. The zoom and the scale
// are permanent widgets, which Qt keeps at the right and doesn't cover with temporary messages.
void MainWindow::createStatusBar()
{
    modeLabel_ = new QLabel(this);
    modeLabel_->setObjectName(QStringLiteral("blockedReason"));
    selectionLabel_ = new QLabel(this);
    selectionLabel_->setObjectName(QStringLiteral("selectionCount"));
    pointerLabel_ = new QLabel(this);
    pointerLabel_->setObjectName(QStringLiteral("pointerInfo"));
    zoomLabel_ = new QLabel(this);
    zoomLabel_->setObjectName(QStringLiteral("zoomLevel"));
    // Set apart from the selection count, which would otherwise read on into "100 %".
    zoomLabel_->setContentsMargins(zoomLabel_->fontMetrics().horizontalAdvance(QStringLiteral("    ")),
                                   0, 0, 0);
    statusBar()->addWidget(pointerLabel_, 1);
    statusBar()->addWidget(modeLabel_, 1);
    statusBar()->addWidget(selectionLabel_);
    connect(canvas_, &MapCanvas::selectionChanged, this, &MainWindow::showSelectionCount);
    statusBar()->addPermanentWidget(zoomLabel_);
    // The weak-spot view's scale, beside the map while that view is shown.
    auto* scale = new WeakSpotScale(this);
    scale->hide();
    statusBar()->addPermanentWidget(scale);
    // The scale gets its highest count before it is shown. In the other modes it is hidden and
    // keeps its last count.
    connect(callOverlay_, &CallOverlay::changed, scale, [this, scale] {
        const bool weak = callOverlay_->mode() == CallOverlay::Mode::WeakSpots;
        if (weak)
            scale->setMost(callOverlay_->mostLost());
        scale->setVisible(weak);
    });
    connect(canvas_, &MapCanvas::pointerDescriptionChanged, pointerLabel_, &QLabel::setText);
    // Fills the label once now, as it otherwise waits for the view's first zoomChanged.
    showZoom();
}

// Rounds to whole percent: a zoom of 1.254 reads "125 %".
void MainWindow::showZoom()
{
    zoomLabel_->setText(QStringLiteral("%1 %").arg(qRound(canvas_->zoom() * 100)));
}

// One change can carry several flags, so each is tested on its own. The window's own state is
// brought up to date before documentChanged tells the other listeners.
void MainWindow::onDocumentChanged(const DocumentChange& change)
{
    if (change.has(DocumentChange::FileName))
        updateTitle();
    // Qt shows or hides the star at the title's [*] mark according to this flag.
    if (change.has(DocumentChange::Dirty))
        setWindowModified(doc_->model.mapDirty != 0);
    if (change.has(DocumentChange::History))
        updateUndoActions();
    if (buildRunner_ &&
        (change.has(DocumentChange::Options) || change.has(DocumentChange::Replaced)))
        buildRunner_->documentReplaced();
    emit documentChanged(change);
}

// Unlike idle(), this can alter the editor: it drops a selected link before answering. Call it
// when a command is about to run, not merely to ask whether it could.
bool MainWindow::readyForMapCommand()
{
    // A selected link is let go; any other gesture, an open editor or a build makes the
    // command wait.
    if (canvas_->mode() == MapMode::LinkSelected) {
        canvas_->editor().reset();
        updateCommandStates();
    }
    return idle();
}

void MainWindow::onUndo()
{
    if (readyForMapCommand())
        runCommand(this, "undo the change", [this] { doc_->undo(); });
}

void MainWindow::onRedo()
{
    if (readyForMapCommand())
        runCommand(this, "redo the change", [this] { doc_->redo(); });
}

// Takes nine tenths of the primary screen and centres the window by a twentieth on each side: 1920
// by 1080 gives 1728 by 972 at (96, 54). Without a screen nothing changes.
void MainWindow::placeOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    resize(s.width() * 9 / 10, s.height() * 9 / 10);
    move(s.left() + s.width() / 20, s.top() + s.height() / 20);
}

// Offers the overlay's switches by name and address and shows the routes of the chosen one. The
// names follow the order of the switches, so a name's position leads back to its switch.
void MainWindow::onRoutesOfSwitch()
{
    QStringList names;
    const std::vector<SwitchRef> switches = callOverlay_->switches();
    for (const SwitchRef& s : switches)
        names << fromBytes(switchName(doc_->model, s.site, s.slot) + " (" +
                           doc_->model.sites[s.site].switches[s.slot].address + ")");
    if (names.isEmpty()) {
        showAppMessage(this, QStringLiteral("No switch of this map gets a .CNF file."));
        return;
    }
    bool ok = false;
    // The list isn't editable (false), so an accepted answer is one of the names and indexOf finds
    // it.
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("Routes of a switch"),
                                                 QStringLiteral("Switch:"), names, 0, false, &ok);
    if (ok)
        callOverlay_->showRoutes(switches[static_cast<std::size_t>(names.indexOf(chosen))]);
}

void MainWindow::onZoomIn() { view_->zoomIn(); }
void MainWindow::onZoomOut() { view_->zoomOut(); }
void MainWindow::onActualSize()
{
    // Keeps the middle of the visible part in place while the zoom returns to 1.
    view_->setZoomAround(1.0, view_->viewport()->rect().center());
}
void MainWindow::onFitMap() { view_->fitMap(); }

// Reads the stored settings into the finished window. The docks and actions must exist by now,
// since restoreState and the setChecked calls act on them.
void MainWindow::restoreSettings()
{
    // From here on saveSettings writes. A window that never restored its settings leaves the
    // stored ones untouched.
    settingsOn_ = true;
    atlas_->setSettingsOn(true);
    QSettings st = programSettings();
    const QByteArray geometry = st.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = st.value(QStringLiteral("window/state")).toByteArray();
    if (!state.isEmpty())
        restoreState(state);
    bool ok = false;
    const qreal zoom = st.value(QStringLiteral("view/zoom"), 1.0).toDouble(&ok);
    // A zoom that isn't a number or isn't positive is ignored and the canvas keeps its own. The
    // label is updated by hand because this sets the canvas directly, while the label listens to
    // the view.
    if (ok && zoom > 0) {
        canvas_->setZoom(zoom);
        showZoom();
    }
    lastFolder_ = st.value(QStringLiteral("files/lastFolder")).toString();
    const double spacing = st.value(QStringLiteral("view/gridSpacing"), 150.0).toDouble(&ok);
    // A spacing outside 15 to 3000 falls back to 150 rather than to the nearest limit: a stored 10
    // becomes 150, not 15.
    gridSpacing_ = ok && spacing >= 15 && spacing <= 3000 ? static_cast<float>(spacing) : 150;
    showGridAction_->setChecked(st.value(QStringLiteral("view/showGrid"), false).toBool());
    snapAction_->setChecked(st.value(QStringLiteral("view/snapToGrid"), false).toBool());
    // Follows the spacing and both switches, so that the grid is applied with all three restored.
    applyGrid();
    outsideTextsAction_->setChecked(st.value(QStringLiteral("build/allowOutsideTexts"), false).toBool());
    recent_ = st.value(QStringLiteral("files/recent")).toStringList();
    while (recent_.size() > kMaxRecent)
        recent_.removeLast();
    rebuildRecentMenu();
}

void MainWindow::saveSettings() const
{
    if (!settingsOn_)
        return;
    QSettings st = programSettings();
    st.setValue(QStringLiteral("window/geometry"), saveGeometry());
    st.setValue(QStringLiteral("window/state"), saveState());
    st.setValue(QStringLiteral("view/zoom"), canvas_->zoom());
    st.setValue(QStringLiteral("files/lastFolder"), lastFolder_);
    st.setValue(QStringLiteral("view/showGrid"), showGridAction_->isChecked());
    st.setValue(QStringLiteral("view/snapToGrid"), snapAction_->isChecked());
    st.setValue(QStringLiteral("view/gridSpacing"), static_cast<double>(gridSpacing_));
    st.setValue(QStringLiteral("files/recent"), recent_);
    // Taken from the document, whereas restoreSettings puts it back through the menu action.
    st.setValue(QStringLiteral("build/allowOutsideTexts"), doc_->allowTextsOutside);
}

// Moves a file to the front of the list. Opening C from A, B, C gives C, A, B; a new file in a
// full list of eight pushes out the last. The settings are saved at once.
void MainWindow::addRecent(const QString& path)
{
    // The absolute path makes a relative and a full name of one file the same entry, which
    // removeAll needs to find the older one.
    const QString full = QFileInfo(path).absoluteFilePath();
    lastFolder_ = QFileInfo(full).absolutePath();
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kMaxRecent)
        recent_.removeLast();
    rebuildRecentMenu();
    saveSettings();
}

void MainWindow::rebuildRecentMenu()
{
    recentMenu_->clear();
    for (int i = 0; i < recent_.size(); ++i) {
        // A copy, since the action keeps it and recent_ may have changed by the time it is
        // triggered.
        const QString path = recent_[i];
        // Numbered for the keyboard; an "&" in a file name is shown, not taken as a mark.
        QString shown = QDir::toNativeSeparators(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The number goes in first and the path last, so a "%1" within a file name is not taken
        // for a placeholder.
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    updateCommandStates();
}

// Opens a listed map unless a gesture is under way or the user keeps the unsaved changes. A file
// that is gone is taken off the list and the shortened list saved before the message appears.
void MainWindow::openRecent(const QString& path)
{
    if (!idle() || !confirmDiscard())
        return;
    if (!QFileInfo::exists(path)) {
        recent_.removeAll(path);
        rebuildRecentMenu();
        saveSettings();
        showAppMessage(this,
                       QStringLiteral("The map file %1 no longer exists.")
                           .arg(QDir::toNativeSeparators(path)),
                       QMessageBox::Warning);
        return;
    }
    openMapFile(path);
}


bool MainWindow::traceModeOn() const { return traceAction_->isChecked(); }

void MainWindow::updateTitle()
{
    mapWindow_->setWindowTitle(fileNameFromBytes(doc_->model.currentFileName));
}

void MainWindow::mapWindowAnew()
{
    // The map window comes back to the top-left corner of the work area, as when it was created.
    mapWindow_->move(0, 0);
}

// Adds a node at the fixed position (150, 500). It asks idle() rather than readyForMapCommand, so
// a selected link also holds it back and stays selected.
void MainWindow::addNode(SiteKind kind)
{
    if (!idle())
        return;
    const AddResult r = doc_->addNode(kind, 150, 500);
    if (!r.ok)
        showAppMessage(this, QString::fromStdString(r.message), QMessageBox::Information);
}

void MainWindow::onReduceMap()
{
    // Reducing rebuilds every drawn element, so it waits for gestures, dialogs and builds to
    // finish.
    if (!readyForMapCommand())
        return;
    // The document puts the map back when memory runs out half-way.
    runCommand(this, "reduce the map", [this] {
        const ReduceResult r = doc_->reduceMap(fileNameToBytes(QDir::tempPath()));
        // On failure this leaves just the inner function, and the map window keeps its position;
        // it moves to the corner only after a successful reduction.
        if (!r.ok) {
            showAppMessage(this,
                           QStringLiteral("The map could not be reduced; it is unchanged.\r\n") +
                               QString::fromLocal8Bit(r.message.c_str()),
                           QMessageBox::Warning);
            return;
        }
        mapWindowAnew();
    });
}

void MainWindow::onArrangeByPlaces()
{
    if (!readyForMapCommand())
        return;
    // Filled in by the command and read right after it; 0 leads to the hint about the Locator
    // column.
    int placed = 0;
    runCommand(this, "arrange the sites by their places",
               [this, &placed] { placed = doc_->arrangeByPlaces(); });
    if (placed == 0)
        showAppMessage(this, QStringLiteral("No site has a place yet. Give sites their locator "
                                            "in the Locator column of the network panel."));
}

// Deletes the selected link. It doesn't go through readyForMapCommand, which would let go of the
// very link to be deleted.
void MainWindow::onDeleteLink()
{
    EditorState& state = canvas_->editor().state();
    const int link = state.currentLink;
    const int r = doc_->deleteLink(link);
    // The document answers 1 when the link is gone. With any other answer the selection and mode
    // stay as they were, and the user hears a beep and gets a message.
    if (r == 1) {
        state.currentLink = 0;
        // Only the selection mode ends here; another mode keeps running, though its current link
        // is already cleared.
        if (state.mapMode == MapMode::LinkSelected)
            state.mapMode = MapMode::Idle;
        setDeleteLinkEnabled(false);
        updateCommandStates();
        canvas_->update();
    } else {
        QApplication::beep();
        showAppMessage(this, QString::fromLatin1(fixedtext::kCannotDeleteLine));
    }
}

// A plain question without side effects. A selected link counts as busy here, because its mode is
// LinkSelected.
bool MainWindow::idle() const { return canvas_->mode() == MapMode::Idle; }

void MainWindow::onBuild()
{
    runCommand(this, "build the .CNF files", [this] { buildRunner().build(); });
}

void MainWindow::onBuildOptions() { buildRunner().showOptions(); }

}  // namespace kestrel
