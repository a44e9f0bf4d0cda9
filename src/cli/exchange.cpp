// kestrel-netman-cli export and import: the network as a document for other tools, and back.

#include <cstdio>
#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "cli/report.h"
#include "geo/geodesy.h"
#include "model/codepage.h"
#include "model/fileio.h"
#include "model/mapfile.h"
#include "model/netexport.h"
#include "model/networkdoc.h"

namespace kestrel {

namespace {

// Standard input, up to `limit` + 1 bytes (more tells the caller it is too large).
FileReadResult readStandardInput(std::size_t limit)
{
    // Standard input needs no opening, so `opened` is set at once. Whole chunks are appended, so
    // the result can pass `limit` by up to 65536 bytes; the caller only needs to see that it is
    // larger.
    FileReadResult r;
    r.opened = true;
    char buf[65536];
    while (r.bytes.size() <= limit) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, stdin);
        r.bytes.append(buf, n);
        // A short count means the end of input or an error; ferror below tells the two apart.
        if (n < sizeof buf)
            break;
    }
    if (std::ferror(stdin)) {
        r.problem = "it could not be read";
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace

int cmdExport(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 1)
        return usage(err, "export takes one map file", call);
    // Used when --format is absent. A name that is not found gives null, which must be caught
    // before the format is dereferenced below.
    const NetworkFormat* format = findNetworkFormat("json");
    if (auto f = p.options.find("--format"); f != p.options.end()) {
        format = findNetworkFormat(f->second);
        if (!format)
            return usage(err, "--format takes " + networkFormatNames(), call);
    }
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(p.positional[0], *model);
    if (!r.ok) {
        err << printableText(r.message) << "\n";
        return kExitUnreadableMap;
    }
    // The whole text is made before any target is touched, and both the file and standard output
    // get this same text.
    const std::string text = networkExportText(*format, *model, linkFigures);
    if (auto o = p.options.find("--out"); o != p.options.end()) {
        // The same target rules as upgrade's map, and never over the map it was made from.
        const WriteResult w = writeFileAtomically(o->second, text, /*linksInsideFolder=*/true,
                                                  /*notOver=*/p.positional[0]);
        if (!w.ok) {
            err << printableText(w.message) << "\n";
            return kExitFailed;
        }
        // With --out, success prints nothing.
        return kExitOk;
    }
    out << text;
    return kExitOk;
}

// The map is written only after the document has been read into the model without a problem, so a
// refused document never reaches writeMapFile.
int cmdImport(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 1)
        return usage(err, "import takes one network document (- for standard input)", call);
    // Checked before any input is read, so that a forgotten --out does not first wait for standard
    // input.
    const auto o = p.options.find("--out");
    if (o == p.options.end())
        return usage(err, "import needs --out MAP, the map file to write", call);
    const std::string& path = p.positional[0];
    // Only the exact path "-" means standard input; a file of that name can be given as "./-".
    const std::string shown = path == "-" ? "from standard input" : "'" + path + "'";
    const FileReadResult file = path == "-" ? readStandardInput(kMaxNetworkDocumentBytes)
                                            : readRegularFile(path, kMaxNetworkDocumentBytes);
    // `why` is a clause without a full stop, as one is added here. The status returned is the one
    // for an unreadable map, 2.
    auto refused = [&](const std::string& why) {
        err << printableText("The network document " + shown + " can not be imported: " + why +
                             ".")
            << "\n";
        return kExitUnreadableMap;
    };
    if (!file.ok)
        return refused(file.problem);
    // The shift turns bytes into whole MiB: a limit of 8388608 would be shown as 8.
    if (file.bytes.size() > kMaxNetworkDocumentBytes)
        return refused("it is larger than " + std::to_string(kMaxNetworkDocumentBytes >> 20) +
                       " MiB, which no network document is");
    auto model = std::make_unique<NetworkModel>();
    const NetworkDocumentRead d = readNetworkDocument(file.bytes, *model);
    if (!d.ok)
        return refused(d.problem);
    const WriteResult w = writeMapFile(o->second, *model, /*linksInsideFolder=*/true);
    if (!w.ok) {
        err << printableText(w.message) << "\n";
        return kExitFailed;
    }
    out << "wrote " << o->second << " (" << layoutName(MapLayout::V130) << ", "
        << model->siteCount << " sites, " << model->linkCount << " links)\n";
    return kExitOk;
}

}  // namespace kestrel
