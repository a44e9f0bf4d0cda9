#include "ui/commandline.h"

#include <QFile>
#include <QImageWriter>
#include <QString>

#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/cli.h"
#include "model/document.h"
#include "model/mapfile.h"
#include "ui/mappicture.h"
#include "ui/text1252.h"

namespace kestrel {

const char* const kDesktopHelp =
    "Usage: kestrel-netman [--no-about] [MAP]\n"
    "       kestrel-netman --export FILE MAP [--scale N]\n"
    "\n"
    "The KESTREL Network Manager: draw a packet-radio switching network on a\n"
    "map and build the configuration file of every switch.\n"
    "\n"
    "  --no-about      do not show the about box at start\n"
    "  MAP             open this map file\n"
    "  --export FILE   write the picture of the whole map to FILE and exit, without a\n"
    "                  window or display; FILE ends in .png, .svg or .pdf\n"
    "  --scale N       PNG pixels per pixel of the map window, 1 to 4 (default 1)\n"
    "  --version       show the version\n"
    "\n"
    "Exit status of --export: 0 written, 1 the picture could not be written, 2 usage\n"
    "error or a map that cannot be read, 4 not enough memory.\n";

ExportCommand parseExportCommand(const std::vector<std::string>& args)
{
    ExportCommand c;
    for (const std::string& a : args)
        c.wanted = c.wanted || a == "--export" || a.rfind("--export=", 0) == 0;
    if (!c.wanted)
        return c;
    static const OptionSpec options[] = {
        {.name = "--export", .values = 1, .usage = "--export FILE", .label = "--export FILE"},
        {.name = "--scale", .values = 1, .usage = "--scale N", .label = "--scale N"},
    };
    const ParsedArgs p = parseArgs(args, 0, options);
    if (!p.problem.empty()) {
        c.problem = p.problem;
        return c;
    }
    if (p.positional.size() != 1) {
        c.problem = "--export takes one map file";
        return c;
    }
    c.picture = p.options.at("--export");
    c.map = p.positional[0];
    if (!pictureFormatOf(fileNameFromBytes(c.picture))) {
        c.problem = "the picture's name '" + c.picture + "' must end in .png, .svg or .pdf";
        return c;
    }
    if (const auto s = p.options.find("--scale"); s != p.options.end()) {
        const auto n = plainInteger(s->second, kMinPictureScale, kMaxPictureScale);
        if (!n) {
            c.problem = "--scale must be a whole number from 1 to 4, not '" + s->second + "'";
            return c;
        }
        c.scale = static_cast<int>(*n);
    }
    return c;
}

int runExportCommand(const ExportCommand& command, std::ostream& out, std::ostream& err)
{
    if (!command.problem.empty()) {
        err << "kestrel-netman: " << command.problem << "\n\n" << kDesktopHelp;
        return kExitUsage;
    }
    // The toolkit makes the loader of its image writers once, on first use, and cannot survive
    // running out of memory half-way through that: it is made here, before the work, rather
    // than in the middle of writing the picture.
    if (pictureFormatOf(fileNameFromBytes(command.picture)) == PictureFormat::Png)
        (void)QImageWriter::supportedImageFormats();
    auto model = std::make_unique<NetworkModel>();
    model->currentFileName = command.map;  // the picture's title
    const MapReadResult r = readMapFile(command.map, *model);
    if (!r.ok) {
        err << r.message << "\n";
        return kExitUsage;
    }
    auto doc = std::make_unique<Document>();
    doc->adoptModel(*model);
    const QRectF area = pictureBoard(doc->drawing);
    const PictureResult w =
        writeMapPicture(fileNameFromBytes(command.picture), *doc,
                        area, command.scale);
    if (!w.ok) {
        err << w.message.toLocal8Bit().toStdString() << "\n";
        return kExitFailed;
    }
    out << "wrote " << command.picture << "\n";
    return kExitOk;
}

}  // namespace kestrel
