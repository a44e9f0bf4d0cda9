/*
 * Turns one switch of the network model into the lines of its .CNF file, handing them to a
 * CnfOutput as they are made. The methods depend on the writer's calling order: the header seeds
 * the list of introduced DNICs, the coverage gathers the ghosts the route computation needs, and
 * the neighbour blocks leave behind the DNIC they ended in, from which writeOwnDnicSection returns
 * to the switch's own. MAP destinations met in the route section may add blocks to a buffer that
 * the trailer writes out. Warnings leave through the context's callback, while write failures stay
 * in the CnfOutput for the writer to check.
 */
#include "compile/cnfsections.h"

#include <algorithm>
#include <string>

#include "compile/routesection.h"
#include "model/codepage.h"
#include "model/fileio.h"
#include "model/numbers.h"

namespace kestrel {

// The indexes are used unchecked: writeSwitchConfiguration turns away an invalid site or slot
// before it builds a writer. The model, the context and the output must outlive this object, since
// it holds references to them.
CnfSections::CnfSections(const NetworkModel& model, int site, int slot, const CnfContext& ctx,
                         CnfOutput& out)
    : m_(model), i_(site), j_(slot), ctx_(ctx), self_(model.sites[site]),
      sw_(model.sites[site].switches[slot]), address_(sw_.address), out_(out)
{
}

void CnfSections::message(const std::string& text)
{
    // The callback is optional; without one the messages are dropped and the file comes out the
    // same.
    if (ctx_.message)
        ctx_.message(text);
}

void CnfSections::writeHeader()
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
    // With an empty slot value and a site default of 3, this writes "Default L3W 3" and no
    // warning. With both empty it writes "Default L3W 2" and warns.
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
        // Recorded as introduced, so a later section for a DNIC of 3100 opens with "DNIC 3100" and
        // not with the longer "DNIC 3100 3100" (see writeDnicHeader).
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
    // A missing callsign is reported as an error, but the file is still written, without its Call
    // line.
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

void CnfSections::writeCoverage()
{
    // The heading goes out with the first content, whether the switch's own coverage or a ghost,
    // and "End" only if the heading did. A switch with neither gets no block at all.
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
        // A ghost past the limit still has its address in the file but is not handed to the route
        // computation. coveredGhosts() cuts its list at the same number, so the two must change
        // together.
        if (static_cast<int>(ghostList_.size()) < kMaxCoveredGhosts)
            ghostList_.push_back(g);
        else
            warning("Too Many Ghosts at one site");
    };
    // A ghost reached by two links is returned twice, so it is listed twice and uses two places of
    // the limit.
    for (int g : ghostsListedAsCoverage(m_, i_, j_))
        ghost(g);
    if (started)
        out_.line("End");
}

// Copies the chosen text line by line with its placeholders filled in, then closes the block. The
// opening lines go out before the text is read, so after Unreadable the output ends inside an open
// Text block.
CnfSections::InfoTextEnd CnfSections::writeInfoText(CnfResult& result)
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

    // A file that resolves outside the input folder is not opened; the refusal takes the place of
    // a read error and is reported the same way below.
    const ResolvedFile file = resolveInputFile(ctx_.inputFolder, chosen, ctx_.allowTextsOutside);
    FileReadResult text;
    if (file.outside)
        text.problem = kOutsideFolderReason;
    else
        text = readWholeFile(file.path);
    if (!text.ok) {
        result.outcome = CnfOutcome::Aborted;
        result.failedFile = file.shownName;
        if (text.missing) {
            result.message =
                "Fatal Error: " + address_ + " File not found '" + file.shownName + "'";
        } else {
            // It is there but is no readable file: saying "not found" would send the user
            // looking for the wrong fault.
            result.message = "Fatal Error: " + address_ + " Could not read file '" +
                                  file.shownName + "' (" + text.problem + ")";
        }
        if (file.caseMatches > 1)
            result.message += " (the first of " + std::to_string(file.caseMatches) +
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
    // Done on the whole text before it is split, so the lines below no longer hold these
    // characters; the warning is given once per file, not per character.
    const std::string bytes = withoutStrayControls(text.bytes, removed);
    if (removed)
        warning("'" + file.shownName + "' holds NUL or ^Z characters, not copied");
    // Text lines may hold control characters, which would otherwise make the writer refuse the
    // whole file. The mode has to be off again before commands are written, hence the reset on the
    // stop path as well as after the loop.
    out_.setVerbatim(true);
    int lineNumber = 0;
    // Output size at the last stop check. The host is asked again after more than 1048576 further
    // bytes, so the interval follows the expanded text and not the number of source lines.
    std::size_t polled = out_.size();
    for (const std::string& line : splitTextLines(bytes)) {
        // Counted before any line is skipped, so the number in the warning below is the line's
        // place in the split text.
        ++lineNumber;
        // A long text (or one whose placeholders grow it) must not hold up a stop.
        if (out_.size() - polled > (std::size_t{1} << 20)) {
            polled = out_.size();
            if (ctx_.host && ctx_.host->stopRequested()) {
                out_.setVerbatim(false);
                return InfoTextEnd::Stopped;
            }
        }
        // An empty source line is written as a lone "$".
        if (line.empty()) {
            out_.line("$");
            continue;
        }
        // The last argument is the room left under the file limit. Both sizes are unsigned:
        // without the min, an output size above the limit would wrap round to a huge allowance.
        const std::string expanded =
            expandInfoLine(line, values, kMaxCnfFileBytes - std::min(kMaxCnfFileBytes, out_.size()));
        // Tested after expansion, because a placeholder's value can also make up the terminator.
        if (endsTextBlock(expanded)) {
            warning("line " + std::to_string(lineNumber) + " of '" + file.shownName +
                    "' reads $EOF, which would end the text early; left out");
            continue;
        }
        out_.line(expanded);
        if (out_.failed())
            break;  // too large or not written: no use expanding the rest
    }
    // A failed output also comes through here and returns Written; the writer finds the fault with
    // failed() before it computes the routes.
    out_.setVerbatim(false);
    out_.line("$EOF");
    out_.line("End");
    out_.line("");
    return InfoTextEnd::Written;
}

void CnfSections::writeSiblings()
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

void CnfSections::writeNeighbours()
{
    // The neighbours start in the switch's own DNIC, so no header is written until one differs.
    // With own DNIC 3100 and neighbours in 3100, 3020, 3020 and 3100, the second gets "DNIC 3020
    // 3020" and the fourth "DNIC 3100".
    currentDnic_ = leadingDigitsValue(self_.dnic);
    auto attached = [&](int nearSite, int nearSlot, int farSite) {
        if (nearSite != i_ || !siteIndexValid(m_, farSite))
            return false;
        // Ghosts are left out here because they are listed as coverage.
        if (m_.sites[farSite].kind == SiteKind::GHOST)
            return false;
        // A single node also answers for links at its slots 1 and 3, whatever slot is being
        // written.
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
            // A user is described by its site name and the callsign in its slot 6, not by the slot
            // the link names.
            out_.line("user " + far.name);
            out_.line("path " + far.switches[6].callsign + via);
        }
        // The flag is tested first, so a flagged user gets port 255 even on slot 3 of a single
        // node, where other neighbours get port 1.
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
    // Each link is tried from both ends, since the switch may be stored at either; the far slot
    // must be valid because it indexes the switch array.
    for (int l = 1; l <= m_.linkCount; ++l) {
        const Link& k = m_.links[l];
        if (attached(k.fromSite, k.fromSlot, k.toSite) && slotIndexValid(k.toSlot))
            neighbour(k, k.fromSlot, k.toSite, k.toSlot);
        if (attached(k.toSite, k.toSlot, k.fromSite) && slotIndexValid(k.fromSlot))
            neighbour(k, k.toSlot, k.fromSite, k.fromSlot);
    }
}

void CnfSections::writeOwnDnicSection()
{
    // Needs the value writeNeighbours left. If the last neighbour was in 3020 and the switch is in
    // 3100, this writes "DNIC 3100" so that what follows is under its own DNIC.
    const std::int32_t own = leadingDigitsValue(self_.dnic);
    if (currentDnic_ != own) {
        currentDnic_ = own;
        writeDnicHeader(self_.dnic);
        out_.line("");
    }
}

void CnfSections::writeDnicHeader(const std::string& dnic)
{
    // Compares the exact text, while the callers that track currentDnic_ compare leading digits.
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
void CnfSections::writeRouteSection(RouteTable& table)
{
    struct Lines : RouteSectionVisitor {
        CnfSections& w;
        // The block's opening line is kept because a MAP destination may have to repeat it in its
        // deferred block.
        std::string block;
        explicit Lines(CnfSections& writer) : w(writer) {}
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
    walkRouteSection(m_, i_, j_, table, lines);
}

void CnfSections::writeDestinationLines(int t, const RouteList& r, const std::string& blockLine)
{
    const Site& dest = m_.sites[t];
    const int last = lastWrittenPosition(m_);

    std::string comment = "* " + asciiLowerCase(dest.name) + " (Q = " + signedSingleText(r[1].q) + ")";
    // Position 2 decides whether there is a backup part; unused positions after it are passed
    // over.
    if (r[2].viaSite != 0) {
        comment += "  (backup Q = ";
        for (int k = 2; k <= last; ++k)
            if (r[k].viaSite != 0)
                comment += " " + signedSingleText(r[k].q);
        comment += ")";
    }
    out_.line(comment);
    writeAddressList(t);

    // For a MAP site these fields hold ready-made lines: location and passwordFile join this
    // block, while defaultMaxVC and defaultInfoFile go into a block of their own after "DNIC 0".
    if (dest.kind == SiteKind::MAP) {
        if (!dest.location.empty())
            out_.line(dest.location);
        if (!dest.passwordFile.empty())
            out_.line("*<" + dest.passwordFile);
        if (!dest.defaultMaxVC.empty() || !dest.defaultInfoFile.empty()) {
            std::string& d = deferredMapRoutes_;
            // The pieces are checked one at a time because the joined text holds line breaks,
            // which would themselves count as control characters.
            out_.inspect(blockLine);
            out_.inspect(dest.defaultMaxVC);
            out_.inspect(dest.defaultInfoFile);
            d += blockLine + kCnfLineEnd;
            d += std::string("calls for") + kCnfLineEnd;
            if (!dest.defaultMaxVC.empty())
                d += dest.defaultMaxVC + kCnfLineEnd;
            if (!dest.defaultInfoFile.empty())
                d += "*<" + dest.defaultInfoFile + kCnfLineEnd;
            d += std::string("end") + kCnfLineEnd;
            d += kCnfLineEnd;
        }
    }
}

// The count is deliberately not reset when it reaches four: after a first line of four
// addresses, every further address of the destination goes on one second line.
void CnfSections::writeAddressList(int t)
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
        // Six addresses without coverage give four on one line and two on the next; exactly four
        // need no further break at the end.
        if (count == 4)
            out_.raw(kCnfLineEnd);
        if (!s.coverage.empty()) {
            if (count != 0 && count != 4)
                out_.raw(kCnfLineEnd);
            // Coverage starts on its own line and restarts the count, so the next address begins a
            // new group of four.
            out_.line(s.coverage);
            count = 0;
        }
    }
    if (count != 4)
        out_.raw(kCnfLineEnd);
}

void CnfSections::writeTrailer()
{
    out_.line("DNIC 0");
    out_.line("");
    if (!deferredMapRoutes_.empty()) {
        // Sent through raw() instead, the line breaks inside would be taken for a control
        // character and the file refused.
        out_.rawInspected(deferredMapRoutes_);
        out_.raw(kCnfLineEnd);
    }
    out_.line("WRITE " + address_ + ".TBL");
    out_.line("QUIT");
}

}  // namespace kestrel
