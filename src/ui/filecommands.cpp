// The main window's file commands: New, Open, Save, Save as, Exit and closing the window, Print
// and Print preview, Export picture and Export network.

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "geo/geodesy.h"
#include "model/fixedtexts.h"
#include "model/mapfile.h"
#include "ui/application.h"
#include "ui/guibuild.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mappicture.h"
#include "ui/mapprint.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {
const QString kMapFilter = QStringLiteral("Map files (*.map);;All files (*.*)");
const QString kDiscardQuestion = QString::fromLatin1(fixedtext::kDiscardChanges);
}  // namespace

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
                                                  networkExportText(*chosen->format, doc_->model,
                                                                    linkFigures));
        if (!w.ok)
            showAppMessage(this, QString::fromLocal8Bit(w.message.c_str()), QMessageBox::Critical);
    });
}

}  // namespace kestrel
