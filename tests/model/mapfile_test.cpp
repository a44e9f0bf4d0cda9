/*
 * Checks the map reader and writer, then AtomicFile and FileStamp. A typical case builds a model,
 * turns it into text with mapFileText, reads that back through readText and compares the fields or
 * the text of a second write. richModel supplies a well-filled map, and oldLayoutText writes the
 * older layouts by hand. Cases that leave files on disk work in a ScratchDir of their own. Sites,
 * slots and links count from 1, and so do the line numbers in error messages.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "model/mapfile.h"
#include "model/network.h"
#include "model/numbers.h"
#include "support/scratchdir.h"

using namespace kestrel;
using kestrel::testing::ScratchDir;
using kestrel::testing::readBytes;
using kestrel::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

std::unique_ptr<NetworkModel> newModel() { return std::make_unique<NetworkModel>(); }

// A map that uses every field, with bytes a careless reader would mangle: high Windows-1252
// bytes, blanks at both ends, commas and dollar signs.
std::unique_ptr<NetworkModel> richModel()
{
    auto m = newModel();
    m->maxQDifference = 2.5f;
    m->maxQChangePercent = 40;
    m->maxAlternateQ = 0.25f;
    m->maxSecondaryRoutes = 3;
    for (SiteKind k : {SiteKind::SITE, SiteKind::USER, SiteKind::MAP, SiteKind::TNC}) {
        // The x argument is worked out before addSite raises siteCount, so the four sites land at
        // 1000.5, 2001, 3001.5 and 4002.
        addSite(*m, k, 1000.5f * (m->siteCount + 1), 2000);
    }
    // Site 1 is a SITE. A MAP site loses defaultMaxVC and defaultInfoFile on its way through the
    // file, so filling those in on site 3 would break the comparison of whole sites after a round
    // trip.
    Site& s = m->sites[1];
    s.name = "  ALPHA\xE9 ";
    s.location = "Hill, top \x80\x9F\xFF $n";
    s.passwordFile = "PW.TXT";
    s.matrixQ = 0.125f;
    s.primarySlot = 2;
    s.reserved1 = -7;
    s.reserved2 = "r2";
    s.reserved3 = " r3 ";
    s.reserved4 = "\xA0";
    for (int j = 1; j <= 8; ++j) {
        SwitchSlot& w = s.switches[j];
        w.callsign = "Q" + std::to_string(j) + "AAA";
        w.address = "31100" + std::to_string(j);
        w.coverage = j == 3 ? "3111 3112" : "";
        w.flag = j % 2;
        w.reserved1 = static_cast<std::int16_t>(j);
        w.reserved2 = static_cast<std::int16_t>(-j);
        w.reserved3 = "a";
        w.reserved4 = "";
        w.reserved5 = "\xE4\xF6\xFC";
    }
    m->sites[3].location = "3100 3101";
    m->linkCount = 2;
    // The order is from site, from slot, to site, to slot, Q, digi: link 1 runs from slot 2 of
    // site 1 to slot 1 of site 2. Tests below repeat these numbers, so a change here has to be
    // made there too.
    m->links[1] = {1, 2, 2, 1, 1.5f, "DIGI1"};
    m->links[2] = {4, 3, 1, 5, 0, ""};
    return m;
}

// Counts CR LF pairs, so a line ended with LF alone would lower the count. The bound is i + 1 <
// size() because size() - 1 would wrap round on an empty text.
int lineCount(const std::string& text)
{
    int n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            ++n;
    return n;
}

// The model is passed on without a reset, so a test can set options or positionScale beforehand
// and see what the reader does with them.
MapReadResult readText(const std::string& text, NetworkModel& m)
{
    std::istringstream in(text, std::ios::binary);
    return readMapStream(in, m, "test.map");
}

}  // namespace

TEST(MapFile, CurrentLayoutRoundTripsByteForByte)
{
    auto m = richModel();
    const std::string text = mapFileText(*m);
    // Sixteen header lines, 147 for each of the four sites and eight for the two links make 612. A
    // site's 147 are 19 of its own and 16 for each of its eight slots.
    EXPECT_EQ(lineCount(text), 16 + 147 * 4 + 4 * 2);
    EXPECT_EQ(text.substr(0, 15), "mapversion130\r\n");

    auto back = newModel();
    auto r = readText(text, *back);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.oldLayout());
    EXPECT_EQ(back->siteCount, 4);
    EXPECT_EQ(back->linkCount, 2);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(back->sites[i], m->sites[i]) << "site " << i;
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(back->links[i], m->links[i]) << "link " << i;
    EXPECT_EQ(back->maxQDifference, 2.5f);
    EXPECT_EQ(back->maxQChangePercent, 40);
    EXPECT_EQ(back->maxAlternateQ, 0.25f);
    EXPECT_EQ(back->maxSecondaryRoutes, 3);
    EXPECT_EQ(mapFileText(*back), text);
}

TEST(MapFile, NumberLinesHaveABlankBeforeAndAfter)
{
    auto m = newModel();
    addSite(*m, SiteKind::SITE, 150, 500);
    const std::string text = mapFileText(*m);
    EXPECT_NE(text.find("\r\n 1 \r\n 0 \r\n"), std::string::npos);  // counts
    // A negative number gives its leading blank to the sign, so -142.5 starts its line. The
    // position line holds two numbers, and the blank after 150 and the one before 500 make the
    // double gap.
    EXPECT_NE(text.find("\r\n 150  500 \r\n-142.5 \r\n 742.5 \r\n"), std::string::npos);
}

// The 16 lines are the version, two counts, four options, five zeros and four blank lines. With no
// site or link to follow, the reader has to accept the end of the text right there.
TEST(MapFile, EmptyMapIsExactlyTheHeader)
{
    auto m = newModel();
    m->maxQDifference = 1;
    m->maxSecondaryRoutes = 4;
    const std::string text = mapFileText(*m);
    EXPECT_EQ(text,
              "mapversion130\r\n 0 \r\n 0 \r\n 1 \r\n 0 \r\n 0 \r\n 4 \r\n"
              " 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n\r\n\r\n");
    auto back = newModel();
    ASSERT_TRUE(readText(text, *back).ok);
    EXPECT_EQ(back->siteCount, 0);
    EXPECT_EQ(back->maxQDifference, 1);
    EXPECT_EQ(back->maxSecondaryRoutes, 4);
}

TEST(MapFile, BareLineFeedsAndCommasAndLeadingZerosAreRead)
{
    auto m = richModel();
    std::string text = mapFileText(*m);
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf += c;
    // The link line written with commas and leading zeros, as other writers do.
    const std::string from = "\n 1  2  2  1  1.5 \n";
    ASSERT_NE(lf.find(from), std::string::npos);
    // Commas separate numbers on a number line, while the comma in site 1's location has to stay
    // part of the text, so link 1 and site 1 are both compared. 01.50 reads as 1.5, and the words
    // after the fifth number are passed over.
    lf.replace(lf.find(from), from.size(), "\n1,2,2,1,01.50 trailing words\n");
    auto back = newModel();
    auto r = readText(lf, *back);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(back->links[1], m->links[1]);
    EXPECT_EQ(back->sites[1], m->sites[1]);
}

TEST(MapFile, StoredZeroSecondaryRoutesReadsAsOne)
{
    auto m = newModel();
    m->maxSecondaryRoutes = 0;
    auto back = newModel();
    // The 5 shows where the 1 comes from: a reader that skipped the line would leave 5, and one
    // that took the stored value would give 0.
    back->maxSecondaryRoutes = 5;
    ASSERT_TRUE(readText(mapFileText(*m), *back).ok);
    EXPECT_EQ(back->maxSecondaryRoutes, 1);
}

TEST(MapFile, MapInterfaceLosesTheSwitchDefaultsOnlyOnMapSites)
{
    auto m = newModel();
    addSite(*m, SiteKind::MAP);
    addSite(*m, SiteKind::SITE);
    // Site 1 gets by hand the values that addSite gives a SITE, which is why site 2 is expected to
    // hold them though nothing here sets them.
    m->sites[1].defaultMaxVC = "20";
    m->sites[1].defaultInfoFile = "DEFAULT.TXT";
    auto back = newModel();
    ASSERT_TRUE(readText(mapFileText(*m), *back).ok);
    EXPECT_EQ(back->sites[1].defaultMaxVC, "");
    EXPECT_EQ(back->sites[1].defaultInfoFile, "");
    EXPECT_EQ(back->sites[2].defaultMaxVC, "20");
    EXPECT_EQ(back->sites[2].defaultInfoFile, "DEFAULT.TXT");
}

TEST(MapFile, PositionScaleAppliesToIconsNotLabelOffsets)
{
    auto m = newModel();
    addSite(*m, SiteKind::SITE, 1000, 2000);
    auto back = newModel();
    // The scale belongs to the receiving model and has to be set before the read: 1000 by 2000
    // then becomes 750 by 1500.
    back->positionScale = 0.75f;
    ASSERT_TRUE(readText(mapFileText(*m), *back).ok);
    EXPECT_EQ(back->sites[1].x, 750);
    EXPECT_EQ(back->sites[1].y, 1500);
    EXPECT_EQ(back->sites[1].labelDx, m->sites[1].labelDx);
    EXPECT_EQ(back->sites[1].labelDy, m->sites[1].labelDy);
}

namespace {

// Old layouts, written the way the earlier program versions wrote them.
std::string oldLayoutText(const NetworkModel& m, MapLayout layout)
{
    // The stream prints six significant digits by default, enough for richModel's numbers such as
    // 3001.5; a value that needs more would come back changed.
    std::ostringstream o;
    auto t = [&](const std::string& s) { o << s << "\r\n"; };
    auto n = [&](double v) { o << ' ' << v << " \r\n"; };
    if (layout == MapLayout::V120 || layout == MapLayout::V110)
        t(layout == MapLayout::V120 ? "mapversion120" : "mapversion110");
    n(m.siteCount);
    n(m.linkCount);
    // With the options, five zeros and four blank lines, the version 120 header comes to 16 lines.
    // Version 110 has three, and the unversioned layout two, as it opens with the site count.
    if (layout == MapLayout::V120) {
        n(m.maxQDifference);
        n(m.maxQChangePercent);
        n(m.maxAlternateQ);
        n(m.maxSecondaryRoutes);
        for (int k = 0; k < 5; ++k)
            n(0);
        for (int k = 0; k < 4; ++k)
            t("");
    }
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // The commas are operators, not argument separators, so the calls run left to right and
        // the lines come out in the order written.
        t(s.name), t(s.dnic), t(s.passwordFile), t(s.location);
        o << ' ' << s.x << "  " << s.y << " \r\n";
        n(s.labelDx), n(s.labelDy);
        t(s.defaultL3W), t(s.defaultTimeout), t(s.defaultMaxVC), t(s.defaultInfoFile);
        if (layout != MapLayout::Unversioned)
            n(s.primarySlot);
        if (layout == MapLayout::V120) {
            n(s.noBuild), n(s.matrixQ), n(static_cast<int>(s.kind)), n(s.reserved1);
            t(s.reserved2), t(s.reserved3), t(s.reserved4);
        }
        for (int j = 1; j <= 8; ++j) {
            const SwitchSlot& w = s.switches[j];
            t(w.callsign), t(w.address), t(w.digiCall), t(w.frequency), t(w.l3w);
            t(w.timeout), t(w.maxVC), t(w.infoFile), t(w.version), t(w.coverage);
            // A slot takes ten text lines, and six more in version 120. With the lines before the
            // slots, a site is 91 lines unversioned, 92 in version 110 and 147 in version 120.
            if (layout == MapLayout::V120) {
                n(w.flag), n(w.reserved1), n(w.reserved2);
                t(w.reserved3), t(w.reserved4), t(w.reserved5);
            }
        }
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        o << ' ' << l.fromSite << "  " << l.fromSlot << "  " << l.toSite << "  " << l.toSlot
          << "  " << l.q << " \r\n";
    }
    return o.str();
}

}  // namespace

// One source is written in three older layouts, and the flags of each row tell which groups of
// fields that layout stores. A site or slot field the layout lacks comes back as 0 or empty, while
// an option it lacks keeps what the model held.
TEST(MapFile, OlderLayoutsGetTheirDefaults)
{
    auto src = richModel();
    for (int i = 1; i <= src->siteCount; ++i)
        src->sites[i].kind = SiteKind::SITE;  // older layouts know only switch sites
    src->sites[1].noBuild = 1;

    struct Case {
        MapLayout layout;
        bool optionsRead;
        bool primaryRead;
        bool v120Fields;
    } cases[] = {
        {MapLayout::V120, true, true, true},
        {MapLayout::V110, false, true, false},
        {MapLayout::Unversioned, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        auto m = newModel();
        m->maxQDifference = 9;  // what the program held before reading
        m->maxSecondaryRoutes = 7;
        auto r = readText(oldLayoutText(*src, c.layout), *m);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_TRUE(r.oldLayout());
        EXPECT_EQ(m->siteCount, src->siteCount);
        EXPECT_EQ(m->maxQDifference, c.optionsRead ? 2.5f : 9);
        EXPECT_EQ(m->maxSecondaryRoutes, c.optionsRead ? 3 : 7);
        const Site& s = m->sites[1];
        EXPECT_EQ(s.name, src->sites[1].name);
        EXPECT_EQ(s.location, src->sites[1].location);
        EXPECT_EQ(s.x, src->sites[1].x);
        EXPECT_EQ(s.switches[3].coverage, "3111 3112");
        EXPECT_EQ(s.primarySlot, c.primaryRead ? 2 : 0);
        EXPECT_EQ(s.noBuild, c.v120Fields ? 1 : 0);
        EXPECT_EQ(s.matrixQ, c.v120Fields ? 0.125f : 0);
        EXPECT_EQ(s.kind, SiteKind::SITE);
        EXPECT_EQ(s.reserved2, c.v120Fields ? "r2" : "");
        EXPECT_EQ(s.switches[1].flag, c.v120Fields ? 1 : 0);
        EXPECT_EQ(s.switches[1].reserved5, c.v120Fields ? "\xE4\xF6\xFC" : "");
        EXPECT_EQ(m->links[1].digi, "");  // only the current layout stores digis
        EXPECT_EQ(m->links[1].q, 1.5f);
        EXPECT_EQ(m->links[2].toSlot, 5);
    }
}

TEST(MapFile, UnversionedFirstLineIsTheSiteCount)
{
    auto m = newModel();
    auto src = newModel();
    for (int i = 0; i < 3; ++i)
        addSite(*src, SiteKind::SITE);
    std::string text = oldLayoutText(*src, MapLayout::Unversioned);
    // Just the text before the first CR LF is replaced, so the line end stays. Blanks before the
    // number and letters straight after it are passed over, and the count is still 3.
    text.replace(0, text.find("\r\n"), "  3junk");
    auto r = readText(text, *m);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(m->siteCount, 3);

    // A first line that is text: no sites.
    auto e = newModel();
    auto r2 = readText("hello\r\n 0 \r\n", *e);
    ASSERT_TRUE(r2.ok) << r2.message;
    EXPECT_EQ(r2.layout, MapLayout::Unversioned);
    EXPECT_EQ(e->siteCount, 0);
}

// Each row names the line the reader must stop on. Whatever was read before it, both counts end at
// 0 and the options return to their earlier values, so a caller cannot take half a map for a whole
// one.
TEST(MapFile, BadInputIsRefusedWithFileAndLineAndLeavesTheModelEmpty)
{
    auto good = richModel();
    const std::string text = mapFileText(*good);
    // mapFileText ends its lines with CR LF, the last one included, so find() succeeds each time
    // and the loop stops once pos passes the final pair.
    auto lines = [&] {
        std::vector<std::string> v;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t e = text.find("\r\n", pos);
            v.push_back(text.substr(pos, e - pos));
            pos = e + 2;
        }
        return v;
    }();
    auto with = [&](int line, const std::string& value) {
        auto v = lines;
        v[line - 1] = value;
        std::string out;
        for (auto& l : v)
            out += l + "\r\n";
        return out;
    };
    auto truncated = [&](int keep) {
        std::string out;
        for (int i = 0; i < keep; ++i)
            out += lines[i] + "\r\n";
        return out;
    };
    const int site1 = 17, link1 = 16 + 147 * 4 + 1;
    // The UTF-16 rows need the s suffix, since a plain literal would end at its first zero byte.
    // The mark before an unversioned count has to be refused by name, because a first line that is
    // text otherwise reads as a map with no sites.
    struct Case {
        const char* what;
        std::string text;
        int line;
        const char* mentions;
    } cases[] = {
        {"empty file", "", 1, "ends early"},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + text, 1,
         "the file starts with a UTF-8 byte-order mark"},
        {"a byte-order mark before an unversioned map", "\xEF\xBB\xBF 3 \r\n 0 \r\n", 1,
         "the file starts with a UTF-8 byte-order mark"},
        {"saved as UTF-16, little-endian", "\xFF\xFEm\0a\0p\0"s + "\r\0\n\0"s, 1,
         "the file starts with a UTF-16 byte-order mark"},
        {"saved as UTF-16, big-endian", "\xFE\xFF\0m\0a\0p"s + "\0\r\0\n"s, 1,
         "the file starts with a UTF-16 byte-order mark"},
        {"ends in the header", truncated(5), 6, "ends early"},
        {"ends inside a slot", truncated(site1 + 40), site1 + 40 + 1, "ends early"},
        {"ends before the last link", truncated(static_cast<int>(lines.size()) - 2),
         static_cast<int>(lines.size()) - 1, "ends early"},
        {"text for the site count", with(2, "four"), 2, "site count"},
        {"text for a Q difference", with(4, "x"), 4, "Q difference"},
        {"101 sites", with(2, " 101 "), 2, "0 to 100"},
        {"negative sites", with(2, "-1"), 2, "0 to 100"},
        {"501 links", with(3, " 501 "), 3, "0 to 500"},
        {"icon position with one number", with(site1 + 4, " 150 "), site1 + 4, "icon position"},
        {"kind 6", with(site1 + 14, " 6 "), site1 + 14, "0 to 5"},
        {"kind -1", with(site1 + 14, "-1"), site1 + 14, "0 to 5"},
        {"slot flag is text", with(site1 + 19 + 10, "yes"), site1 + 29, "flag"},
        {"link to site 0", with(link1, " 0  2  2  1  1 "), link1, "site 0"},
        {"link to site 5 of 4", with(link1, " 1  2  5  1  1 "), link1, "site 5"},
        {"link slot 9", with(link1, " 1  9  2  1  1 "), link1, "slot 9"},
        {"link slot 0", with(link1, " 1  2  2  0  1 "), link1, "slot 0"},
        {"link with four numbers", with(link1, " 1  2  2  1 "), link1, "link"},
        {"integer out of range", with(site1 + 11, " 70000 "), site1 + 11, "out of range"},
        {"Q beyond single range", with(link1, " 1  2  2  1  1E+39 "), link1, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = newModel();
        m->maxQDifference = 3;
        auto r = readText(c.text, *m);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line, c.line);
        EXPECT_NE(r.message.find("test.map"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("line " + std::to_string(c.line)), std::string::npos)
            << r.message;
        EXPECT_NE(r.message.find(c.mentions), std::string::npos) << r.message;
        EXPECT_EQ(m->siteCount, 0);
        EXPECT_EQ(m->linkCount, 0);
        EXPECT_EQ(m->maxQDifference, 3);  // options as before the failed read
    }
}

// Hands out a text a few bytes per refill, as a device would, and fails once `cut` bytes are
// out (never when `cut` is past the end).
class FailingBuffer : public std::streambuf {
public:
    // The buffer keeps its own copy of the text because the get area set in underflow points
    // straight into it.
    FailingBuffer(std::string text, std::size_t cut) : text_(std::move(text)), cut_(cut) {}

protected:
    // The stream calls this when the get area is used up. A throw here makes std::istream set
    // badbit, whereas eof() reports an ordinary end, which lets the reader tell the two apart. The
    // cut is tested first, so a cut exactly at the end of the text fails instead of ending.
    int_type underflow() override
    {
        if (out_ >= cut_)
            throw std::ios_base::failure("read error");
        if (out_ >= text_.size())
            return traits_type::eof();
        // The smallest of the three limits keeps a refill from passing the end or the cut: with a
        // cut at 20 the refills are 7, 7 and 6 bytes, and the next call throws. After the two
        // tests above, n is at least 1.
        const std::size_t n = std::min({std::size_t{7}, text_.size() - out_, cut_ - out_});
        char* at = text_.data() + out_;
        setg(at, at, at + n);
        out_ += n;
        // The character is returned without being consumed, as underflow requires, and to_int_type
        // keeps a byte such as 0xFF distinct from eof.
        return traits_type::to_int_type(*at);
    }

private:
    std::string text_;
    std::size_t cut_;
    std::size_t out_ = 0;
};

// A read error is reported on the line it cut, and only then: every byte handed out before it
// counts, however the stream hands them out.
TEST(MapFile, ReadErrorIsReportedOnTheLineItCut)
{
    auto good = newModel();
    good->siteCount = 1;
    good->sites[1].name = "ALPHA";
    const std::string text = mapFileText(*good);
    const std::size_t line3 = text.find("\r\n", text.find("\r\n") + 2) + 2;  // where line 3 starts
    struct Case {
        const char* what;
        std::size_t cut;
        int line;  // 0: read whole
    } cases[] = {
        {"at the first byte", 0, 1},
        {"inside line 3", line3 + 1, 3},
        {"right after line 2", line3, 3},
        {"never", std::string::npos, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingBuffer buffer(text, c.cut);
        std::istream in(&buffer);
        auto m = newModel();
        const MapReadResult r = readMapStream(in, *m, "device.map");
        if (c.line == 0) {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_EQ(m->sites[1].name, "ALPHA");
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.message, "The map file 'device.map' can not be read: line " +
                                 std::to_string(c.line) + ": the file could not be read.");
    }
}

TEST(MapFile, MissingFileNamesTheFile)
{
    auto m = newModel();
    auto r = readMapFile("/nonexistent/dir/net.map", *m);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("/nonexistent/dir/net.map"), std::string::npos);
}

TEST(MapFile, SaveReplacesTheFileAndLeavesNoScratchBehind)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "net.map").string();
    auto m = richModel();
    ASSERT_TRUE(writeMapFile(path, *m).ok);
    auto back = newModel();
    ASSERT_TRUE(readMapFile(path, *back).ok);
    EXPECT_EQ(back->sites[1], m->sites[1]);
    m->sites[1].name = "CHANGED";
    ASSERT_TRUE(writeMapFile(path, *m).ok);
    // Reading into the same model again also shows that readMapFile overwrites what an earlier
    // read left there.
    ASSERT_TRUE(readMapFile(path, *back).ok);
    EXPECT_EQ(back->sites[1].name, "CHANGED");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MapFile, FailedSaveOnAFullDiskKeepsTheOldFile)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "net.map").string();
    auto small = newModel();
    ASSERT_TRUE(writeMapFile(path, *small).ok);
    const std::string before = mapFileText(*small);

    // A file size limit makes every write past it fail the way a full disk does.
    auto big = richModel();
    // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() fails with EFBIG instead, an error the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    // Just the soft limit is lowered, so the old value can be set again. 512 bytes hold the small
    // map's 16 short lines but not richModel's 612, whose line ends alone take 1224.
    lim.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    auto r = writeMapFile(path, *big);
    // The limit holds for the whole process, test output sent to a file included, so it is lifted
    // before the first check can print.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
    std::ifstream in(path, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MapFile, SaveRemovesOnlyOurOwnStaleTemporaryFilesThatNobodyHolds)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "net.map").string();
    auto touch = [&](const std::string& name) {
        std::ofstream(dir.path() / name) << "left over";
    };
    touch(".net.map.saving-AB12cd");  // a killed save's: removed
    touch(".net.map.saving-HELD01");  // another save still writing it: kept
    touch(".other.map.saving-XY12zz");  // another map's: kept
    touch(".net.map.saving-1234567");  // not a name we make: kept
    touch("net.map.saving-AB12cd");
    // A flock lock belongs to the open file description, not to the process, so this descriptor
    // can play another running save although writeMapFile runs in the same process. It has to stay
    // open until the save is done.
    const int held = ::open((dir.path() / ".net.map.saving-HELD01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(writeMapFile(path, *richModel()).ok);
    ::close(held);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".net.map.saving-1234567", ".net.map.saving-HELD01",
                                               ".other.map.saving-XY12zz", "net.map",
                                               "net.map.saving-AB12cd"}));
}

TEST(FileIo, AnAbandonedReplacementLeavesNothingAndALiveOneIsListedForTheSignalHandler)
{
    ScratchDir dir;
    const std::string target = (dir.path() / "A.CNF").string();
    {
        AtomicFile f;
        ASSERT_TRUE(f.create(target));
        ASSERT_TRUE(f.write("half"));
        EXPECT_TRUE(fs::exists(f.temporaryPath()));
        // What a handler does before the program ends at once.
        removeLiveTemporaryFiles();
        // The sweep took the file away while f is still alive, so the destructor that runs next
        // has to cope with a file already gone.
        EXPECT_FALSE(fs::exists(f.temporaryPath()));
    }
    {
        AtomicFile f;
        ASSERT_TRUE(f.create(target));
        ASSERT_TRUE(f.write("never committed"));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    AtomicFileOptions limited;
    // Eight bytes fill the limit exactly and are accepted; the ninth is refused. The fault sticks,
    // so commit fails too, and the folder has to be empty while f is still alive.
    limited.byteLimit = 8;
    AtomicFile f(limited);
    ASSERT_TRUE(f.create(target));
    EXPECT_TRUE(f.write("12345678"));
    EXPECT_FALSE(f.write("9"));
    EXPECT_EQ(f.fault(), FileFault::TooLarge);
    EXPECT_FALSE(f.commit());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The build holds a replaced file open only when create() found one, so this must be right
// through a symbolic link too.
TEST(FileIo, AReplacementKnowsWhetherAFileLayAtItsDestination)
{
    ScratchDir dir;
    std::ofstream(dir.path() / "old.cnf") << "old";
    fs::create_symlink("old.cnf", dir.path() / "toOld.cnf");
    fs::create_symlink("missing.cnf", dir.path() / "toMissing.cnf");
    const struct {
        const char* name;
        bool replaces;
    } rows[] = {{"old.cnf", true}, {"new.cnf", false}, {"toOld.cnf", true}, {"toMissing.cnf", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AtomicFile f;
        ASSERT_TRUE(f.create((dir.path() / row.name).string()));
        // toMissing.cnf exists as a link but leads to no file, so nothing is replaced: what counts
        // is the file at the end of the link. No row commits, so each one meets the folder as it
        // was set up.
        EXPECT_EQ(f.replacesFile(), row.replaces);
    }
}

TEST(FileIo, ALateReplacementMakesItsFileOnlyWhenItsBytesGoOut)
{
    ScratchDir dir;
    AtomicFileOptions late;
    late.createLate = true;
    const std::string target = (dir.path() / "A.CNF").string();
    {
        AtomicFile f(late);
        ASSERT_TRUE(f.create(target));
        // With createLate the bytes are held back until close(), which makes the temporary file;
        // commit then puts it in place.
        ASSERT_TRUE(f.write("all of it"));
        EXPECT_TRUE(fs::is_empty(dir.path()));  // nothing made yet
        ASSERT_TRUE(f.close());
        EXPECT_TRUE(fs::exists(f.temporaryPath()));
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(readBytes(dir.path() / "A.CNF"), "all of it");
    {
        AtomicFile f(late);
        ASSERT_TRUE(f.create(target));
        ASSERT_TRUE(f.write("dropped"));
    }
    EXPECT_EQ(readBytes(dir.path() / "A.CNF"), "all of it");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A folder where nothing can be made is refused at once, as without the option.
    AtomicFile gone(late);
    // Waiting for close() would report the missing folder after all the bytes had been produced,
    // so create() itself has to fail.
    EXPECT_FALSE(gone.create((dir.path() / "gone" / "A.CNF").string()));
    EXPECT_EQ(gone.fault(), FileFault::CannotCreate);
}

TEST(MapFile, SaveRefusesAValueWithALineBreakAndNamesIt)
{
    struct Row {
        std::function<void(NetworkModel&)> change;
        std::string where;
    };
    // A line break inside a value would shift the later lines of the map, and the layout finds its
    // fields by line position alone. The rows use a CR LF pair, a lone LF and a lone CR.
    const std::vector<Row> rows = {
        {[](NetworkModel& m) { m.sites[1].name = "A\r\nB"; }, "the name of site 1"},
        {[](NetworkModel& m) { m.sites[1].switches[2].coverage = "1\n2"; },
         "the coverage of site 1, slot 2"},
        {[](NetworkModel& m) { m.sites[1].reserved3 = "\r"; }, "the reserved line of site 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        ScratchDir dir;
        const std::string path = (dir.path() / "net.map").string();
        auto m = richModel();
        // Saved once while the map is still accepted, so that there is a file on disk which the
        // refused save could spoil.
        ASSERT_TRUE(writeMapFile(path, *m).ok);
        const std::string before = mapFileText(*m);
        row.change(*m);
        const WriteResult r = writeMapFile(path, *m);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "The file '" + path + "' could not be saved: " + row.where +
                                 " holds a line break, which a map file cannot hold. The file "
                                 "on disk has not been changed.");
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
    // Other control characters are kept: stored maps round-trip byte for byte.
    auto m = richModel();
    m->sites[1].location = "tab\there\x01";
    EXPECT_EQ(mapValueWithLineBreak(*m), "");
}

TEST(MapFile, SaveIntoAMissingFolderFailsWithTheName)
{
    auto m = newModel();
    auto r = writeMapFile("/nonexistent/dir/net.map", *m);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("/nonexistent/dir/net.map"), std::string::npos);
}

// What another program may have done to a map between its opening (or last save) and the next
// save, and whether Save must notice it. The stamp is taken both ways: by reading the map and by
// writing it, as Open and Save each record one.
TEST(FileStamp, TellsAnotherProgramsRewriteFromATouchOrARemoval)
{
    // Moves the file's time on by seven seconds instead of waiting, so the change shows even where
    // a file system keeps coarse times.
    const auto later = [](const std::string& p) {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(7));
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&, const std::string&)> meddle;  // (path, own bytes)
        DiskChange expected;
    };
    const Case cases[] = {
        {"left alone", [](const std::string&, const std::string&) {}, DiskChange::Same},
        {"touched only", [&](const std::string& p, const std::string&) { later(p); },
         DiskChange::Same},
        {"same bytes written again",
         [&](const std::string& p, const std::string& own) {
             writeBytes(p, own);
             later(p);
         },
         DiskChange::Same},
        {"rewritten, same size, other bytes",
         [&](const std::string& p, const std::string& own) {
             std::string other = own;
             other[other.size() / 2] ^= 0x20;
             writeBytes(p, other);
             later(p);
         },
         DiskChange::Changed},
        {"rewritten in place, size and time kept",
         [](const std::string& p, const std::string& own) {
             // With size and time put back, a comparison resting on those two alone would answer
             // Same, so this row demands more of compareWithDisk.
             const auto time = fs::last_write_time(p);
             std::string other = own;
             other[other.size() / 2] ^= 0x20;
             writeBytes(p, other);
             fs::last_write_time(p, time);
         },
         DiskChange::Changed},
        {"rewritten, one byte longer",
         [](const std::string& p, const std::string& own) { writeBytes(p, own + " "); },
         DiskChange::Changed},
        {"rewritten empty", [](const std::string& p, const std::string&) { writeBytes(p, ""); },
         DiskChange::Changed},
        {"removed", [](const std::string& p, const std::string&) { fs::remove(p); },
         DiskChange::Gone},
    };
    for (const Case& c : cases) {
        for (const bool byRead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (byRead ? ", stamped by reading" : ", stamped by writing"));
            ScratchDir dir;
            const std::string path = dir.file("net.map");
            auto m = richModel();
            const WriteResult w = writeMapFile(path, *m);
            ASSERT_TRUE(w.ok);
            FileStamp stamp = w.stamp;
            if (byRead) {
                auto back = newModel();
                const MapReadResult r = readMapFile(path, *back);
                ASSERT_TRUE(r.ok);
                EXPECT_EQ(r.stamp.hash, w.stamp.hash);
                EXPECT_EQ(r.stamp.size, w.stamp.size);
                stamp = r.stamp;
            }
            ASSERT_TRUE(stamp.known);
            EXPECT_EQ(stamp.size, fs::file_size(path));
            // readBytes runs before meddle is entered, so own holds the bytes as saved, even in
            // rows that overwrite the file.
            c.meddle(path, readBytes(path));
            EXPECT_EQ(compareWithDisk(path, stamp), c.expected);
        }
    }
}

TEST(FileStamp, AFailedReadOrWriteRecordsNoStamp)
{
    ScratchDir dir;
    auto m = newModel();
    // The first line is text and so counts as 0 sites in the unversioned layout; the read fails
    // because the text ends before the link count.
    writeBytes(dir.file("bad.map"), "not a map\r\n");
    EXPECT_FALSE(readMapFile(dir.file("bad.map"), *m).stamp.known);
    EXPECT_FALSE(writeMapFile(dir.file("no/such/folder.map"), *richModel()).stamp.known);
}
