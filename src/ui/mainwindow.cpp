#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>

#include "editor/mapeditor.h"
#include "model/fixedtexts.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "ui/application.h"
#include "ui/atlaspanel.h"
#include "ui/calloverlay.h"
#include "ui/guibuild.h"
#include "ui/legend.h"
#include "ui/mapcanvas.h"
#include "ui/mappicture.h"
#include "ui/mapprint.h"
#include "ui/mapview.h"
#include "ui/networkpanel.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/messages.h"
#include "ui/text1252.h"
#include "ui/verifypanel.h"
#include "ui/weakspotscale.h"

namespace kestrel {

namespace {
const QString kMapFilter = QStringLiteral("Map files (*.map);;All files (*.*)");
const QString kDiscardQuestion = QString::fromLatin1(fixedtext::kDiscardChanges);
constexpr int kMaxRecent = 8;
}  // namespace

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
    changes_ = doc_->subscribe([this](const DocumentChange& c) { onDocumentChanged(c); });
    connect(canvas_, &MapCanvas::modeChanged, this, &MainWindow::updateCommandStates);
    connect(canvas_, &MapCanvas::deleteKeyPressed, this, [this] {
        if (deleteLinkAction_->isEnabled())
            deleteLinkAction_->trigger();
        else if (!canvas_->editor().selection().empty())
            onDeleteSelection();
    });
    connect(canvas_, &MapCanvas::contextMenuRequested, this, &MainWindow::showContextMenu);
    connect(view_, &MapView::zoomChanged, this, &MainWindow::showZoom);

    createPanels();
    createMenus();
    createStatusBar();
    BuildWindow build;
    build.window = this;
    build.doc = doc_.get();
    build.canvas = canvas_;
    build.traceOn = [this] { return traceModeOn(); };
    build.showPlace = [this](const MapPlace& place) { showPlace(place); };
    build.showRoutes = [this](SwitchRef from) { callOverlay_->showRoutes(from); };
    build.buildAction = buildAction_;
    build.optionsAction = findChild<QAction*>(QStringLiteral("build_options"));
    build.traceAction = traceAction_;
    buildRunner_ = new BuildRunner(build, this);
    connect(buildRunner_, &BuildRunner::buildStarting, this, &MainWindow::updateCommandStates);
    connect(buildRunner_, &BuildRunner::buildFinished, this, &MainWindow::updateCommandStates);
    chooseFile = [this](FileDialogKind kind, const QString& preset) {
        return runFileDialog(kind, preset);
    };
    chooseExport = [this](const ExportRequest& preset) -> std::optional<ExportRequest> {
        ExportDialog dialog(preset, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.request();
    };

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
        const NetworkFormat* format = &networkFormats()[static_cast<std::size_t>(
            std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())))];
        QString name = dialog.selectedFiles().front();
        if (QFileInfo(name).suffix().isEmpty())
            name += QString::fromUtf8(format->extension);
        return NetworkExportChoice{name, format};
    };

    doc_->clear();
    updateCommandStates();
}

MainWindow::~MainWindow() = default;

BuildRunner& BuildRunner::of(MainWindow& window) { return window.buildRunner(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mdi_->viewport() && event->type() == QEvent::Resize)
        fitMapWindow();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::createPanels()
{
    panel_ = new NetworkPanel(*doc_, this);
    addDockWidget(Qt::RightDockWidgetArea, panel_);
    panel_->hide();
    legend_ = new LegendPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, legend_);
    legend_->hide();
    connect(panel_, &NetworkPanel::placeSelected, this, &MainWindow::showPlace);
    // While the route view is open, choosing a switch in the panel shows that switch's routes.
    connect(panel_, &NetworkPanel::placeSelected, this, [this](const MapPlace& place) {
        if (callOverlay_->mode() == CallOverlay::Mode::Routes && place.slot != 0 && place.link == 0)
            callOverlay_->showRoutes({place.site, place.slot});
    });
    connect(panel_, &NetworkPanel::placeActivated, this, &MainWindow::openPlace);
    connect(panel_, &NetworkPanel::sitePlaceEdited, this, [this](int site, const QString& place) {
        if (readyForMapCommand())
            runCommand(this, "set the locator",
                       [this, site, &place] { doc_->setSitePlace(site, toBytes(place)); });
        else
            panel_->refresh();  // the cell shows the map's place again
    });
    connect(panel_, &NetworkPanel::deleteLinkRequested, this, [this](int link) {
        if (link >= 1 && readyForMapCommand())
            doc_->deleteLink(link);
    });
    connect(this, &MainWindow::documentChanged, panel_, [this] {
        if (panel_->isVisible())
            panel_->refresh();
    });

    atlas_ = new AtlasPanel(*doc_, this);
    addDockWidget(Qt::BottomDockWidgetArea, atlas_);
    atlas_->hide();
    canvas_->addOverlayPainter([this](QPainter& p, qreal zoom) { atlas_->paintMarks(p, zoom); });
    connect(atlas_, &AtlasPanel::marksChanged, canvas_, qOverload<>(&QWidget::update));
    connect(atlas_, &AtlasPanel::placeSelected, this, &MainWindow::showPlace);

    findBar_ = new FindBar(*doc_, this);
    addToolBar(Qt::TopToolBarArea, findBar_);
    findBar_->hide();
    connect(findBar_, &FindBar::placeFound, this, &MainWindow::showPlace);
}

void MainWindow::showPlace(const MapPlace& place)
{
    const QRectF r = placeRect(*doc_, place);
    if (r.isNull() && r.topLeft().isNull())
        return;
    view_->centreOn(r.center());
    canvas_->flash(r);
}

void MainWindow::openPlace(const MapPlace& place)
{
    if (!readyForMapCommand())
        return;
    const NetworkModel& m = doc_->model;
    EditorState& state = canvas_->editor().state();
    if (place.link >= 1 && place.link <= m.linkCount) {
        state.currentLink = static_cast<std::int16_t>(place.link);
        state.mapMode = MapMode::EditingLink;
        updateCommandStates();
        runLinkEditor(*doc_, place.link, this);
        state.mapMode = MapMode::Idle;
        state.currentLink = 0;
    } else if (place.site >= 1 && place.site <= m.siteCount) {
        // A switch of a site or map interface has its own dialog; other kinds have one dialog.
        const SiteKind kind = m.sites[place.site].kind;
        const bool slotDialog = kind == SiteKind::SITE || kind == SiteKind::MAP;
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

void MainWindow::fitMapWindow()
{
    if (mapWindow_->isMaximized() || mapWindow_->isMinimized())
        return;
    mapWindow_->setGeometry(QRect(QPoint(0, 0), mdi_->viewport()->size()));
}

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
    statusBar()->addWidget(pointerLabel_, 1);
    statusBar()->addWidget(modeLabel_, 1);
    statusBar()->addWidget(selectionLabel_);
    connect(canvas_, &MapCanvas::selectionChanged, this, &MainWindow::showSelectionCount);
    statusBar()->addPermanentWidget(zoomLabel_);
    // The weak-spot view's scale, beside the map while that view is shown.
    auto* scale = new WeakSpotScale(this);
    scale->hide();
    statusBar()->addPermanentWidget(scale);
    connect(callOverlay_, &CallOverlay::changed, scale, [this, scale] {
        const bool weak = callOverlay_->mode() == CallOverlay::Mode::WeakSpots;
        if (weak)
            scale->setMost(callOverlay_->mostLost());
        scale->setVisible(weak);
    });
    connect(canvas_, &MapCanvas::pointerDescriptionChanged, pointerLabel_, &QLabel::setText);
    showZoom();
}

void MainWindow::showZoom()
{
    zoomLabel_->setText(QStringLiteral("%1 %").arg(qRound(canvas_->zoom() * 100)));
}

QString MainWindow::blockedReason() const
{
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
    const QString reason = blockedReason();
    for (QAction* a : guarded_)
        a->setEnabled(reason.isEmpty());
    if (recentMenu_)
        recentMenu_->menuAction()->setEnabled(reason.isEmpty() && !recent_.isEmpty());
    if (modeLabel_)
        modeLabel_->setText(reason);
}


void MainWindow::onDocumentChanged(const DocumentChange& change)
{
    if (change.has(DocumentChange::FileName))
        updateTitle();
    if (change.has(DocumentChange::Dirty))
        setWindowModified(doc_->model.mapDirty != 0);
    if (change.has(DocumentChange::History))
        updateUndoActions();
    if (buildRunner_ &&
        (change.has(DocumentChange::Options) || change.has(DocumentChange::Replaced)))
        buildRunner_->documentReplaced();
    emit documentChanged(change);
}

void MainWindow::updateUndoActions()
{
    const auto caption = [](const char* verb, const std::string& action) {
        QString c = QString::fromLatin1(verb);
        if (!action.empty())
            c += QLatin1Char(' ') + QString::fromStdString(action);
        return c;
    };
    undoAction_->setText(caption("&Undo", doc_->undoName()));
    undoAction_->setEnabled(doc_->canUndo());
    redoAction_->setText(caption("&Redo", doc_->redoName()));
    redoAction_->setEnabled(doc_->canRedo());
}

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

void MainWindow::placeOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    resize(s.width() * 9 / 10, s.height() * 9 / 10);
    move(s.left() + s.width() / 20, s.top() + s.height() / 20);
}

void MainWindow::createMenus()
{
    auto item = [this](QMenu* menu, const char* name, const QString& caption,
                       const QKeySequence& key = {}) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File_menu"));
    connect(item(file, "menu_new", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &MainWindow::onNew);
    connect(item(file, "menu_load", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &MainWindow::onOpen);
    recentMenu_ = file->addMenu(QStringLiteral("Open &recent"));
    recentMenu_->setObjectName(QStringLiteral("menu_recent"));
    recentMenu_->menuAction()->setObjectName(QStringLiteral("menu_recent_item"));
    connect(item(file, "Menu_save", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &MainWindow::onSave);
    separator(file, "s1");
    connect(item(file, "Menu_saveas", QStringLiteral("Sa&ve as ..."),
                 QKeySequence(Qt::CTRL | Qt::Key_V)),
            &QAction::triggered, this, &MainWindow::onSaveAs);
    connect(item(file, "export_picture", QStringLiteral("Export picture\u2026")),
            &QAction::triggered, this, &MainWindow::onExportPicture);
    connect(item(file, "export_network", QStringLiteral("Export network\u2026")),
            &QAction::triggered, this, &MainWindow::onExportNetwork);
    separator(file, "s2");
    struct NodeItem {
        const char* name;
        const char* caption;
        QKeySequence key;
        SiteKind kind;
    } nodes[] = {
        {"switch_load", "&Add site", QKeySequence(Qt::CTRL | Qt::Key_A), SiteKind::SITE},
        {"add_user", "Add &user", QKeySequence(Qt::CTRL | Qt::Key_U), SiteKind::USER},
        {"add_interface", "Add map interface", {}, SiteKind::MAP},
        {"add_ghost", "Add ghost site", {}, SiteKind::GHOST},
        {"add_tnc", "Add single TNC", {}, SiteKind::TNC},
        {"add_dr200", "Add DR200", {}, SiteKind::DR200},
    };
    for (const NodeItem& n : nodes) {
        const SiteKind kind = n.kind;
        connect(item(file, n.name, QString::fromLatin1(n.caption), n.key), &QAction::triggered,
                this, [this, kind] { addNode(kind); });
    }
    separator(file, "s3");
    connect(item(file, "menu_print", QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P)),
            &QAction::triggered, this, &MainWindow::onPrint);
    connect(item(file, "print_preview", QStringLiteral("Print pre&view\u2026")),
            &QAction::triggered, this, &MainWindow::onPrintPreview);
    item(file, "menu_print_setup", QStringLiteral("Print setup"))->setEnabled(false);
    separator(file, "s4");
    connect(item(file, "menu_exit", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, &MainWindow::onExit);

    QMenu* edit = menuBar()->addMenu(QString::fromLatin1(fixedtext::kEditMenu));
    edit->setObjectName(QStringLiteral("menu_edit"));
    undoAction_ = item(edit, "edit_undo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction_->setEnabled(false);
    connect(undoAction_, &QAction::triggered, this, &MainWindow::onUndo);
    redoAction_ = item(edit, "edit_redo", QStringLiteral("&Redo"));
    redoAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    redoAction_->setEnabled(false);
    connect(redoAction_, &QAction::triggered, this, &MainWindow::onRedo);
    separator(edit, "edit_history_separator");
    deleteLinkAction_ =
        item(edit, "delete_link", QStringLiteral("&Delete link"), QKeySequence(Qt::CTRL | Qt::Key_D));
    deleteLinkAction_->setEnabled(false);
    connect(deleteLinkAction_, &QAction::triggered, this, &MainWindow::onDeleteLink);
    connect(item(edit, "reduce_map", QStringLiteral("Reduce Map")), &QAction::triggered, this,
            &MainWindow::onReduceMap);
    separator(edit, "edit_selection_separator");
    // Ctrl+A stays Add site and Ctrl+V Save as: the selection's commands take Shift with them.
    connect(item(edit, "edit_select_all", QStringLiteral("Select all"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)),
            &QAction::triggered, this, &MainWindow::onSelectAll);
    connect(item(edit, "edit_copy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C)),
            &QAction::triggered, this, &MainWindow::onCopy);
    connect(item(edit, "edit_paste", QStringLiteral("Paste"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)),
            &QAction::triggered, this, &MainWindow::onPaste);
    connect(item(edit, "edit_delete_selection", QStringLiteral("Delete selection")),
            &QAction::triggered, this, &MainWindow::onDeleteSelection);
    QMenu* align = createAlignMenu(edit);
    edit->addMenu(align);

    QMenu* compile = menuBar()->addMenu(QString::fromLatin1(fixedtext::kCompileMenu));
    compile->setObjectName(QStringLiteral("compile_menu"));
    buildAction_ = item(compile, "compile_build", QStringLiteral("&Build .CNF files"),
                        QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(buildAction_, &QAction::triggered, this, &MainWindow::onBuild);
    item(compile, "Make_NPA", QStringLiteral("Generate .NPA File"));  // does nothing
    separator(compile, "sepx1");
    connect(item(compile, "build_options", QStringLiteral(".CN&F Build Options"),
                 QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &MainWindow::onBuildOptions);
    // The calls through the files the build would write, and what single failures cost.
    connect(item(compile, "compile_verify", QStringLiteral("&Verify")), &QAction::triggered, this,
            [this] {
                runCommand(this, "verify the calls", [this] {
                    if (!verifyPanel_) {
                        verifyPanel_ = new VerifyPanel(*this);
                        addDockWidget(Qt::RightDockWidgetArea, verifyPanel_);
                    }
                    verifyPanel_->run();
                });
            });
    separator(compile, "s5");
    traceAction_ =
        item(compile, "build_trace", QStringLiteral("&Trace mode on"), QKeySequence(Qt::CTRL | Qt::Key_T));
    traceAction_->setCheckable(true);
    traceAction_->setChecked(false);
    // A map from someone else must not copy local files into switch texts: off unless the
    // user turns it on for texts shared between maps.
    outsideTextsAction_ = item(compile, "allow_outside_texts",
                               QStringLiteral("Allow information texts outside the map's folder"));
    outsideTextsAction_->setCheckable(true);
    outsideTextsAction_->setChecked(doc_->allowTextsOutside);
    connect(outsideTextsAction_, &QAction::toggled, this, [this](bool on) {
        doc_->allowTextsOutside = on;
        saveSettings();
    });
    separator(compile, "compile_sep_atlas");
    connect(item(compile, "compile_atlas", QStringLiteral("Check against neighbouring maps…")),
            &QAction::triggered, atlas_, &AtlasPanel::choose);

    QMenu* view = menuBar()->addMenu(QStringLiteral("     &View"));
    view->setObjectName(QStringLiteral("menu_view"));
    QAction* zoomIn = item(view, "view_zoom_in", QStringLiteral("Zoom &in"));
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus),
                          QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn, &QAction::triggered, this, &MainWindow::onZoomIn);
    connect(item(view, "view_zoom_out", QStringLiteral("Zoom &out"),
                 QKeySequence(Qt::CTRL | Qt::Key_Minus)),
            &QAction::triggered, this, &MainWindow::onZoomOut);
    connect(item(view, "view_actual_size", QStringLiteral("&Actual size"),
                 QKeySequence(Qt::CTRL | Qt::Key_0)),
            &QAction::triggered, this, &MainWindow::onActualSize);
    connect(item(view, "view_fit", QStringLiteral("&Fit map"), QKeySequence(Qt::CTRL | Qt::Key_9)),
            &QAction::triggered, this, &MainWindow::onFitMap);
    separator(view, "view_sep1");
    QAction* q = item(view, "view_q_factors", QStringLiteral("Show link &Q factors"));
    q->setCheckable(true);
    q->setChecked(false);
    connect(q, &QAction::toggled, this, [this](bool on) {
        DrawOptions o = canvas_->drawOptions();
        o.linkQFactors = on;
        canvas_->setDrawOptions(o);
    });

    showGridAction_ = item(view, "view_show_grid", QStringLiteral("Show grid"));
    showGridAction_->setCheckable(true);
    snapAction_ = item(view, "view_snap_grid", QStringLiteral("Snap to grid"));
    snapAction_->setCheckable(true);
    for (QAction* a : {showGridAction_, snapAction_})
        connect(a, &QAction::toggled, this, [this] {
            applyGrid();
            saveSettings();
        });
    connect(item(view, "view_grid_spacing", QStringLiteral("Grid spacing...")), &QAction::triggered,
            this, [this] {
                bool ok = false;
                const int v =
                    QInputDialog::getInt(this, QStringLiteral("Grid spacing"),
                                         QStringLiteral("Spacing of the grid in map units:"),
                                         qRound(gridSpacing_), 15, 3000, 15, &ok);
                if (!ok)
                    return;
                gridSpacing_ = static_cast<float>(v);
                applyGrid();
                saveSettings();
            });

    separator(view, "view_sep2");
    QAction* panel = panel_->toggleViewAction();
    panel->setObjectName(QStringLiteral("view_panel"));
    panel->setText(QStringLiteral("&Network panel"));
    view->addAction(panel);
    QAction* legend = legend_->toggleViewAction();
    legend->setObjectName(QStringLiteral("view_legend"));
    legend->setText(QStringLiteral("&Legend"));
    view->addAction(legend);
    connect(item(view, "view_find", QStringLiteral("&Find ..."),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)),
            &QAction::triggered, findBar_, &FindBar::start);
    connect(item(view, "view_find_next", QStringLiteral("Find &next"), QKeySequence(Qt::Key_F3)),
            &QAction::triggered, this, [this] {
                if (findBar_->field()->text().isEmpty())
                    findBar_->start();
                else
                    findBar_->findNext();
            });
    separator(view, "view_sep_places");
    connect(item(view, "view_arrange_places", QStringLiteral("Arrange by places")),
            &QAction::triggered, this, &MainWindow::onArrangeByPlaces);
    separator(view, "view_sep3");
    connect(item(view, "view_routes", QStringLiteral("&Routes of a switch...")),
            &QAction::triggered, this, &MainWindow::onRoutesOfSwitch);
    connect(item(view, "view_weak_spots", QStringLiteral("&Weak spots")), &QAction::triggered,
            callOverlay_, &CallOverlay::showWeakSpots);
    connect(item(view, "view_close_calls", QStringLiteral("&Close route view")),
            &QAction::triggered, callOverlay_, &CallOverlay::close);

    // The commands that act only while the map is idle; they show it by being disabled.
    for (const char* name : {"menu_new", "menu_load", "Menu_save", "Menu_saveas", "switch_load",
                             "add_user", "add_interface", "add_ghost", "add_tnc", "add_dr200",
                             "menu_print", "print_preview", "export_picture", "export_network",
                             "compile_build", "view_arrange_places"})
        guarded_ << findChild<QAction*>(QString::fromLatin1(name));
}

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
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("Routes of a switch"),
                                                 QStringLiteral("Switch:"), names, 0, false, &ok);
    if (ok)
        callOverlay_->showRoutes(switches[static_cast<std::size_t>(names.indexOf(chosen))]);
}

void MainWindow::onZoomIn() { view_->zoomIn(); }
void MainWindow::onZoomOut() { view_->zoomOut(); }
void MainWindow::onActualSize()
{
    view_->setZoomAround(1.0, view_->viewport()->rect().center());
}
void MainWindow::onFitMap() { view_->fitMap(); }

void MainWindow::restoreSettings()
{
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
    if (ok && zoom > 0) {
        canvas_->setZoom(zoom);
        showZoom();
    }
    lastFolder_ = st.value(QStringLiteral("files/lastFolder")).toString();
    const double spacing = st.value(QStringLiteral("view/gridSpacing"), 150.0).toDouble(&ok);
    gridSpacing_ = ok && spacing >= 15 && spacing <= 3000 ? static_cast<float>(spacing) : 150;
    showGridAction_->setChecked(st.value(QStringLiteral("view/showGrid"), false).toBool());
    snapAction_->setChecked(st.value(QStringLiteral("view/snapToGrid"), false).toBool());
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
    st.setValue(QStringLiteral("build/allowOutsideTexts"), doc_->allowTextsOutside);
}

void MainWindow::addRecent(const QString& path)
{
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
        const QString path = recent_[i];
        // Numbered for the keyboard; an "&" in a file name is shown, not taken as a mark.
        QString shown = QDir::toNativeSeparators(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    updateCommandStates();
}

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

bool MainWindow::confirmDiscard()
{
    if (doc_->model.mapDirty == 0)
        return true;
    return askOkCancel(this, kDiscardQuestion);
}

QString MainWindow::runFileDialog(FileDialogKind kind, const QString& preset)
{
    QFileDialog dialog(this);
    dialog.setNameFilter(kMapFilter);
    dialog.setDefaultSuffix(QStringLiteral("map"));
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir())
        dialog.setDirectory(lastFolder_);
    if (kind == FileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(preset);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void MainWindow::onNew()
{
    // While an edit or a build is in progress the command is ignored without a question.
    if (!idle() || !confirmDiscard())
        return;
    buildRunner().clearStatusWindow();
    doc_->clear();
    mapWindowAnew();
}

void MainWindow::onOpen()
{
    if (!idle() || !confirmDiscard())
        return;
    const QString path = chooseFile(FileDialogKind::Open, {});
    if (path.isEmpty())
        return;
    openMapFile(path);
}

bool MainWindow::openMapFile(const QString& path)
{
    bool opened = false;
    // Out of memory while reading keeps the map that was open: the document takes the new one
    // over only once it is complete.
    runCommand(this, "open the map", [&] {
        // A map that cannot be read leaves an empty, untitled map: keeping the name would let
        // the next Save overwrite the unreadable file with an empty map.
        buildRunner().clearStatusWindow();
        const MapReadResult r = doc_->load(fileNameToBytes(path));
        mapWindowAnew();
        if (!r.ok) {
            showAppMessage(this, QString::fromLocal8Bit(r.message.c_str()), QMessageBox::Warning);
            return;
        }
        opened = true;
        if (r.oldLayout())
            showAppMessage(this, QString::fromStdString(oldLayoutMessage()));
        addRecent(path);
    });
    return opened;
}

bool MainWindow::writeTo(const QString& path)
{
    const std::string name = fileNameToBytes(path);
    // Saving over the opened file replaces what is on disk: when another program wrote other
    // bytes there since, its work would be lost without a word. A removed file is simply saved.
    if (name == doc_->model.currentFileName &&
        compareWithDisk(name, doc_->fileStamp) == DiskChange::Changed &&
        !askOkCancel(this, QStringLiteral("'%1' was changed by another program since it was "
                                          "opened.  Overwrite it?")
                               .arg(QDir::toNativeSeparators(path))))
        return false;
    const WriteResult r = writeMapFile(name, doc_->model);
    if (!r.ok) {
        showAppMessage(this, QString::fromLocal8Bit(r.message.c_str()), QMessageBox::Critical);
        return false;
    }
    doc_->markSaved(name, r.stamp);
    return true;
}

void MainWindow::onSave()
{
    if (!idle())
        return;
    if (doc_->model.currentFileName == kUntitledMap) {
        onSaveAs();
        return;
    }
    // The file is replaced only once it is complete, so out of memory leaves the old one.
    runCommand(this, "save the map",
               [this] { writeTo(fileNameFromBytes(doc_->model.currentFileName)); });
}

void MainWindow::onSaveAs()
{
    if (!idle())
        return;
    const QString path =
        chooseFile(FileDialogKind::Save, fileNameFromBytes(doc_->model.currentFileName));
    if (path.isEmpty())
        return;
    runCommand(this, "save the map", [&] {
        if (writeTo(path))
            addRecent(path);
    });
}

void MainWindow::onExit()
{
    if (!confirmDiscard())
        return;
    exitConfirmed_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window by its frame would drop unsaved work without a word; it asks as Exit
    // does.
    if (!exitConfirmed_ && !confirmDiscard()) {
        event->ignore();
        return;
    }
    // A build runs further down this call stack (it processes events while it works), and it
    // reads the model and the drawing that die with this window. So the build is stopped
    // cleanly first: it unwinds as a stopped build does, then closes the window again, this
    // time without a second question.
    if (canvas_->mode() == MapMode::Building && buildRunner_->stopBuildThenClose()) {
        exitConfirmed_ = true;
        event->ignore();
        return;
    }
    exitConfirmed_ = false;
    saveSettings();
    event->accept();
}

void MainWindow::addNode(SiteKind kind)
{
    if (!idle())
        return;
    const AddResult r = doc_->addNode(kind, 150, 500);
    if (!r.ok)
        showAppMessage(this, QString::fromStdString(r.message), QMessageBox::Information);
}

void MainWindow::setDeleteLinkEnabled(bool enabled) { deleteLinkAction_->setEnabled(enabled); }

void MainWindow::onPrint()
{
    if (!idle())
        return;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        showAppMessage(this,
                       QStringLiteral("No printer is set up on this computer, so the map can not "
                                      "be printed."),
                       QMessageBox::Information);
        return;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setPageOrientation(printOrientation(*doc_));
    if (!printMapPage(printer, *doc_, QDate::currentDate(), canvas_->drawOptions()))
        showAppMessage(this,
                       QStringLiteral("The map could not be sent to the printer ") +
                           info.printerName() + QStringLiteral("."),
                       QMessageBox::Warning);
}

void MainWindow::onPrintPreview()
{
    if (!idle())
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (QPrinterInfo::defaultPrinter().isNull()) {
        // With no printer the preview's Print writes a PDF file and asks for its name.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(besideMap(QStringLiteral(".pdf")));
    }
    printer.setPageOrientation(printOrientation(*doc_));
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("printPreview"));
    preview.setWindowTitle(QStringLiteral("Print preview"));
    const QDate today = QDate::currentDate();
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this, today](QPrinter* p) { printMapPage(*p, *doc_, today, canvas_->drawOptions()); });
    preview.exec();
}

QString MainWindow::besideMap(const QString& extension) const
{
    const QFileInfo map(fileNameFromBytes(doc_->model.currentFileName));
    return QDir(fileNameFromBytes(documentFolder(*doc_))).filePath(map.completeBaseName() + extension);
}

QRectF MainWindow::visibleMapArea() const
{
    const QRect seen = canvas_->visibleRegion().boundingRect();
    if (seen.isEmpty())
        return pictureBoard(doc_->drawing);
    return QRectF(canvas_->toMap(seen.topLeft()), canvas_->toMap(seen.topLeft() + QPoint(seen.width(), seen.height())));
}

void MainWindow::onExportPicture()
{
    if (!idle())
        return;
    ExportRequest preset = lastExport_;
    if (preset.fileName.isEmpty()) {
        preset.fileName = besideMap(QStringLiteral(".png"));
    }
    const std::optional<ExportRequest> chosen = chooseExport(preset);
    if (!chosen)
        return;
    lastExport_ = *chosen;
    runCommand(this, "export the picture", [&] {
        const QRectF area = chosen->visiblePart ? visibleMapArea() : pictureBoard(doc_->drawing);
        const PictureResult r =
            writeMapPicture(chosen->fileName, *doc_, area, chosen->scale, canvas_->drawOptions());
        if (!r.ok)
            showAppMessage(this, r.message, QMessageBox::Critical);
    });
}

void MainWindow::onExportNetwork()
{
    if (!idle())
        return;
    const std::optional<NetworkExportChoice> chosen =
        chooseNetworkExport(besideMap(QStringLiteral(".json")));
    if (!chosen || !chosen->format)
        return;
    runCommand(this, "export the network", [&] {
        const WriteResult w = writeFileAtomically(fileNameToBytes(chosen->fileName),
                                                  networkExportText(*chosen->format, doc_->model));
        if (!w.ok)
            showAppMessage(this, QString::fromLocal8Bit(w.message.c_str()), QMessageBox::Critical);
    });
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
    int placed = 0;
    runCommand(this, "arrange the sites by their places",
               [this, &placed] { placed = doc_->arrangeByPlaces(); });
    if (placed == 0)
        showAppMessage(this, QStringLiteral("No site has a place yet. Give sites their locator "
                                            "in the Locator column of the network panel."));
}

void MainWindow::onDeleteLink()
{
    EditorState& state = canvas_->editor().state();
    const int link = state.currentLink;
    const int r = doc_->deleteLink(link);
    if (r == 1) {
        state.currentLink = 0;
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

bool MainWindow::idle() const { return canvas_->mode() == MapMode::Idle; }

void MainWindow::onBuild()
{
    runCommand(this, "build the .CNF files", [this] { buildRunner().build(); });
}

void MainWindow::onBuildOptions() { buildRunner().showOptions(); }

}  // namespace kestrel
