#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include "model/mapfile.h"
#include "model/maintenance.h"
#include "ui/guibuild.h"
#include "ui/mapcanvas.h"
#include "ui/mapeditor.h"
#include "ui/messages.h"

namespace kestrel {

namespace {
const QString kMapFilter = QStringLiteral("Map files (*.map);;All files (*.*)");
const QString kDiscardQuestion =
    QStringLiteral("Current map not Saved.  Changes will be\r\nlost.  Do you want to continue?");
}  // namespace

QString fileNameFromBytes(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string fileNameToBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), doc_(std::make_unique<Document>())
{
    setObjectName(QStringLiteral("Netmain"));
    setWindowTitle(QStringLiteral("Network Manager"));
    doc_->startFolder = fileNameToBytes(QDir::currentPath());

    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    canvas_ = new MapCanvas(*doc_, this);
    mapWindow_ = mdi_->addSubWindow(canvas_);
    mapWindow_->setObjectName(QStringLiteral("Mapform"));
    // The map window is the one child; it closes only with the program.
    mapWindow_->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinMaxButtonsHint);
    mapWindow_->move(0, 0);
    mapWindow_->show();
    connect(canvas_, &MapCanvas::deleteLinkEnabledChanged, this,
            &MainWindow::setDeleteLinkEnabled);
    changes_ = doc_->subscribe([this](const DocumentChange& c) { onDocumentChanged(c); });

    createMenus();
    chooseFile = [this](FileDialogKind kind, const QString& preset) {
        return runFileDialog(kind, preset);
    };

    doc_->model.positionScale = 1;
    doc_->clear();
}

MainWindow::~MainWindow() = default;

void MainWindow::onDocumentChanged(const DocumentChange& change)
{
    if (change.has(DocumentChange::FileName))
        updateTitle();
    if (change.has(DocumentChange::History))
        updateUndoActions();
    if (change.has(DocumentChange::Options) || change.has(DocumentChange::Replaced))
        BuildRunner::of(*this).documentReplaced();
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
    if (doc_->mapMode == MapMode::LinkSelected)
        canvas_->editor().reset();
    return idle();
}

void MainWindow::onUndo()
{
    if (readyForMapCommand())
        doc_->undo();
}

void MainWindow::onRedo()
{
    if (readyForMapCommand())
        doc_->redo();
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
    connect(item(file, "Menu_save", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &MainWindow::onSave);
    separator(file, "s1");
    connect(item(file, "Menu_saveas", QStringLiteral("Sa&ve as ..."),
                 QKeySequence(Qt::CTRL | Qt::Key_V)),
            &QAction::triggered, this, &MainWindow::onSaveAs);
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
    item(file, "menu_print_setup", QStringLiteral("Print setup"))->setEnabled(false);
    separator(file, "s4");
    connect(item(file, "menu_exit", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, &MainWindow::onExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("   &Edit"));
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

    QMenu* compile = menuBar()->addMenu(QStringLiteral("     &Compile"));
    compile->setObjectName(QStringLiteral("compile_menu"));
    buildAction_ = item(compile, "compile_build", QStringLiteral("&Build .CNF files"),
                        QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(buildAction_, &QAction::triggered, this, &MainWindow::onBuild);
    item(compile, "Make_NPA", QStringLiteral("Generate .NPA File"));  // does nothing
    separator(compile, "sepx1");
    connect(item(compile, "build_options", QStringLiteral(".CN&F Build Options"),
                 QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &MainWindow::onBuildOptions);
    separator(compile, "s5");
    traceAction_ =
        item(compile, "build_trace", QStringLiteral("&Trace mode on"), QKeySequence(Qt::CTRL | Qt::Key_T));
    traceAction_->setCheckable(true);
    traceAction_->setChecked(false);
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
    // A map that cannot be read leaves an empty, untitled map: keeping the name would let the
    // next Save overwrite the unreadable file with an empty map.
    const MapReadResult r = doc_->load(fileNameToBytes(path));
    mapWindowAnew();
    if (!r.ok) {
        showAppMessage(this, QString::fromLocal8Bit(r.message.c_str()), QMessageBox::Warning);
        return false;
    }
    if (r.oldLayout())
        showAppMessage(this, QString::fromStdString(oldLayoutMessage()));
    return true;
}

bool MainWindow::writeTo(const QString& path)
{
    const std::string name = fileNameToBytes(path);
    const WriteResult r = writeMapFile(name, doc_->model);
    if (!r.ok) {
        showAppMessage(this, QString::fromLocal8Bit(r.message.c_str()), QMessageBox::Critical);
        return false;
    }
    doc_->markSaved(name);
    return true;
}

void MainWindow::onSave()
{
    if (!idle())
        return;
    if (doc_->model.currentFileName != kUntitledMap)
        writeTo(fileNameFromBytes(doc_->model.currentFileName));
    else
        onSaveAs();
}

void MainWindow::onSaveAs()
{
    if (!idle())
        return;
    const QString path =
        chooseFile(FileDialogKind::Save, fileNameFromBytes(doc_->model.currentFileName));
    if (path.isEmpty())
        return;
    writeTo(path);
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
    if (doc_->mapMode == MapMode::Building && BuildRunner::of(*this).stopBuildThenClose()) {
        exitConfirmed_ = true;
        event->ignore();
        return;
    }
    exitConfirmed_ = false;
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
    // The map board is wider than it is high.
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!canvas_->printMap(printer))
        showAppMessage(this,
                       QStringLiteral("The map could not be sent to the printer ") +
                           info.printerName() + QStringLiteral("."),
                       QMessageBox::Warning);
}

void MainWindow::onReduceMap()
{
    // Reducing rebuilds every drawn element, so it waits for gestures, dialogs and builds to
    // finish.
    if (!readyForMapCommand())
        return;
    const ReduceResult r = doc_->reduceMap(fileNameToBytes(QDir::tempPath()));
    if (!r.ok) {
        showAppMessage(this,
                       QStringLiteral("The map could not be reduced; it is unchanged.\r\n") +
                           QString::fromLocal8Bit(r.message.c_str()),
                       QMessageBox::Warning);
        return;
    }
    mapWindowAnew();
}

void MainWindow::onDeleteLink()
{
    // The selection is let go first, so the step records the map without a blue line.
    const int link = doc_->model.currentLink;
    const bool selected = doc_->mapMode == MapMode::LinkSelected;
    if (selected)
        doc_->mapMode = MapMode::Idle;
    const int r = doc_->deleteLink(link);
    if (r == 1) {
        doc_->model.currentLink = 0;
        doc_->mapMode = MapMode::Idle;
        setDeleteLinkEnabled(false);
    } else {
        if (selected)
            doc_->mapMode = MapMode::LinkSelected;
        QApplication::beep();
        showAppMessage(this, QStringLiteral("Internal NODEWARD error, can not delete line"));
    }
}

void MainWindow::onBuild() { BuildRunner::of(*this).build(); }

void MainWindow::onBuildOptions() { BuildRunner::of(*this).showOptions(); }

}  // namespace kestrel
