// The network document: map -> document -> map gives the same bytes, and a faulty document is
// refused with the JSON path of the fault, the model left as it was.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "model/linkfigures.h"
#include "model/mapfile.h"
#include "model/networkdoc.h"
#include "model/numbers.h"
#include "support/files.h"
#include "support/madeupfigures.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// EXPECT_TRUE is used because the ASSERT macros return without a value and so need a void
// function. After a failure the caller still gets a model, in the state the refused read left.
std::unique_ptr<NetworkModel> readMapText(const std::string& text)
{
    auto m = std::make_unique<NetworkModel>();
    std::istringstream in(text, std::ios::binary);
    const MapReadResult r = readMapStream(in, *m, "test.map");
    EXPECT_TRUE(r.ok) << r.message;
    return m;
}

// The document of a model read from a map, read back: the same document and the same map.
void expectRoundTrip(const NetworkModel& read, const std::string& what)
{
    // The model has to come from a reader: reading turns 0 secondary routes into 1 and empties a
    // MAP site's defaults, so a model that was never read could differ from its own round trip.
    const std::string doc = networkDocumentText(read);
    // One model for every call: a model is large, and the reader overwrites what it uses.
    static const auto back = std::make_unique<NetworkModel>();
    const NetworkDocumentRead r = readNetworkDocument(doc, *back);
    // ASSERT_TRUE leaves this function and not the test, so a caller that should stop on a failure
    // has to look for one itself.
    ASSERT_TRUE(r.ok) << what << ": " << r.problem;
    EXPECT_EQ(mapFileText(*back), mapFileText(read)) << what;
    // The document names every value exactly, so equal documents are equal models.
    EXPECT_EQ(networkDocumentText(*back), doc) << what;
}

std::vector<fs::path> mapFilesOfTheTests()
{
    std::vector<fs::path> out;
    const fs::path data(KESTREL_TEST_DATA);
    // A file counts as a map by its extension or by lying directly in a folder named map, which
    // takes in corpus files without one. A missing root makes the iterator throw, so the test
    // fails instead of passing on fewer files.
    for (const fs::path& root : {data, data.parent_path().parent_path() / "examples",
                                 data.parent_path().parent_path() / "fuzz" / "corpus" / "map"})
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && (e.path().extension() == ".map" ||
                                        e.path().parent_path().filename() == "map"))
                out.push_back(e.path());
    return out;
}

TEST(NetworkDocument, EveryMapOfTheTestsComesBackAsTheSameBytes)
{
    const std::vector<fs::path> files = mapFilesOfTheTests();
    // A wrong data path could leave the loop with little or nothing to check, and the test would
    // pass.
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& f : files) {
        auto m = std::make_unique<NetworkModel>();
        const MapReadResult r = readMapFile(f.string(), *m);
        if (!r.ok)
            continue;  // the corpus holds maps that are meant to be refused
        expectRoundTrip(*m, f.string());
        // A map as Save writes it is its own bytes again.
        const std::string saved = mapFileText(*m);
        // The file on disk may use an older layout or spell its numbers differently, so its own
        // bytes cannot serve for the comparison. The text that mapFileText makes of it can: read
        // again and taken through the document, it has to come back unchanged.
        auto again = readMapText(saved);
        auto viaDoc = std::make_unique<NetworkModel>();
        ASSERT_TRUE(readNetworkDocument(networkDocumentText(*again), *viaDoc).ok);
        EXPECT_EQ(mapFileText(*viaDoc), saved) << f;
    }
}

// Any bytes but line ends in every text, any finite single in every number, any 16-bit
// integer, any kind, links between any sites and slots.
class RandomMap {
public:
    // The seed alone decides the map. mt19937_64 gives the same sequence everywhere, and the
    // helpers take plain remainders instead of the standard distributions, whose results differ
    // between libraries, so a failing seed can be repeated.
    explicit RandomMap(std::uint64_t seed) : rng_(seed) {}

    // maxSites and maxLinks are upper bounds; the counts themselves are drawn. Sites and links
    // past the drawn counts keep what an earlier call left. The order of the draws is part of what
    // a seed means, so a field added in the middle changes the map of each seed.
    void make(NetworkModel* m, int maxSites, int maxLinks)
    {
        m->maxQDifference = single();
        m->maxQChangePercent = single();
        m->maxAlternateQ = single();
        m->maxSecondaryRoutes = static_cast<std::int16_t>(below(2) ? below(10) : integer());
        m->siteCount = static_cast<std::int16_t>(below(maxSites + 1));
        for (int i = 1; i <= m->siteCount; ++i) {
            Site& s = m->sites[i];
            for (std::string* t : {&s.name, &s.dnic, &s.passwordFile, &s.location, &s.defaultL3W,
                                   &s.defaultTimeout, &s.defaultMaxVC, &s.defaultInfoFile,
                                   &s.reserved2, &s.reserved3, &s.reserved4})
                *t = text();
            for (float* f : {&s.x, &s.y, &s.labelDx, &s.labelDy, &s.matrixQ})
                *f = single();
            for (std::int16_t* n : {&s.primarySlot, &s.noBuild, &s.reserved1})
                *n = integer();
            s.kind = static_cast<SiteKind>(below(kSiteKindCount));
            for (int j = 1; j <= kSlotsPerSite; ++j) {
                SwitchSlot& w = s.switches[j];
                for (std::string* t : {&w.callsign, &w.address, &w.digiCall, &w.frequency, &w.l3w,
                                       &w.timeout, &w.maxVC, &w.infoFile, &w.version, &w.coverage,
                                       &w.reserved3, &w.reserved4, &w.reserved5})
                    *t = text();
                for (std::int16_t* n : {&w.flag, &w.reserved1, &w.reserved2})
                    *n = integer();
            }
        }
        // With no sites, below(0) would take a remainder by zero, so there are no links either.
        // Otherwise both ends are drawn from 1 to siteCount, and a link may join a site to itself.
        m->linkCount = static_cast<std::int16_t>(m->siteCount == 0 ? 0 : below(maxLinks + 1));
        for (int i = 1; i <= m->linkCount; ++i) {
            Link& l = m->links[i];
            l.fromSite = static_cast<std::int16_t>(1 + below(m->siteCount));
            l.toSite = static_cast<std::int16_t>(1 + below(m->siteCount));
            l.fromSlot = static_cast<std::int16_t>(1 + below(kSlotsPerSite));
            l.toSlot = static_cast<std::int16_t>(1 + below(kSlotsPerSite));
            l.q = single();
            l.digi = text();
        }
    }

private:
    int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::int16_t integer()
    {
        // Two draws in three give -5 to 14, the rest any 16-bit pattern. The step through uint16_t
        // keeps the low 16 bits, so 65535 becomes -1.
        return below(3) ? static_cast<std::int16_t>(below(20) - 5)
                        : static_cast<std::int16_t>(static_cast<std::uint16_t>(rng_()));
    }
    float single()
    {
        // Half the draws take one of these. They include both zeros, 1e-40, which is below the
        // smallest normal single, 3.4e38 close to the largest, and 9999999 with seven digits
        // filled.
        static const float usual[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.5f, 1e-40f, 3.4e38f, 12.5f,
                                      1e7f, 0.1f, 1500.0f, 9999999.0f};
        if (below(2))
            return usual[below(static_cast<int>(std::size(usual)))];
        // A pattern with all exponent bits set is infinity or not a number, for which JSON has no
        // number, so it is drawn again. That is one pattern in 256, and the loop seldom repeats.
        for (;;) {
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
            if (std::isfinite(f))
                return f;
        }
    }
    std::string text()
    {
        // A third of the texts are empty by this test, and a twelfth of the rest because below(12)
        // may give a length of 0; the longest has 11 bytes.
        if (below(3) == 0)
            return "";
        std::string s(static_cast<std::size_t>(below(12)), ' ');
        for (char& c : s) {
            // CR and LF are drawn again because a map value cannot hold a line break. Zero bytes,
            // blanks at the ends and bytes above 127 stay in.
            do
                c = static_cast<char>(below(256));
            while (c == '\r' || c == '\n');
        }
        return s;
    }

    std::mt19937_64 rng_;
};

TEST(NetworkDocument, RandomMapsComeBackAsTheSameBytes)
{
    std::cout << "seeds 1 to 3000\n";
    auto made = std::make_unique<NetworkModel>();
    auto read = std::make_unique<NetworkModel>();
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomMap gen(seed);
        // A few full maps, the rest small: the bytes of every field matter, not the size.
        if (seed % 1000 == 0)
            gen.make(made.get(), kMaxSites, kMaxLinks);
        else
            gen.make(made.get(), 5, 8);
        // The map text keeps fewer digits than a random single may need, so the comparison starts
        // from the model read back and not from made.
        std::istringstream in(mapFileText(*made), std::ios::binary);
        // read still holds the seed before, so it is reset to keep old sites out of this one. made
        // needs no reset, since the text covers just the part within its counts.
        resetModel(*read);
        ASSERT_TRUE(readMapStream(in, *read, "random.map").ok);
        expectRoundTrip(*read, "seed " + std::to_string(seed));
        // A failed ASSERT inside expectRoundTrip does not end this test, so the loop looks for a
        // failure itself and stops at the first bad seed.
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(NetworkDocument, NumbersAreTheMapsOwnDigitsWhereTheyAreExact)
{
    struct Case {
        float value;
        const char* json;
    };
    // A JSON number cannot start with a point, so 0.5 needs its leading zero. The .0 in -0.0 keeps
    // a parser from taking it as an integer, which has no negative zero.
    for (const Case& c : {Case{3, "3"}, Case{0.5f, "0.5"}, Case{-0.5f, "-0.5"},
                          Case{12.5f, "12.5"}, Case{1.5e8f, "1.5E+08"}, Case{2e-6f, "2E-06"},
                          Case{0, "0"}, Case{-0.0f, "-0.0"}}) {
        EXPECT_EQ(jsonSingle(c.value), c.json) << singleText(c.value);
    }
    // Seven digits are not enough for this one; the document keeps the value exact.
    const float f = std::nextafter(1.0f, 2.0f);
    // The next single after 1 is about 1.00000012, which seven digits round to 1. jsonSingle has
    // to give more digits, enough that reading them as a double and narrowing lands on the same
    // single.
    EXPECT_EQ(singleText(f), "1");
    const std::string t = jsonSingle(f);
    EXPECT_EQ(static_cast<float>(std::stod(t)), f) << t;
}

TEST(NetworkDocument, TextsAreUnicodeThroughTheCodePage)
{
    testing::MapBuilder b;
    const int s = b.site(SiteKind::SITE, "M\xDCNCHEN");
    // Byte 0x80 is the euro sign in Windows-1252, and 0x9D has no character there, yet both have
    // to survive. The first is written as UTF-8 and the second as an escape, and reading the
    // document gives the single bytes back.
    b[s].location = "\x80 \x9D \"q\" \\ \x01\t";
    const std::string doc = networkDocumentText(b.model());
    EXPECT_NE(doc.find("\"name\": \"M\xC3\x9CNCHEN\""), std::string::npos);
    EXPECT_NE(doc.find("\"location\": \"\xE2\x82\xAC \\u009d \\\"q\\\" \\\\ \\u0001\\t\""),
              std::string::npos)
        << doc;
    auto back = std::make_unique<NetworkModel>();
    ASSERT_TRUE(readNetworkDocument(doc, *back).ok);
    EXPECT_EQ(back->sites[s].name, "M\xDCNCHEN");
    EXPECT_EQ(back->sites[s].location, b[s].location);
}

// A small valid document to break in one place per case.
Json smallDocument()
{
    // The sites use slot 1 at addresses 1001 to 1004, and the links are 1-2 and 2-3 with Q 1 and
    // 2. Paths in the document count from 0, so $.sites[3] is site 4, the one without a link.
    testing::MapBuilder b;
    for (const char* n : {"A", "B", "C", "D"}) {
        const int s = b.site(SiteKind::SITE, n);
        b.slot(s, 1, std::string("Q") + n, std::to_string(1000 + s));
    }
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 2);
    return Json::parse(networkDocumentText(b.model()));
}

// The first form of the document: the place named reserved2, no link figures.
void toFirstForm(Json& d)
{
    d["format"] = kFirstNetworkDocumentFormat;
    for (Json& s : d["sites"]) {
        s["reserved2"] = s["place"];
        s.erase("place");
    }
    // Erasing a key that a link does not have does nothing, so documents with and without figures
    // can both be passed in.
    for (Json& l : d["links"])
        for (const LinkFigureField& f : kLinkFigureFields)
            l.erase(f.key);
}

TEST(NetworkDocument, AFaultyDocumentIsRefusedWithThePathOfTheFault)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* problem;  // the start of the message
    };
    // Two rows test narrowing: 40000 fits an unsigned 16-bit field but not the signed one, and
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 if it were cut down before the
    // range check.
    const Case cases[] = {
        {"address of wrong type", [](Json& d) { d["sites"][3]["switches"][2]["address"] = 5; },
         "$.sites[3].switches[2].address: must be text, not a number"},
        {"missing field", [](Json& d) { d["sites"][1]["switches"][0].erase("flag"); },
         "$.sites[1].switches[0].flag: must be given"},
        {"missing links", [](Json& d) { d.erase("links"); }, "$.links: must be given"},
        {"unknown field", [](Json& d) { d["sites"][0]["adress"] = ""; },
         "$.sites[0].adress: is not a field of a site"},
        {"odd unknown key", [](Json& d) { d["options"]["a b"] = 1; },
         "$.options[\"a b\"]: is not a field of the build options"},
        {"format", [](Json& d) { d["format"] = "kestrel-network/3"; },
         "$.format: must be \"kestrel-network/2\" (or \"kestrel-network/1\", which is read as "
         "well)"},
        {"place under its first name", [](Json& d) { d["sites"][1]["reserved2"] = ""; },
         "$.sites[1].reserved2: is not a field of a site"},
        {"first form with the new name",
         [](Json& d) { d["format"] = "kestrel-network/1"; },
         "$.sites[0].place: is not a field of a site"},
        {"first form with figures",
         [](Json& d) {
             // Converted first, so that the figure is the one fault left: the first form has no
             // link figures, and length_km is an unknown field there.
             toFirstForm(d);
             d["links"][0]["length_km"] = 1.5;
         },
         "$.links[0].length_km: is not a field of a link"},
        {"figure as text", [](Json& d) { d["links"][1]["path_loss_db"] = "97"; },
         "$.links[1].path_loss_db: must be a number, not text"},
        {"figure of no known name", [](Json& d) { d["links"][1]["length_m"] = 12; },
         "$.links[1].length_m: is not a field of a link"},
        {"not an object", [](Json& d) { d = Json::array(); }, "$: must be an object"},
        {"sites not a list", [](Json& d) { d["sites"] = Json::object(); },
         "$.sites: must be a list, not an object"},
        {"too many sites",
         [](Json& d) {
             while (d["sites"].size() <= static_cast<std::size_t>(kMaxSites))
                 d["sites"].push_back(d["sites"][0]);
             // The copies all carry number 1. They are renumbered so that the count of 101 is the
             // only fault and the check of a site's place cannot speak first.
             for (std::size_t i = 0; i < d["sites"].size(); ++i)
                 d["sites"][i]["number"] = i + 1;
         },
         "$.sites: holds 101 sites; a map can hold 0 to 100"},
        {"too many links",
         [](Json& d) {
             // Links have no number of their own, so plain copies of the first are enough to reach
             // 501.
             while (d["links"].size() <= static_cast<std::size_t>(kMaxLinks))
                 d["links"].push_back(d["links"][0]);
         },
         "$.links: holds 501 links; a map can hold 0 to 500"},
        {"seven switches", [](Json& d) { d["sites"][2]["switches"].erase(7); },
         "$.sites[2].switches: must be a list of 8 switches"},
        {"single beyond range", [](Json& d) { d["sites"][0]["x"] = 1e39; },
         "$.sites[0].x: is beyond the map's numbers"},
        {"integer beyond range", [](Json& d) { d["sites"][0]["switches"][0]["flag"] = 40000; },
         "$.sites[0].switches[0].flag: must be a whole number from -32768 to 32767"},
        {"huge integer", [](Json& d) { d["sites"][0]["noBuild"] = 18446744073709551615u; },
         "$.sites[0].noBuild: must be a whole number"},
        {"fraction", [](Json& d) { d["options"]["maxSecondaryRoutes"] = 1.5; },
         "$.options.maxSecondaryRoutes: must be a whole number"},
        {"number as text", [](Json& d) { d["links"][1]["q"] = "2"; },
         "$.links[1].q: must be a number, not text"},
        {"kind", [](Json& d) { d["sites"][1]["kind"] = "ROUTER"; },
         "$.sites[1].kind: must be one of SITE, USER, GHOST, MAP, TNC, DR200"},
        {"link to a missing site", [](Json& d) { d["links"][0]["to"]["site"] = 5; },
         "$.links[0].to.site: must be a whole number from 1 to 4"},
        {"link to slot 9", [](Json& d) { d["links"][1]["from"]["slot"] = 9; },
         "$.links[1].from.slot: must be a whole number from 1 to 8"},
        {"link end not an object", [](Json& d) { d["links"][1]["from"] = 3; },
         "$.links[1].from: must be an object (a link end)"},
        {"site number out of place", [](Json& d) { d["sites"][2]["number"] = 4; },
         "$.sites[2].number: must be 3, the site's place in the list"},
        {"slot out of place", [](Json& d) { d["sites"][2]["switches"][4]["slot"] = 1; },
         "$.sites[2].switches[4].slot: must be 5, the switch's place in the list"},
        {"line break", [](Json& d) { d["sites"][0]["location"] = "one\ntwo"; },
         "$.sites[0].location: must not hold a line break"},
        {"character not in the code page", [](Json& d) { d["links"][0]["digi"] = "\xE4\xB8\xAD"; },
         "$.links[0].digi: holds the character U+4E2D, which the map's code page"},
        {"character beyond the plane", [](Json& d) { d["sites"][3]["name"] = "\xF0\x9F\x93\xA1"; },
         "$.sites[3].name: holds the character U+1F4E1"},
    };
    for (const Case& c : cases) {
        Json doc = smallDocument();
        c.edit(doc);
        auto m = std::make_unique<NetworkModel>();
        // The map reader leaves both counts at 0 after a fault, but the document reader must not
        // touch the model at all. This marker site shows it, even when the fault lies in the last
        // link.
        m->siteCount = 1;
        m->sites[1].name = "KEPT";
        const NetworkDocumentRead r = readNetworkDocument(doc.dump(), *m);
        EXPECT_FALSE(r.ok) << c.name;
        // rfind with position 0 matches at the start alone, so the path and the first words are
        // fixed while the rest of the message may vary.
        EXPECT_EQ(r.problem.rfind(c.problem, 0), 0u) << c.name << ": " << r.problem;
        EXPECT_EQ(m->siteCount, 1) << c.name;
        EXPECT_EQ(m->sites[1].name, "KEPT") << c.name;
    }
}

// The site's place is named `place`; the links carry the figures of the source where known;
// the document reads back as the same map with the figures, without them and in the first form.
TEST(NetworkDocument, ThePlaceAndTheLinkFiguresComeAndGoWithoutChangingTheMap)
{
    testing::MapBuilder b;
    // A grid locator, an empty text and a text that is no locator: the document has to carry each
    // as it stands.
    for (const char* place : {"JO31lk", "", "not a place"}) {
        const int s = b.site(SiteKind::SITE, "S");
        b[s].reserved2 = place;
        b.slot(s, 1, "Q", std::to_string(1000 + s));
    }
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 1);
    b.link(1, 1, 3, 1, 1);
    const std::string map = mapFileText(b.model());
    // madeUpFigures gives the first link all four figures, the second a length alone and the third
    // none. The field counts below, 5 and 4, show that an unknown figure is left out and not
    // written as null.
    const std::string text = networkDocumentText(b.model(), testing::madeUpFigures);
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc["format"], "kestrel-network/2");
    EXPECT_EQ(doc["sites"][0]["place"], "JO31lk");
    EXPECT_EQ(doc["sites"][2]["place"], "not a place");
    EXPECT_FALSE(doc["sites"][0].contains("reserved2"));
    // Searched in the text because parsing would lose the fixed decimals: 0.00 and 0.0 are the
    // same number.
    EXPECT_NE(text.find("\"digi\": \"\", \"length_km\": 12.052, \"bearing_deg\": 0.00, "
                        "\"bearing_back_deg\": 180.00, \"path_loss_db\": 97.30}"),
              std::string::npos)
        << text;
    EXPECT_EQ(doc["links"][1].size(), 5u) << doc["links"][1];  // from, to, q, digi, length_km
    EXPECT_EQ(doc["links"][1]["length_km"], 0.0);
    EXPECT_EQ(doc["links"][2].size(), 4u) << doc["links"][2];
    // Without a source the document is the map's data alone.
    const Json bare = Json::parse(networkDocumentText(b.model()));
    Json first = doc;
    toFirstForm(first);

    struct Form {
        const char* name;
        std::string text;
    } forms[] = {{"with figures", text},
                 {"without figures", bare.dump()},
                 {"first form", first.dump()},
                 {"figures off by much", [&] {
                      Json d = doc;
                      // The reader accepts figures but takes nothing from them: a length of 9999
                      // gives the same map as 12.052, or as none.
                      d["links"][0]["length_km"] = 9999;
                      return d.dump();
                  }()}};
    for (const Form& f : forms) {
        auto back = std::make_unique<NetworkModel>();
        const NetworkDocumentRead r = readNetworkDocument(f.text, *back);
        ASSERT_TRUE(r.ok) << f.name << ": " << r.problem;
        EXPECT_EQ(mapFileText(*back), map) << f.name;
    }
}

// Faults the library finds while parsing: the path is where the parse stood.
TEST(NetworkDocument, ASyntaxFaultNamesItsPlaceAndLine)
{
    // dump(1) puts each field on a line of its own with a blank after the colon, and the fragments
    // replaced below have to be spelled that way to be found.
    const std::string valid = smallDocument().dump(1);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = valid;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* problem;
    };
    // 1e400 is too big even for a double, and its last character is column 16 of that text. 0xFF
    // does not occur in UTF-8, and 0xC3 needs a second byte that the closing quote cannot be. For
    // the 40 nested lists just the start of the path is compared.
    const Case cases[] = {
        {"", "$: line 1, column 1: syntax error"},
        {"{\"format\": 1e400}", "$.format: line 1, column 16: number overflow parsing '1e400'"},
        {replaced("\"name\": \"B\"", "\"name\": \"B\xFF\""), "$.sites[1].name: line "},
        {replaced("\"name\": \"C\"", "\"name\": \"C\xC3\""), "$.sites[2].name: line "},
        {replaced("\"q\": 2", "\"q\": 2,"), "$.links[1]"},
        {"{\"format\": 1, \"format\": 2}", "$.format: is given twice"},
        {std::string(40, '[') + std::string(40, ']'), "$[0][0][0]"},
        {valid + " x", "$: line "},
    };
    for (const Case& c : cases) {
        auto m = std::make_unique<NetworkModel>();
        const NetworkDocumentRead r = readNetworkDocument(c.text, *m);
        EXPECT_FALSE(r.ok) << c.problem;
        EXPECT_EQ(r.problem.rfind(c.problem, 0), 0u) << r.problem;
        // Whatever the document held, the message is plain text.
        for (const char ch : r.problem)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << r.problem;
    }
}

TEST(NetworkDocument, ReadsLikeTheMapReader)
{
    Json doc = smallDocument();
    doc["options"]["maxSecondaryRoutes"] = 0;  // a stored 0 is one route
    doc["sites"][0]["kind"] = "MAP";            // a map interface keeps no switch defaults
    doc["sites"][0]["defaultInfoFile"] = "DEFAULT.TXT";
    doc["sites"][0]["defaultMaxVC"] = "20";
    // A number or slot that is given must match its place in the list, as the refusal cases show;
    // left out, the place alone decides.
    doc["sites"][1].erase("number");            // numbers may be left out
    doc["sites"][1]["switches"][0].erase("slot");
    doc["sites"][2]["x"] = 0.1;                  // taken as the map reader takes ".1"
    auto m = std::make_unique<NetworkModel>();
    const NetworkDocumentRead r = readNetworkDocument(doc.dump(), *m);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(m->maxSecondaryRoutes, 1);
    EXPECT_EQ(m->sites[1].defaultInfoFile, "");
    EXPECT_EQ(m->sites[1].defaultMaxVC, "");
    // Writing the value to a map and reading it again gives the single the map reader makes of it,
    // so both readers have to agree. sites[3] here is sites[2] in the document.
    EXPECT_EQ(m->sites[3].x, readMapText(mapFileText(*m))->sites[3].x);
    EXPECT_EQ(m->sites[3].x, 0.1f);
    EXPECT_EQ(m->siteCount, 4);
    EXPECT_EQ(m->linkCount, 2);
}

}  // namespace
}  // namespace kestrel
