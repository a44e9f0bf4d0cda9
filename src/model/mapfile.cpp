/*
 * Turns a map text into a NetworkModel and back, purely by position: a line has its meaning only
 * from the lines before it. LineReader holds the bytes and hands out lines; readMap takes the
 * header, then the sites, then the links from it. A ReadError thrown at any depth ends in one
 * catch that empties the model. writeMapStream must put out the same sequence that readSite and
 * readLink take for V130, so a field is added to both sides or to neither. writeMapFile checks the
 * model and builds the whole text in memory before it hands anything to the disk.
 */
#include "model/mapfile.h"
#include "model/fixedtexts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>

#include "model/numbers.h"
#include "model/textfields.h"

namespace kestrel {

// The string is built on the first call and lives until the program ends, so a caller may keep the
// reference.
const std::string& oldLayoutMessage()
{
    static const std::string text = fixedtext::kOldLayout;
    return text;
}

namespace {

// A read failure: carries the line it happened on. Caught inside the reader only.
struct ReadError {
    // Counts from 1. A line that could not be taken is given as line_ + 1, a bad value on a line
    // already taken as line_.
    int line;
    std::string what;
};

// Hands out lines from one block of bytes, either read from a stream into own_ or owned by the
// caller. It counts the lines taken, so that a fault found in a value can name the line it stands
// on.
class LineReader {
public:
    // Reads the stream's bytes at once, but no further than just past kMaxMapFileBytes.
    explicit LineReader(std::istream& in)
    {
        // A stream already in a failed state is read as an empty one; the first line asked for
        // then reports that the file ends early.
        std::streambuf* sb = in ? in.rdbuf() : nullptr;
        try {
            // What the buffer holds is taken at once; only a refill may fail, so that every
            // byte delivered before a failure is kept.
            while (sb && own_.size() <= kMaxMapFileBytes) {
                // in_avail() tells what can be taken without a refill. At 0 or -1 the loop falls
                // through to sbumpc(), which refills the buffer and takes one byte; the next round
                // takes the rest of that buffer in one go.
                if (std::streamsize held = sb->in_avail(); held > 0) {
                    // One byte over the limit is enough for view() to see that it was passed: with
                    // room for 10 more bytes, at most 11 are taken.
                    held = std::min<std::streamsize>(
                        held, static_cast<std::streamsize>(kMaxMapFileBytes + 1 - own_.size()));
                    const std::size_t at = own_.size();
                    own_.resize(at + static_cast<std::size_t>(held));
                    // sgetn() may deliver fewer bytes than asked for; this second resize cuts off
                    // the zeros the first one added for them.
                    own_.resize(at + static_cast<std::size_t>(sb->sgetn(own_.data() + at, held)));
                    continue;
                }
                // Kept as an int: the byte 0xFF arrives as 255 and so stays distinct from eof().
                const int c = sb->sbumpc();
                if (c == std::char_traits<char>::eof())
                    break;
                own_.push_back(static_cast<char>(c));
            }
        } catch (const std::bad_alloc&) {
            // Out of memory is no fault of the file: the caller keeps the map it has.
            throw;
        } catch (const std::exception&) {
            // A stream buffer may throw on a read error; it is reported on the line it cut.
            readFailed_ = true;
        }
        // Set only once own_ has stopped growing, since each resize before this could have moved
        // its storage.
        bytes_ = own_;
    }
    explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

    // The next line without its line end (CR LF or a bare LF). Throws at the end of the file,
    // and once the text read so far passes kMaxMapFileBytes, so that an endless line (a device,
    // a file that is no map) cannot take all memory.
    std::string text(const char* what) { return std::string(view(what)); }

    // As text(), valid until the reader goes.
    std::string_view view(const char* what)
    {
        // The checks below run in a fixed order: size, failed stream, end of file. Each throws
        // before pos_ and line_ move, so line_ + 1 is the line that was asked for.
        const std::size_t left = bytes_.size() - pos_;
        const char* begin = bytes_.data() + pos_;
        const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', left));
        // end lies just past the LF. For "ab\r\ncd" the first call has end 4 and returns "ab"; the
        // second finds no LF, has end 6 and returns "cd". A last line without a line end is
        // therefore still a line.
        const std::size_t end = newline ? pos_ + (newline - begin) + 1 : bytes_.size();
        if (end > kMaxMapFileBytes)
            throw ReadError{line_ + 1, "the file is larger than " +
                                           std::to_string(kMaxMapFileBytes >> 20) +
                                           " MiB, which no map is"};
        // Whole lines that arrived before the failure are still handed out. Only the last piece,
        // which has no LF and may be cut anywhere, is refused.
        if (!newline && readFailed_)
            throw ReadError{line_ + 1, "the file could not be read"};
        if (left == 0)
            throw ReadError{line_ + 1, std::string("the file ends early; ") + what + " was expected"};
        std::string_view line(begin, (newline ? newline : bytes_.data() + end) - begin);
        pos_ = end;
        ++line_;
        // One CR is dropped, and only at the end; a CR inside the line stays part of the value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }

    // For lines whose content is not kept. The line must still be there, or view() throws.
    void skip(const char* what) { (void)view(what); }

    // Numbers of one line, in order, separated by blanks or commas; the rest of the line is
    // ignored.
    template <std::size_t N>
    std::array<double, N> numbers(const char* what)
    {
        // Each number starts where the one before it ended. In "10, 20" the first takes "10", the
        // separator loop drops the comma and the blank, and the second takes "20".
        const std::string_view line = view(what);
        std::array<double, N> out{};
        std::string_view rest(line);
        for (std::size_t k = 0; k < N; ++k) {
            // Separators are skipped only between numbers; whatever stands before the first one is
            // left to parseLeadingNumber.
            if (k > 0) {
                std::size_t i = 0;
                while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == ','))
                    ++i;
                rest.remove_prefix(i);
            }
            auto p = parseLeadingNumber(rest);
            if (!p) {
                std::string msg = std::string(what) + " was expected";
                if (N > 1)
                    msg += " (" + std::to_string(N) + " numbers on one line)";
                msg += ", but the line reads \"" + shorten(line) + "\"";
                // view() has counted this line already, so the fault is on line_ and not on line_
                // + 1.
                throw ReadError{line_, msg};
            }
            out[k] = p->value;
            rest.remove_prefix(p->length);
        }
        return out;
    }

    double number(const char* what) { return numbers<1>(what)[0]; }

    std::int16_t integer(const char* what) { return toInteger(number(what), what); }

    float single(const char* what) { return toSingle(number(what), what); }

    std::int16_t toInteger(double v, const char* what) const
    {
        // Rounded first, then checked. In the default rounding mode 32767.4 becomes 32767 and
        // passes, while 32767.5 becomes 32768 and is refused; halves go to the even number, so 2.5
        // gives 2. The test is a negated one because NaN fails both comparisons and must be
        // refused too. It has to come before the cast, which is undefined for a value that does
        // not fit.
        const double r = std::nearbyint(v);
        if (!(r >= std::numeric_limits<std::int16_t>::min() &&
              r <= std::numeric_limits<std::int16_t>::max()))
            throw ReadError{line_, std::string(what) + " is out of range"};
        return static_cast<std::int16_t>(r);
    }

    float toSingle(double v, const char* what) const
    {
        // A finite double can still be too large for a float: 1e39 becomes infinity here and is
        // refused, as is NaN.
        const float f = static_cast<float>(v);
        if (!std::isfinite(f))
            throw ReadError{line_, std::string(what) + " is out of range"};
        return f;
    }

    // The number of lines taken, which is also the number of the last one. It names the right line
    // only until the next one is taken.
    int line() const { return line_; }

    static std::string shorten(std::string_view s)
    {
        return s.size() <= 40 ? std::string(s) : std::string(s.substr(0, 40)) + "...";
    }

private:
    std::string own_;  // the stream's bytes, when read from one
    // Looks into own_ or into the caller's bytes, which must outlive the reader. Results of view()
    // point in here too, while text() returns a copy.
    std::string_view bytes_;
    std::size_t pos_ = 0;
    // Set only when the stream buffer threw; an end signalled by eof() counts as the normal end of
    // the file.
    bool readFailed_ = false;  // the stream failed after the bytes read
    int line_ = 0;
};

// Reads one site in file order, so the calls cannot be rearranged. The site must come in filled
// with defaults, because the older layouts leave out some fields and those keep what they held. In
// V130 and V120 a site takes 19 lines of its own and 16 for each slot: 147 with eight slots.
void readSite(LineReader& r, Site& s, MapLayout layout, float scale)
{
    s.name = r.text("the site name");
    s.dnic = r.text("the site DNIC");
    s.passwordFile = r.text("the site password file name");
    s.location = r.text("the site location");
    // Both coordinates stand on one line and need one call; two calls of single() would take the
    // following line for y.
    const auto pos = r.numbers<2>("the icon position");
    const float x = r.toSingle(pos[0], "the icon position");
    const float y = r.toSingle(pos[1], "the icon position");
    s.labelDx = r.single("the label offset");
    s.labelDy = r.single("the label offset");
    s.defaultL3W = r.text("the default L3W");
    s.defaultTimeout = r.text("the default timeout");
    s.defaultMaxVC = r.text("the default max VC");
    s.defaultInfoFile = r.text("the default info text file name");

    switch (layout) {
    case MapLayout::V130:
    case MapLayout::V120: {
        s.primarySlot = r.integer("the primary slot");
        s.noBuild = r.integer("the do-not-build flag");
        s.matrixQ = r.single("the matrix Q-factor");
        // The range is tested on the plain number, before the cast, so that no value outside the
        // enum gets from the file into s.kind.
        const std::int16_t kind = r.integer("the site kind");
        if (kind < 0 || kind >= kSiteKindCount)
            throw ReadError{r.line(), "the site kind " + std::to_string(kind) +
                                          " is not one of 0 to 5"};
        s.kind = static_cast<SiteKind>(kind);
        s.reserved1 = r.integer("a reserved number");
        s.reserved2 = r.text("a reserved line");
        s.reserved3 = r.text("a reserved line");
        s.reserved4 = r.text("a reserved line");
        break;
    }
    // V110 has just this one line here; Unversioned goes straight on to the slots.
    case MapLayout::V110: s.primarySlot = r.integer("the primary slot"); break;
    case MapLayout::Unversioned: break;
    }

    // A map interface keeps other data in these two fields; the switch defaults every new node
    // once got must not show up there.
    if (s.kind == SiteKind::MAP) {
        // Both fields are read before the kind is known, so they can only be cleared afterwards.
        // The match is exact: "20" goes, " 20" stays.
        if (s.defaultInfoFile == "DEFAULT.TXT")
            s.defaultInfoFile.clear();
        if (s.defaultMaxVC == "20")
            s.defaultMaxVC.clear();
    }
    s.x = x * scale;
    s.y = y * scale;

    const bool current = layout == MapLayout::V130 || layout == MapLayout::V120;
    // Slots count from 1, and an empty slot takes its full set of lines as well. The older layouts
    // have ten lines for each slot; the six further fields then keep their defaults.
    for (int j = 1; j <= kSlotsPerSite; ++j) {
        SwitchSlot& w = s.switches[j];
        w.callsign = r.text("a switch callsign");
        w.address = r.text("a switch address");
        w.digiCall = r.text("a switch digi call");
        w.frequency = r.text("a switch frequency");
        w.l3w = r.text("a switch L3W");
        w.timeout = r.text("a switch timeout");
        w.maxVC = r.text("a switch max VC");
        w.infoFile = r.text("a switch info text file name");
        w.version = r.text("a switch version");
        w.coverage = r.text("a switch coverage");
        if (current) {
            w.flag = r.integer("a switch flag");
            w.reserved1 = r.integer("a reserved number");
            w.reserved2 = r.integer("a reserved number");
            w.reserved3 = r.text("a reserved line");
            w.reserved4 = r.text("a reserved line");
            w.reserved5 = r.text("a reserved line");
        }
    }
}

// Later code indexes sites and switches by the four numbers of a link, so one outside the ranges
// is refused here. siteCount is passed in because readMap sets the model's own count only after
// the last link.
void readLink(LineReader& r, Link& l, MapLayout layout, int siteCount)
{
    // The line "1 2 3 1 192" joins slot 2 of site 1 to slot 1 of site 3 with a Q factor of 192.
    const auto v = r.numbers<5>("a link");
    l.fromSite = r.toInteger(v[0], "the link's first site");
    l.fromSlot = r.toInteger(v[1], "the link's first slot");
    l.toSite = r.toInteger(v[2], "the link's second site");
    l.toSlot = r.toInteger(v[3], "the link's second slot");
    l.q = r.toSingle(v[4], "the link's Q factor");
    auto checkEnd = [&](int site, int slot) {
        if (site < 1 || site > siteCount)
            throw ReadError{r.line(), "the link names site " + std::to_string(site) +
                                          ", but the map has sites 1 to " +
                                          std::to_string(siteCount)};
        if (!slotIndexValid(slot))
            throw ReadError{r.line(), "the link names slot " + std::to_string(slot) +
                                          ", but slots are 1 to 8"};
    };
    // Both ends are checked before the further V130 lines are taken, so that r.line() still names
    // the line with the five numbers. In a map without sites every link fails here.
    checkEnd(l.fromSite, l.fromSlot);
    checkEnd(l.toSite, l.toSlot);
    // The older layouts have one line for each link and no digi; clearing it removes what an
    // earlier map may have left in this record. V130 has four lines, the digi on the third.
    l.digi.clear();
    if (layout == MapLayout::V130) {
        r.skip("the link's spare numbers");
        l.digi = r.text("the link's digi");
        r.skip("the link's spare line");
    }
}

}  // namespace

namespace {

// The two counts in the header say how many sites and links follow, and nothing in the file marks
// where a record starts. The model gets its own counts at the very end. Only ReadError is caught;
// bad_alloc, for one, passes on to the caller.
MapReadResult readMap(LineReader& r, NetworkModel& model, const std::string& fileName)
{
    MapReadResult result;
    // Kept for the catch block: the header overwrites these options long before the last link is
    // known to be good.
    const float maxQDifference = model.maxQDifference;
    const float maxQChangePercent = model.maxQChangePercent;
    const float maxAlternateQ = model.maxAlternateQ;
    const std::int16_t maxSecondaryRoutes = model.maxSecondaryRoutes;

    try {
        const std::string first = r.text("the first line");
        // An editor that saved the map as UTF-8 put three bytes before the first line: without
        // naming them, the fault would be reported lines later, at a good line.
        if (first.rfind("\xEF\xBB\xBF", 0) == 0)
            throw ReadError{1, "the file starts with a UTF-8 byte-order mark"};
        // Saved as UTF-16 ("Unicode" in some editors), every other byte is a zero.
        if (first.rfind("\xFF\xFE", 0) == 0 || first.rfind("\xFE\xFF", 0) == 0)
            throw ReadError{1, "the file starts with a UTF-16 byte-order mark: it was saved as "
                               "UTF-16 text, not as the map's bytes"};
        int sites = 0;
        // The match is exact, with the CR already removed. Any other first line is taken as the
        // site count itself, and as 0 when it does not start with a number.
        if (first == "mapversion130") {
            result.layout = MapLayout::V130;
        } else if (first == "mapversion120") {
            result.layout = MapLayout::V120;
        } else if (first == "mapversion110") {
            result.layout = MapLayout::V110;
        } else {
            result.layout = MapLayout::Unversioned;
            auto p = parseLeadingNumber(first);
            sites = p ? r.toInteger(p->value, "the site count") : 0;
        }
        if (result.layout != MapLayout::Unversioned)
            sites = r.integer("the site count");
        const int links = r.integer("the link count");
        // Judged only after the link count was read, when r.line() is already one line further;
        // hence the fixed 1 or 2.
        if (sites < 0 || sites > kMaxSites)
            throw ReadError{result.layout == MapLayout::Unversioned ? 1 : 2,
                            "the map holds " + std::to_string(sites) +
                                " sites; a map can hold 0 to " + std::to_string(kMaxSites)};
        if (links < 0 || links > kMaxLinks)
            throw ReadError{r.line(), "the map holds " + std::to_string(links) +
                                          " links; a map can hold 0 to " +
                                          std::to_string(kMaxLinks)};

        // V110 and Unversioned have no such block, and the model keeps the options it came with.
        if (result.layout == MapLayout::V130 || result.layout == MapLayout::V120) {
            model.maxQDifference = r.single("the maximum Q difference");
            model.maxQChangePercent = r.single("the maximum Q change percentage");
            model.maxAlternateQ = r.single("the maximum alternate Q");
            const std::int16_t secondary = r.integer("the number of secondary routes");
            // A stored 0 is taken as 1; other values are kept as they are.
            model.maxSecondaryRoutes = secondary == 0 ? std::int16_t{1} : secondary;
            for (int k = 0; k < 5; ++k)
                r.skip("a spare header number");
            for (int k = 0; k < 4; ++k)
                r.skip("a spare header line");
        }

        for (int i = 1; i <= sites; ++i) {
            // Starting from the blank site gives defaults to the fields a layout lacks and wipes
            // what an earlier map left in this record.
            model.sites[i] = model.blankSite;
            readSite(r, model.sites[i], result.layout, model.positionScale);
        }
        for (int i = 1; i <= links; ++i)
            readLink(r, model.links[i], result.layout, sites);

        model.siteCount = static_cast<std::int16_t>(sites);
        model.linkCount = static_cast<std::int16_t>(links);
        result.ok = true;
    } catch (const ReadError& e) {
        // Records read so far stay in the arrays, but with both counts at 0 a loop from 1 to the
        // count does not reach them.
        model.siteCount = 0;
        model.linkCount = 0;
        model.maxQDifference = maxQDifference;
        model.maxQChangePercent = maxQChangePercent;
        model.maxAlternateQ = maxAlternateQ;
        model.maxSecondaryRoutes = maxSecondaryRoutes;
        // result.layout keeps the layout recognised before the failure, so oldLayout() can be true
        // here as well; ok has to be looked at first.
        result.ok = false;
        result.line = e.line;
        result.message = "The map file '" + fileName + "' can not be read: line " +
                         std::to_string(e.line) + ": " + e.what + ".";
    }
    return result;
}

}  // namespace

MapReadResult readMapStream(std::istream& in, NetworkModel& model, const std::string& fileName)
{
    LineReader r(in);
    return readMap(r, model, fileName);
}

MapReadResult readMapFile(const std::string& path, NetworkModel& model)
{
    // Stops just past the limit: the stream reader reports the line where it was passed.
    FileReadResult file = readRegularFile(path, kMaxMapFileBytes);
    // This failure never reaches readMap, so the counts are cleared here to leave the same empty
    // model. The result's line stays 0, as no line is at fault.
    if (!file.ok) {
        model.siteCount = 0;
        model.linkCount = 0;
        MapReadResult r;
        r.message = "The map file '" + path + "' can not be " + (file.opened ? "read" : "opened") +
                    ": " + file.problem + ".";
        return r;
    }
    // The reader looks into file.bytes without copying them, so file must stay in place until
    // readMap returns.
    LineReader lines{std::string_view(file.bytes)};
    MapReadResult r = readMap(lines, model, path);
    if (r.ok)
        r.stamp = file.stamp;
    return r;
}

// Writes V130 whatever layout the map was read from, so saving an older map converts it. Line
// breaks in values and the total size are not checked here; writeMapFile does both.
void writeMapStream(std::ostream& out, const NetworkModel& m)
{
    // Spelled out, so the stream should be a binary one: on Windows a text-mode file stream would
    // put a second CR before the LF.
    const char* nl = "\r\n";
    auto text = [&](const std::string& s) { out << s << nl; };
    auto integer = [&](long v) { out << signedIntegerText(v) << ' ' << nl; };
    auto single = [&](float v) { out << signedSingleText(v) << ' ' << nl; };

    text("mapversion130");
    integer(m.siteCount);
    integer(m.linkCount);
    single(m.maxQDifference);
    single(m.maxQChangePercent);
    single(m.maxAlternateQ);
    integer(m.maxSecondaryRoutes);
    // Placeholders for the nine lines that readMap skips; with one of them missing, every site
    // would be read a line off.
    for (int k = 0; k < 5; ++k)
        integer(0);
    for (int k = 0; k < 4; ++k)
        text("");

    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        text(s.name);
        text(s.dnic);
        text(s.passwordFile);
        text(s.location);
        // One line for both, as numbers<2> expects. They go out as the model holds them, without
        // positionScale.
        out << signedSingleText(s.x) << ' ' << signedSingleText(s.y) << ' ' << nl;
        single(s.labelDx);
        single(s.labelDy);
        text(s.defaultL3W);
        text(s.defaultTimeout);
        text(s.defaultMaxVC);
        text(s.defaultInfoFile);
        integer(s.primarySlot);
        integer(s.noBuild);
        single(s.matrixQ);
        // The enum's own number goes into the file, so renumbering SiteKind would change what
        // existing maps mean.
        integer(static_cast<long>(s.kind));
        integer(s.reserved1);
        text(s.reserved2);
        text(s.reserved3);
        text(s.reserved4);
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& w = s.switches[j];
            text(w.callsign);
            text(w.address);
            text(w.digiCall);
            text(w.frequency);
            text(w.l3w);
            text(w.timeout);
            text(w.maxVC);
            text(w.infoFile);
            text(w.version);
            text(w.coverage);
            integer(w.flag);
            integer(w.reserved1);
            integer(w.reserved2);
            text(w.reserved3);
            text(w.reserved4);
            text(w.reserved5);
        }
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        out << signedIntegerText(l.fromSite) << ' ' << signedIntegerText(l.fromSlot) << ' '
            << signedIntegerText(l.toSite) << ' ' << signedIntegerText(l.toSlot) << ' '
            << signedSingleText(l.q) << ' ' << nl;
        // The reader skips this line and the empty one after the digi, but both must be there to
        // keep the digi third.
        out << " 0  0  0 " << nl;
        text(l.digi);
        text("");
    }
}

std::string mapFileText(const NetworkModel& model)
{
    std::ostringstream out(std::ios::binary);
    writeMapStream(out, model);
    // On a moved stream str() can hand over its buffer instead of copying a text that may be
    // megabytes long.
    return std::move(out).str();
}

// Returns the first hit, sites before links, and within a site its own fields before its slots.
// Only fields listed in the two tables are looked at, so a new text field has to be entered there
// too.
std::string mapValueWithLineBreak(const NetworkModel& m)
{
    auto broken = [](const std::string& v) {
        return v.find_first_of("\r\n") != std::string::npos;
    };
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        const std::string site = "site " + std::to_string(i);
        for (const SiteTextField& f : kSiteTextFields)
            if (broken(s.*f.value))
                return "the " + std::string(f.name) + " of " + site;
        for (int j = 1; j <= kSlotsPerSite; ++j)
            for (const SlotTextField& f : kSlotTextFields)
                if (broken(s.switches[j].*f.value))
                    return "the " + std::string(f.name) + " of " + site + ", slot " +
                           std::to_string(j);
    }
    for (int l = 1; l <= m.linkCount; ++l)
        if (broken(m.links[l].digi))
            return "the digi of link " + std::to_string(l);
    return {};
}

WriteResult writeMapFile(const std::string& path, const NetworkModel& model,
                         bool linksInsideFolder)
{
    // A value holding a line break would shift every later line: the map could not be read
    // again. Refused before anything is written.
    if (const std::string where = mapValueWithLineBreak(model); !where.empty()) {
        WriteResult r;
        r.message = "The file '" + path + "' could not be saved: " + where +
                    " holds a line break, which a map file cannot hold. The file on disk has "
                    "not been changed.";
        return r;
    }
    // A text of exactly kMaxMapFileBytes passes, just as it does in view(). The shift in the
    // message turns bytes into MiB: 16777216 gives 16.
    const std::string text = mapFileText(model);
    if (text.size() > kMaxMapFileBytes) {
        WriteResult r;
        r.message = "The file '" + path + "' could not be saved: the map would be larger than " +
                    std::to_string(kMaxMapFileBytes >> 20) +
                    " MiB, more than the map reader takes. The file on disk has not been changed.";
        return r;
    }
    return writeFileAtomically(path, text, linksInsideFolder);
}

}  // namespace kestrel
