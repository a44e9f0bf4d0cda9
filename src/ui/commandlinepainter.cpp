#include "ui/commandlinepainter.h"

#include <QApplication>
#include <QImageWriter>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "cli/exitstatus.h"
#include "model/codepage.h"
#include "model/document.h"
#include "model/mapfile.h"
#include "ui/mappicture.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

// The pipe while the picture is being made; taken (-1) by the first shortage noted or by the
// handing over of the picture, whichever comes first, so a shortage on a helper thread never
// lands in the middle of the picture's bytes.
std::atomic<int> notesTo{-1};

// write() is safe anywhere: in the new handler, the terminate handler, a message handler.
bool writeAll(int fd, const char* bytes, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void noteShortage()
{
    if (const int fd = notesTo.exchange(-1); fd >= 0)
        writeAll(fd, &kShortage, 1);
}

[[noreturn]] void endShort()
{
    noteShortage();
    std::_Exit(kExitNoMemory);
}

// Every failed allocation of operator new passes here before it throws, so the program knows
// of the shortage even when the toolkit catches the exception and goes on with what it had
// half made.
void onFailedAllocation()
{
    noteShortage();
    throw std::bad_alloc();
}

// A shortage nothing catches, on any thread (a helper of the toolkit, the first use of one of
// its globals): out of memory, ended at once, as nothing unwinds through the toolkit's broken
// state. Anything else uncaught is the fault it is.
std::terminate_handler previousTerminate = nullptr;
void onTerminate()
{
    if (terminatingForAShortage())
        endShort();
    previousTerminate();
}

// Shortages the toolkit only warns of, going on without what it could not make:
//  - a helper thread that cannot be started (no memory for its stack, a limit on threads): the
//    painter hands wide fills to helpers and would wait for ever for its part;
//  - the PDF writer's compression that cannot start: the page's contents would be missing;
//  - a glyph the font engine has no memory for (its error 0x40): a letter would be missing.
constexpr const char* kShortageWarnings[] = {
    "QThread::start: Thread creation error",
    "QPdfStream::writeCompressed: Error in deflate",
    "load glyph failed err=40 ",
};

// Without a desktop session the toolkit warns that it has no runtime folder, which the export
// never needs; every other message goes out as usual.
QtMessageHandler defaultMessages = nullptr;
void exportMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    for (const char* warning : kShortageWarnings)
        if (text.startsWith(QLatin1String(warning)))
            endShort();
    defaultMessages(type, context, text);
}

// The export's status; on success the bytes are with the program.
int paintAndHand(const ExportCommand& command, int pipe)
{
    // The toolkit makes the loader of its image writers once, on first use, and cannot survive
    // running out of memory half-way through that: it is made here, before the work, rather
    // than in the middle of writing the picture.
    if (pictureFormatOf(fileNameFromBytes(command.picture)) == PictureFormat::Png)
        (void)QImageWriter::supportedImageFormats();
    auto model = std::make_unique<NetworkModel>();
    model->currentFileName = command.map;  // the picture's title
    const MapReadResult r = readMapFile(command.map, *model);
    if (!r.ok) {
        std::cerr << terminalMessage(r.message, {command.map}) << "\n";
        return kExitUsage;
    }
    auto doc = std::make_unique<Document>();
    doc->adoptModel(*model);
    const PictureBytes picture = makeMapPicture(fileNameFromBytes(command.picture), *doc,
                                                pictureBoard(doc->drawing), command.scale);
    if (!picture.ok) {
        // Names and map text may hold control characters: none reaches the terminal as such.
        std::cerr << terminalPath(picture.message.toLocal8Bit().toStdString()) << "\n";
        return picture.shortage ? kExitNoMemory : kExitFailed;
    }
    // A shortage noted meanwhile may have cost the picture a part: it is not handed over.
    if (notesTo.exchange(-1) < 0)
        endShort();
    const std::uint64_t size = static_cast<std::uint64_t>(picture.bytes.size());
    // A program that stopped reading (it refused the target) has said why.
    if (!writeAll(pipe, &kPicture, 1) ||
        !writeAll(pipe, reinterpret_cast<const char*>(&size), sizeof size) ||
        !writeAll(pipe, picture.bytes.constData(), picture.bytes.size()))
        return kExitFailed;
    return kExitOk;
}

}  // namespace

void paintForParent(const ExportCommand& command, char* program, int pipe)
{
    // A program that is gone can take no picture; the write to its pipe would end this anyway.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        std::_Exit(kExitFailed);
    notesTo = pipe;
    std::set_new_handler(onFailedAllocation);
    previousTerminate = std::set_terminate(onTerminate);
    // No window is shown, so no display is needed: the offscreen platform is chosen before
    // the toolkit looks for one. Only the program's name is handed on, as the arguments are
    // the export's own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessages = qInstallMessageHandler(exportMessages);
    int status = kExitFailed;
    {
        int qtArgc = 1;
        char* qtArgv[] = {program, nullptr};
        QApplication app(qtArgc, qtArgv);
        status = paintAndHand(command, pipe);
    }
    // An ordinary end, so that what the process holds is given back as in any program.
    std::exit(status);
}

}  // namespace kestrel
