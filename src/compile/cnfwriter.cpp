#include "compile/cnfwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "compile/cnfdiff.h"
#include "compile/routesection.h"
#include "model/codepage.h"
#include "model/fileio.h"
#include "model/numbers.h"
#include "model/textfields.h"

namespace kestrel {

namespace {

constexpr const char* kLineEnd = "\r\n";

// The .CNF file, produced into a temporary file beside it and renamed over it once complete,
// so a stop or a failure never leaves a partial file or loses the previous one. The one
// exception is an unreadable information text: the file is then kept as far as it got.
class CnfOutput {
public:
    CnfOutput(const CnfContext& ctx)
        : file_(std::make_shared<AtomicFile>(optionsFor(ctx))), formatOnly_(ctx.formatOnly)
    {
    }

    bool open(const std::string& path, bool absent)
    {
        return formatOnly_ || file_->create(path, absent);
    }

    void raw(std::string_view text)
    {
        if (text.empty())
            return;
        if (text != kLineEnd)
            inspect(text);
        write(text);
    }
    // Text composed of lines that were inspected piece by piece as they were put together.
    void rawInspected(std::string_view text) { write(text); }
    // Remembers the first text outside the Text block that holds a control character.
    void inspect(std::string_view text)
    {
        if (!verbatim_ && controlLine_.empty() && holdsControlCharacter(text))
            controlLine_ = text;
    }
    void line(std::string_view text)
    {
        raw(text);
        raw(kLineEnd);
    }
    // Inside the Text block the information text's own bytes are copied as they are.
    void setVerbatim(bool on) { verbatim_ = on; }
    // The first text outside the Text block that held a control character, if any.
    const std::string& controlLine() const { return controlLine_; }
    std::size_t size() const { return formatOnly_ ? measured_ : file_->bytesWritten(); }
    // Keeps what is written, to compare it with the file it replaces.
    // Keeps what is written, to compare it with the file it replaces or, formatted only, to
    // hand it out.
    void keepCopy() { keep_ = true; }
    const std::string& copy() const { return copy_; }
    std::string takeCopy() { return std::move(copy_); }

    bool failed() const { return fault() != FileFault::None; }
    FileFault fault() const
    {
        return !formatOnly_ ? file_->fault() : tooLarge_ ? FileFault::TooLarge : FileFault::None;
    }
    std::string problem() const
    {
        return !formatOnly_ ? file_->problem() : tooLarge_ ? tooLargeProblem(kMaxCnfFileBytes) : "";
    }

    // Puts the file in place; false when anything written did not reach it.
    bool commit() { return formatOnly_ ? !tooLarge_ : file_->commit(); }
    // Closes the complete file under its temporary name and hands it over, or nothing when
    // anything written did not reach it.
    std::shared_ptr<AtomicFile> release()
    {
        if (!file_->close())
            return nullptr;
        return std::exchange(file_, std::make_shared<AtomicFile>());
    }
    // Leaves the previous file (if any) as it was.
    void discard() { file_->discard(); }
    const AtomicFile& file() const { return *file_; }

private:
    static AtomicFileOptions optionsFor(const CnfContext& ctx)
    {
        const std::string& folder = ctx.outputFolder;
        AtomicFileOptions o;
        o.confineFolder = ctx.outputFolderHandle;
        o.syncData = false;    // the build syncs the output folder once at its end
        o.syncFolder = false;
        o.confineTo = folder.empty() ? std::string(".") : folder;
        o.byteLimit = kMaxCnfFileBytes;
        o.createLate = true;  // the workers of a build would otherwise all create at once
        return o;
    }

    void write(std::string_view text)
    {
        if (!formatOnly_) {
            if (keep_)
                copy_.append(text);
            (void)file_->write(text);
            return;
        }
        // The same bound as the file's: after the first refusal nothing more counts.
        if (!tooLarge_ && text.size() > kMaxCnfFileBytes - measured_)
            tooLarge_ = true;
        if (!tooLarge_) {
            measured_ += text.size();
            if (keep_)
                copy_.append(text);
        }
    }

    std::shared_ptr<AtomicFile> file_;
    const bool formatOnly_;
    std::size_t measured_ = 0;
    bool tooLarge_ = false;
    bool verbatim_ = false;
    bool keep_ = false;
    std::string copy_;
    std::string controlLine_;
};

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
        : m_(model), i_(site), j_(slot), ctx_(ctx), self_(model.sites[site]),
          sw_(model.sites[site].switches[slot]), address_(sw_.address),
          out_(ctx)
    {
    }

    CnfResult run();

private:
    void message(const std::string& text)
    {
        if (ctx_.message)
            ctx_.message(text);
    }
    void warning(const std::string& what) { message("Warning: " + address_ + " " + what); }

    bool singleNode() const { return isSingleNode(self_.kind); }
    void writeHeader();
    void writeCoverage();
    enum class InfoTextEnd { Written, Unreadable, Stopped };
    InfoTextEnd writeInfoText();
    void writeSiblings();
    void writeNeighbours();
    void writeOwnDnicSection();
    void writeRouteSection();
    void writeDestinationLines(int t, const RouteList& r, const std::string& blockLine);
    void writeAddressList(int t);
    void writeDnicHeader(const std::string& dnic);
    void writeTrailer();

    CnfResult writeFailure();
    void readPrevious();
    void compareWithPrevious();
    CnfResult skip(const std::string& line);
    CnfResult skipForControlCharacter(const std::string& what);
    std::string otherSwitchFileLinked(const std::string& name) const;
    CnfResult stopped();

    const NetworkModel& m_;
    const int i_;
    const int j_;
    const CnfContext& ctx_;
    const Site& self_;
    const SwitchSlot& sw_;
    const std::string& address_;

    CnfOutput out_;
    CnfResult result_;
    std::string previous_;  // the file this one replaces, when compared
    bool hasPrevious_ = false;
    bool absent_ = false;  // no file lies at the name (CnfContext::knownAbsent)
    std::vector<int> ghostList_;
    std::vector<std::string> introducedDnics_;
    std::int32_t currentDnic_ = 0;
    std::string deferredMapRoutes_;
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

    readPrevious();
    if (ctx_.formatOnly && ctx_.keepFormatted)
        out_.keepCopy();
    writeHeader();
    writeCoverage();
    const InfoTextEnd text = writeInfoText();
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
    writeSiblings();
    writeNeighbours();
    writeOwnDnicSection();
    if (out_.failed())
        return writeFailure();

    RouteResult routes = ctx_.routes
                             ? ctx_.routes(ghostList_)
                             : computeRoutes(m_, i_, j_, ghostList_, ctx_.engine, ctx_.host);
    if (routes.stopped)
        return stopped();
    table_ = routes.table;

    writeRouteSection();
    writeTrailer();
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

void Writer::writeHeader()
{
    out_.line("*  NODEWARD automatically generated configuration file");
    out_.line("*  Generated " + clockDateText(ctx_.clock) + " " + clockTimeText(ctx_.clock));
    out_.line("");
    out_.line("* Config file for " + address_ + " " + sw_.callsign + " " + self_.location);
    out_.line("");

    // The slot's own value wins, then the site's default, then the switch's built-in value.
    auto defaultLine = [&](const char* keyword, const std::string& slotValue,
                           const std::string& siteValue, const char* builtIn, const char* what) {
        if (!slotValue.empty()) {
            out_.line(std::string(keyword) + slotValue);
        } else if (!siteValue.empty()) {
            out_.line(std::string(keyword) + siteValue);
        } else {
            out_.line(std::string(keyword) + builtIn);
            warning(std::string(what) + " not defined, using default value of " + builtIn);
        }
    };
    defaultLine("Default L3W ", sw_.l3w, self_.defaultL3W, "2", "L3W");
    defaultLine("Default TimeOut ", sw_.timeout, self_.defaultTimeout, "900", "Timeout");
    defaultLine("Default MaxVC ", sw_.maxVC, self_.defaultMaxVC, "20", "MaxVC");
    out_.line("Default Port 0");
    out_.line("");

    if (!self_.passwordFile.empty())
        out_.line("Password " + self_.passwordFile);
    else
        out_.line("* No password for this switch");
    out_.line("");

    if (!self_.dnic.empty()) {
        out_.line("This DNIC " + self_.dnic);
        introducedDnics_.push_back(self_.dnic);
    } else {
        out_.line("This DNIC 3100 United States");
        warning("DNIC not defined");
        introducedDnics_.push_back("3100");
    }
    out_.line("");

    if (!self_.name.empty())
        out_.line("This Node " + switchName(m_, i_, j_));
    else
        warning("site name undefined");
    if (!sw_.callsign.empty())
        out_.line("Call " + sw_.callsign);
    else
        message("Error: " + address_ + " callsign undefined");
    if (!sw_.digiCall.empty()) {
        out_.line("Digi " + sw_.digiCall);
    } else {
        out_.line("Digi " + sw_.callsign);
        warning("digicall undefined, using switchcall as digicall");
    }
    out_.line("Address " + address_);
    out_.line("Userport 0");
}

void Writer::writeCoverage()
{
    bool started = false;
    if (!sw_.coverage.empty()) {
        out_.line("Coverage");
        out_.line(sw_.coverage);
        started = true;
    }
    auto ghost = [&](int g) {
        if (self_.dnic != m_.sites[g].dnic)
            warning("Ghost DNIC does not match site DNIC");
        if (!started) {
            out_.line("Coverage");
            started = true;
        }
        out_.line(m_.sites[g].switches[6].address);
        if (static_cast<int>(ghostList_.size()) < kMaxCoveredGhosts)
            ghostList_.push_back(g);
        else
            warning("Too Many Ghosts at one site");
    };
    for (int g : ghostsListedAsCoverage(m_, i_, j_))
        ghost(g);
    if (started)
        out_.line("End");
}

Writer::InfoTextEnd Writer::writeInfoText()
{
    out_.line("");
    out_.line("Text");

    std::string chosen;
    if (!sw_.infoFile.empty()) {
        chosen = sw_.infoFile;
    } else if (!self_.defaultInfoFile.empty()) {
        chosen = self_.defaultInfoFile;
    } else {
        chosen = "default.txt";
        warning("no info text file specified, using default text");
    }

    const ResolvedFile file = resolveInputFile(ctx_.inputFolder, chosen, ctx_.allowTextsOutside);
    FileReadResult text;
    if (file.outside)
        text.problem = kOutsideFolderReason;
    else
        text = readWholeFile(file.path);
    if (!text.ok) {
        result_.outcome = CnfOutcome::Aborted;
        result_.failedFile = file.shownName;
        if (text.missing) {
            result_.message =
                "Fatal Error: " + address_ + " File not found '" + file.shownName + "'";
        } else {
            // It is there but is no readable file: saying "not found" would send the user
            // looking for the wrong fault.
            result_.message = "Fatal Error: " + address_ + " Could not read file '" +
                                   file.shownName + "' (" + text.problem + ")";
        }
        if (file.caseMatches > 1)
            result_.message += " (the first of " + std::to_string(file.caseMatches) +
                                    " files named '" + chosen + "' ignoring case)";
        return InfoTextEnd::Unreadable;
    }

    InfoPlaceholders values;
    values.callsign = sw_.callsign;
    values.address = address_;
    values.digiCall = sw_.digiCall;
    values.frequency = sw_.frequency;
    values.dnic = self_.dnic;
    values.name = self_.name;
    values.location = self_.location;
    values.time = clockTimeText(ctx_.clock);
    values.date = clockDayText(ctx_.clock);
    // Exact text: only the built-in fallback name keeps $t and $u, not a file that a site or
    // slot names "DEFAULT.TXT".
    values.keepTimeAndDate = chosen == "default.txt";

    bool removed = false;
    const std::string bytes = withoutStrayControls(text.bytes, removed);
    if (removed)
        warning("'" + file.shownName + "' holds NUL or ^Z characters, not copied");
    out_.setVerbatim(true);
    int lineNumber = 0;
    std::size_t polled = out_.size();
    for (const std::string& line : splitTextLines(bytes)) {
        ++lineNumber;
        // A long text (or one whose placeholders grow it) must not hold up a stop.
        if (out_.size() - polled > (std::size_t{1} << 20)) {
            polled = out_.size();
            if (ctx_.host && ctx_.host->stopRequested()) {
                out_.setVerbatim(false);
                return InfoTextEnd::Stopped;
            }
        }
        if (line.empty()) {
            out_.line("$");
            continue;
        }
        const std::string expanded =
            expandInfoLine(line, values, kMaxCnfFileBytes - std::min(kMaxCnfFileBytes, out_.size()));
        if (endsTextBlock(expanded)) {
            warning("line " + std::to_string(lineNumber) + " of '" + file.shownName +
                    "' reads $EOF, which would end the text early; left out");
            continue;
        }
        out_.line(expanded);
        if (out_.failed())
            break;  // too large or not written: no use expanding the rest
    }
    out_.setVerbatim(false);
    out_.line("$EOF");
    out_.line("End");
    out_.line("");
    return InfoTextEnd::Written;
}

void Writer::writeSiblings()
{
    for (int e : siblingSlots(m_, i_, j_)) {
        const SwitchSlot& s = self_.switches[e];
        out_.line("node " + switchName(m_, i_, e));
        out_.line("address " + s.address);
        out_.line("path " + s.callsign);
        out_.line("port 1");
        out_.line("end");
        out_.line("");
    }
}

void Writer::writeNeighbours()
{
    currentDnic_ = leadingDigitsValue(self_.dnic);
    auto attached = [&](int nearSite, int nearSlot, int farSite) {
        if (nearSite != i_ || !siteIndexValid(m_, farSite))
            return false;
        if (m_.sites[farSite].kind == SiteKind::GHOST)
            return false;
        return nearSlot == j_ || (singleNode() && (nearSlot == 1 || nearSlot == 3));
    };
    auto neighbour = [&](const Link& l, int nearSlot, int f, int s) {
        const Site& far = m_.sites[f];
        const std::int32_t value = leadingDigitsValue(far.dnic);
        if (value != currentDnic_) {
            writeDnicHeader(far.dnic);
            out_.line("");
            currentDnic_ = value;
        }
        const std::string via = l.digi.empty() ? std::string() : " v " + l.digi;
        const bool user = far.kind == SiteKind::USER;
        if (!user) {
            out_.line("node " + switchName(m_, f, s));
            out_.line("address " + far.switches[s].address);
            out_.line("path " + far.switches[s].callsign + via);
        } else {
            out_.line("user " + far.name);
            out_.line("path " + far.switches[6].callsign + via);
        }
        if (user && far.switches[6].flag == 1) {
            out_.line("port 255");
            out_.line("maxvc 255");
        } else if (singleNode() && nearSlot == 3) {
            out_.line("port 1");
        } else {
            out_.line("port 0");
        }
        out_.line("end");
        out_.line("");
    };
    for (int l = 1; l <= m_.linkCount; ++l) {
        const Link& k = m_.links[l];
        if (attached(k.fromSite, k.fromSlot, k.toSite) && slotIndexValid(k.toSlot))
            neighbour(k, k.fromSlot, k.toSite, k.toSlot);
        if (attached(k.toSite, k.toSlot, k.fromSite) && slotIndexValid(k.fromSlot))
            neighbour(k, k.toSlot, k.fromSite, k.fromSlot);
    }
}

void Writer::writeOwnDnicSection()
{
    const std::int32_t own = leadingDigitsValue(self_.dnic);
    if (currentDnic_ != own) {
        currentDnic_ = own;
        writeDnicHeader(self_.dnic);
        out_.line("");
    }
}

void Writer::writeDnicHeader(const std::string& dnic)
{
    for (const std::string& d : introducedDnics_) {
        if (d == dnic) {
            out_.line("DNIC " + dnic);
            return;
        }
    }
    out_.line("DNIC " + dnic + " " + dnic);
    introducedDnics_.push_back(dnic);
}

// The route section: the blocks come from the same walk the call model reads its lists from.
void Writer::writeRouteSection()
{
    struct Lines : RouteSectionVisitor {
        Writer& w;
        std::string block;
        explicit Lines(Writer& writer) : w(writer) {}
        void siblingBlock(int e) override
        {
            const SwitchSlot& s = w.self_.switches[e];
            block = "route to node " + switchName(w.m_, w.i_, e);
            w.out_.line(block);
            w.out_.line("calls for");
            w.out_.line(s.address);
            if (!s.coverage.empty())
                w.out_.line(s.coverage);
        }
        void dnicSection(const std::string& dnic) override
        {
            w.writeDnicHeader(dnic);
            w.out_.line("");
        }
        void nodesBlock(const std::vector<RouteHop>& hops) override
        {
            block = "route to nodes";
            for (const RouteHop& h : hops)
                block += " " + switchName(w.m_, h.site, h.slot);
            w.out_.line(block);
            w.out_.line("calls for");
        }
        void destination(int t, const RouteList& list) override
        {
            w.writeDestinationLines(t, list, block);
        }
        void blockEnd() override
        {
            w.out_.line("end");
            w.out_.line("");
        }
    } lines(*this);
    walkRouteSection(m_, i_, j_, table_, lines);
}

void Writer::writeDestinationLines(int t, const RouteList& r, const std::string& blockLine)
{
    const Site& dest = m_.sites[t];
    const int last = lastWrittenPosition(m_);

    std::string comment = "* " + asciiLowerCase(dest.name) + " (Q = " + signedSingleText(r[1].q) + ")";
    if (r[2].viaSite != 0) {
        comment += "  (backup Q = ";
        for (int k = 2; k <= last; ++k)
            if (r[k].viaSite != 0)
                comment += " " + signedSingleText(r[k].q);
        comment += ")";
    }
    out_.line(comment);
    writeAddressList(t);

    if (dest.kind == SiteKind::MAP) {
        if (!dest.location.empty())
            out_.line(dest.location);
        if (!dest.passwordFile.empty())
            out_.line("*<" + dest.passwordFile);
        if (!dest.defaultMaxVC.empty() || !dest.defaultInfoFile.empty()) {
            std::string& d = deferredMapRoutes_;
            out_.inspect(blockLine);
            out_.inspect(dest.defaultMaxVC);
            out_.inspect(dest.defaultInfoFile);
            d += blockLine + kLineEnd;
            d += std::string("calls for") + kLineEnd;
            if (!dest.defaultMaxVC.empty())
                d += dest.defaultMaxVC + kLineEnd;
            if (!dest.defaultInfoFile.empty())
                d += "*<" + dest.defaultInfoFile + kLineEnd;
            d += std::string("end") + kLineEnd;
            d += kLineEnd;
        }
    }
}

// The count is deliberately not reset when it reaches four: after a first line of four
// addresses, every further address of the destination goes on one second line.
void Writer::writeAddressList(int t)
{
    const Site& dest = m_.sites[t];
    const int lastSlot = isSingleNode(dest.kind) ? 1 : kSlotsPerSite;
    int count = 0;
    for (int k = 1; k <= lastSlot; ++k) {
        const SwitchSlot& s = dest.switches[k];
        if (s.address.empty())
            continue;
        out_.raw(s.address);
        out_.raw(" ");
        ++count;
        if (count == 4)
            out_.raw(kLineEnd);
        if (!s.coverage.empty()) {
            if (count != 0 && count != 4)
                out_.raw(kLineEnd);
            out_.line(s.coverage);
            count = 0;
        }
    }
    if (count != 4)
        out_.raw(kLineEnd);
}

void Writer::writeTrailer()
{
    out_.line("DNIC 0");
    out_.line("");
    if (!deferredMapRoutes_.empty()) {
        out_.rawInspected(deferredMapRoutes_);
        out_.raw(kLineEnd);
    }
    out_.line("WRITE " + address_ + ".TBL");
    out_.line("QUIT");
}

}  // namespace

std::string cnfFileName(const std::string& address) { return address + ".CNF"; }

bool holdsControlCharacter(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

std::vector<CnfTextValue> cnfTextValuesOf(const NetworkModel& m, int site, int slot)
{
    std::vector<CnfTextValue> v;
    const Site& s = m.sites[site];
    auto add = [&](const char* field, const std::string& value) {
        v.push_back({site, slot, 0, field, &value});
    };
    if (slot == 0) {
        for (const SiteTextField& f : kSiteTextFields)
            if (f.cnf == CnfUse::Always ||
                (f.cnf == CnfUse::MapKindOnly && s.kind == SiteKind::MAP))
                add(f.name, s.*f.value);
        return v;
    }
    for (const SlotTextField& f : kSlotTextFields)
        if (f.cnf == CnfUse::Always)
            add(f.name, s.switches[slot].*f.value);
    return v;
}

std::vector<CnfTextValue> cnfTextValues(const NetworkModel& m)
{
    std::vector<CnfTextValue> v;
    for (int i = 1; i <= m.siteCount; ++i)
        for (int j = 0; j <= kSlotsPerSite; ++j) {
            const std::vector<CnfTextValue> more = cnfTextValuesOf(m, i, j);
            v.insert(v.end(), more.begin(), more.end());
        }
    for (int l = 1; l <= m.linkCount; ++l)
        v.push_back({0, 0, l, "digi", &m.links[l].digi});
    return v;
}

std::string textValueName(const NetworkModel& m, const CnfTextValue& v)
{
    std::string text = std::string("the ") + v.field + " of ";
    if (v.link != 0)
        return text + "link " + std::to_string(v.link);
    text += "site " + std::to_string(v.site);
    if (v.slot != 0)
        text += ", slot " + std::to_string(v.slot);
    const std::string& name = m.sites[v.site].name;
    if (!name.empty() && !holdsControlCharacter(name))
        text += " (" + name + ")";
    return text;
}

std::string asciiLowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool addressUsableAsFileName(std::string_view address)
{
    if (address.empty() || address == "." || address == "..")
        return false;
    // No file system takes a name longer than 255 bytes; such an address (only a damaged map
    // holds one) is skipped like any other unusable one rather than failing the whole build.
    if (address.size() + std::string_view(".CNF").size() > 255)
        return false;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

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
