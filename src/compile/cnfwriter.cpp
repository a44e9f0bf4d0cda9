#include "compile/cnfwriter.h"

#include <filesystem>
#include <utility>

#include "compile/cnfdiff.h"
#include "compile/cnfoutput.h"
#include "compile/cnfsections.h"
#include "model/codepage.h"
#include "model/fileio.h"

namespace kestrel {

namespace {

// A link end at (nearSite, nearSlot) whose other end is the ghost farSite counts for the switch
// (site, slot) when it is at the switch's slot, or at slot 3 of a single node.
bool touchesAsGhostLink(const NetworkModel& m, int site, int slot, int nearSite, int nearSlot,
                        int farSite)
{
    if (nearSite != site || !siteIndexValid(m, farSite))
        return false;
    if (m.sites[farSite].kind != SiteKind::GHOST)
        return false;
    return nearSlot == slot || (isSingleNode(m.sites[site].kind) && nearSlot == 3);
}

class Writer {
public:
    Writer(const NetworkModel& model, int site, int slot, const CnfContext& ctx)
        : m_(model), i_(site), j_(slot), ctx_(ctx),
          address_(model.sites[site].switches[slot].address), out_(ctx),
          sections_(model, site, slot, ctx, out_)
    {
    }

    CnfResult run();

private:
    void message(const std::string& text)
    {
        if (ctx_.message)
            ctx_.message(text);
    }

    CnfResult writeFailure();
    void readPrevious();
    void compareWithPrevious();
    CnfResult skip(const std::string& line);
    CnfResult skipForControlCharacter(const std::string& what);
    std::string otherSwitchFileLinked(const std::string& name) const;
    std::string linkSharingAFile(const std::string& name) const;
    CnfResult stopped();

    const NetworkModel& m_;
    const int i_;
    const int j_;
    const CnfContext& ctx_;
    const std::string& address_;

    CnfOutput out_;
    CnfSections sections_;
    CnfResult result_;
    std::string previous_;  // the file this one replaces, when compared
    bool hasPrevious_ = false;
    bool absent_ = false;  // no file lies at the name (CnfContext::knownAbsent)
    RouteTable table_;
};

CnfResult Writer::writeFailure()
{
    out_.discard();
    result_.replaced = CnfReplaced::NotCompared;
    result_.outcome = CnfOutcome::Aborted;
    result_.failedFile = result_.fileName;
    // The file is made only as its bytes go out (see optionsFor).
    const char* what = out_.fault() == FileFault::CannotCreate ? "create" : "write";
    result_.message = "Fatal Error: " + address_ + " Could not " + what + " file '" +
                      result_.fileName + "' (" + out_.problem() + ")";
    return result_;
}

// Read before the new file is written, so a first build into a folder keeps no copy.
void Writer::readPrevious()
{
    if (!ctx_.compareWithPrevious || ctx_.formatOnly || absent_)
        return;
    FileReadResult old = readRegularFile(result_.fileName, kMaxCnfFileBytes);
    if (!old.ok || old.bytes.size() > kMaxCnfFileBytes)
        return;
    previous_ = std::move(old.bytes);
    hasPrevious_ = true;
    out_.keepCopy();
}

void Writer::compareWithPrevious()
{
    if (!ctx_.compareWithPrevious || ctx_.formatOnly)
        return;
    if (!hasPrevious_)
        result_.replaced = CnfReplaced::NoFile;
    else
        result_.replaced = sameCnfIgnoringStamp(previous_, out_.copy()) ? CnfReplaced::Same
                                                                       : CnfReplaced::Different;
}

CnfResult Writer::run()
{
    namespace fs = std::filesystem;
    const std::string name = cnfFileName(address_);
    result_.fileName =
        ctx_.outputFolder.empty() ? name : (fs::path(ctx_.outputFolder) / name).string();

    if (!addressUsableAsFileName(address_)) {
        // A message is one line: control characters of a stray address must not break it.
        return skip("Error: " + printableText(address_) +
                    " address can not be used as a file name, switch skipped");
    }

    for (int slot : {0, j_})
        for (const CnfTextValue& v : cnfTextValuesOf(m_, i_, slot))
            if (holdsControlCharacter(*v.value))
                return skipForControlCharacter(textValueName(m_, v));

    absent_ = ctx_.knownAbsent && ctx_.knownAbsent(result_.fileName);
    if (!out_.open(result_.fileName, absent_)) {
        // What lies at the name is no file of ours to replace: this switch only is skipped.
        const char* what = nullptr;
        switch (out_.fault()) {
        case FileFault::NotRegular: what = "is not a regular file (a device, a pipe or a socket)"; break;
        case FileFault::OutsideFolder: what = "is a symbolic link that leads outside the output folder"; break;
        case FileFault::Folder: what = "is a folder"; break;
        default: break;
        }
        if (what)
            return skip("Error: " + address_ + " the file '" + result_.fileName + "' " + what +
                        ", switch skipped");
        result_.outcome = CnfOutcome::Aborted;
        result_.failedFile = result_.fileName;
        result_.message = "Fatal Error: " + address_ + " Could not create file '" +
                               result_.fileName + "' (" + out_.problem() + ")";
        return result_;
    }

    if (const std::string other = otherSwitchFileLinked(name); !other.empty()) {
        out_.discard();
        return skip("Error: " + address_ + " the file '" + result_.fileName +
                    "' is a symbolic link to '" + other + "', the file of another switch, switch "
                    "skipped");
    }
    if (const std::string other = linkSharingAFile(name); !other.empty()) {
        const std::string to = out_.file().destination();
        out_.discard();
        return skip("Error: " + address_ + " the file '" + result_.fileName +
                    "' is a symbolic link to '" + to + "', where the link '" + other +
                    "' of another switch leads as well, switch skipped");
    }

    readPrevious();
    if (ctx_.formatOnly && ctx_.keepFormatted)
        out_.keepCopy();
    sections_.writeHeader();
    sections_.writeCoverage();
    using InfoTextEnd = CnfSections::InfoTextEnd;
    const InfoTextEnd text = sections_.writeInfoText(result_);
    if (text == InfoTextEnd::Stopped)
        return stopped();
    if (text == InfoTextEnd::Unreadable) {
        // Written ahead, the build may never come to this switch: the writer in visiting
        // order writes it again and puts the partial file in place then.
        if (ctx_.deferCommit && !ctx_.formatOnly) {
            out_.discard();
            return result_;
        }
        // The partial file is put in place as written so far, ending inside its text section.
        compareWithPrevious();
        if (!out_.commit())
            return writeFailure();
        return result_;
    }
    sections_.writeSiblings();
    sections_.writeNeighbours();
    sections_.writeOwnDnicSection();
    if (out_.failed())
        return writeFailure();

    RouteResult routes = ctx_.routes
                             ? ctx_.routes(sections_.ghostList())
                             : computeRoutes(m_, i_, j_, sections_.ghostList(), ctx_.engine,
                                             ctx_.host);
    if (routes.stopped)
        return stopped();
    table_ = routes.table;

    sections_.writeRouteSection(table_);
    sections_.writeTrailer();
    if (!out_.controlLine().empty()) {
        // A value of another site or link: named by finding it in the line that carried it.
        std::string what = "a value of another site";
        for (const CnfTextValue& v : cnfTextValues(m_))
            if (holdsControlCharacter(*v.value) &&
                out_.controlLine().find(*v.value) != std::string::npos) {
                what = textValueName(m_, v);
                break;
            }
        out_.discard();
        return skipForControlCharacter(what);
    }
    compareWithPrevious();
    if (ctx_.deferCommit && !ctx_.formatOnly) {
        result_.pending = out_.release();
        if (!result_.pending)
            return writeFailure();
        return result_;
    }
    if (!out_.commit())
        return writeFailure();
    if (ctx_.formatOnly && ctx_.keepFormatted)
        result_.formatted = out_.takeCopy();
    return result_;
}

// The file another switch of the build writes, when this switch's name is a symbolic link
// to it: written through, that switch would be deployed with this one's file.
std::string Writer::otherSwitchFileLinked(const std::string& name) const
{
    const AtomicFile& file = out_.file();
    if (ctx_.formatOnly || !ctx_.builtFileNames || !file.followedLink() ||
        !file.inConfiningFolder())
        return {};
    const std::string linked = asciiLowerCase(file.destinationName());
    if (linked == asciiLowerCase(name) || !ctx_.builtFileNames->count(linked))
        return {};
    return file.destinationName();
}

// The other switch's file name whose link leads where this switch's link does.
std::string Writer::linkSharingAFile(const std::string& name) const
{
    if (ctx_.formatOnly || !ctx_.linksSharingAFile || !out_.file().followedLink())
        return {};
    const auto it = ctx_.linksSharingAFile->find(name);
    return it == ctx_.linksSharingAFile->end() ? std::string() : it->second;
}

CnfResult Writer::skip(const std::string& line)
{
    result_.outcome = CnfOutcome::Skipped;
    result_.message = line;
    message(line);
    return result_;
}

CnfResult Writer::skipForControlCharacter(const std::string& what)
{
    return skip("Error: " + address_ + " " + what + " holds a control character, switch skipped");
}

CnfResult Writer::stopped()
{
    out_.discard();
    result_.outcome = CnfOutcome::Stopped;
    result_.message = "Fatal Error: " + address_ + " Build stopped while writing '" +
                           result_.fileName + "', the file was not changed";
    return result_;
}

}  // namespace

std::vector<int> ghostsListedAsCoverage(const NetworkModel& model, int site, int slot)
{
    std::vector<int> ghosts;
    for (int l = 1; l <= model.linkCount; ++l) {
        const Link& k = model.links[l];
        if (touchesAsGhostLink(model, site, slot, k.fromSite, k.fromSlot, k.toSite))
            ghosts.push_back(k.toSite);
        if (touchesAsGhostLink(model, site, slot, k.toSite, k.toSlot, k.fromSite))
            ghosts.push_back(k.fromSite);
    }
    return ghosts;
}

std::vector<int> coveredGhosts(const NetworkModel& model, int site, int slot)
{
    std::vector<int> ghosts = ghostsListedAsCoverage(model, site, slot);
    if (ghosts.size() > static_cast<std::size_t>(kMaxCoveredGhosts))
        ghosts.resize(kMaxCoveredGhosts);
    return ghosts;
}

CnfResult writeSwitchConfiguration(const NetworkModel& model, int site, int slot,
                                   const CnfContext& context)
{
    if (!siteIndexValid(model, site) || !slotIndexValid(slot)) {
        CnfResult r;
        r.outcome = CnfOutcome::Skipped;
        return r;
    }
    Writer w(model, site, slot, context);
    return w.run();
}

}  // namespace kestrel
