// The manual page and the README against the code's tables: the same finding codes (with their
// severities), the same options for every command, nothing more and nothing less. The help
// texts are made from the tables, so they cannot drift; these can.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commandtable.h"
#include "cli/jsonformat.h"
#include "compile/atlas.h"
#include "compile/findingcodes.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;

// Two steps up from the test data folder, so "/src/tests/data" gives "/src". KESTREL_TEST_DATA
// must not end in a slash: the first parent_path() would then strip only that slash.
const fs::path kRoot = fs::path(KESTREL_TEST_DATA).parent_path().parent_path();

std::string manualPage()
{
    const std::string page = readBytes(kRoot / "packaging" / "kestrel-netman-cli.1.in");
    // roff's escaped minus as the plain one, so that options read as they are typed.
    std::string plain;
    for (std::size_t k = 0; k < page.size(); ++k) {
        // Skips the backslash, so the line below appends the minus itself. Other roff escapes pass
        // through unchanged.
        if (page.compare(k, 2, "\\-") == 0)
            ++k;
        plain += page[k];
    }
    return plain;
}

bool lower(char c) { return c >= 'a' && c <= 'z'; }
// What may stand before an option. A hyphen inside a word such as "near-tie" follows a letter and
// is passed over, and so is an option written straight after a backquote.
bool opens(char c) { return std::string_view(" \t\n[(|\"").find(c) != std::string_view::npos; }
// What may stand after an option: "=" serves "--out=FILE", "|" serves alternatives, "." serves the
// end of a sentence.
bool closes(char c) { return std::string_view(" \t\n]),=\".|").find(c) != std::string_view::npos; }

// The options named in a piece of text: --long ones, and single-letter ones standing alone.
std::set<std::string> optionsIn(const std::string& text)
{
    std::set<std::string> found;
    // Stops one short of the end, so text[k + 1] can be read without a further check.
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] != '-' || (k > 0 && !opens(text[k - 1])))
            continue;
        std::size_t end = k + 1;
        if (text[end] == '-' && end + 1 < text.size() && lower(text[end + 1])) {
            end += 1;
            while (end < text.size() && (lower(text[end]) || text[end] == '-'))
                ++end;
            // "--out-" is cut back to "--out", but the hyphen left at `end` is not a closing
            // character, so such a word is not taken at all. The loop stops in time because a
            // letter follows the two dashes.
            while (text[end - 1] == '-')
                --end;
        } else if (lower(text[end])) {
            // Takes one letter only: "-o FILE" gives "-o", while "-out" fails the test below
            // because "u" does not close it.
            ++end;
        } else {
            continue;
        }
        if (end == text.size() || closes(text[end]))
            found.insert(text.substr(k, end - k));
        // The loop's own step then lands on the character after the option, which may be the
        // opener of the next one, as in "--a|--b".
        k = end - 1;
    }
    // Dropped from the text only. tableOptions() does not drop it, so the comparisons hold only
    // while no command's table lists --help.
    found.erase("--help");
    return found;
}

// The words between backquotes.
std::vector<std::string> quotedIn(const std::string& text, char quote)
{
    std::vector<std::string> words;
    for (std::size_t at = text.find(quote); at != std::string::npos;) {
        const std::size_t end = text.find(quote, at + 1);
        if (end == std::string::npos)
            break;
        words.push_back(text.substr(at + 1, end - at - 1));
        // Looks for the next opening quote beyond the closing one, so text between two pairs is
        // never taken for a word. An unpaired last quote ends the search.
        at = text.find(quote, end + 1);
    }
    return words;
}

// The long name goes in as it stands, so the table has to hold it with its dashes; the short one
// gets its dash here, and 0 means there is none.
std::set<std::string> tableOptions(const CommandSpec& c)
{
    std::set<std::string> names;
    for (const OptionSpec& o : c.options) {
        names.insert(o.name);
        if (o.shortName != 0)
            names.insert(std::string("-") + o.shortName);
    }
    return names;
}

// The text from `from` up to `end`, or to the end of the text when `end` does not follow. `from`
// must not lie beyond the text, or substr throws.
std::string between(const std::string& text, std::size_t from, const std::string& end)
{
    const std::size_t to = text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The atlas check names its codes by constants of its own: each has its row.
static_assert(isFindingCode(kAtlasSwitchMissing) && isFindingCode(kAtlasCallsignDiffers) &&
              isFindingCode(kAtlasDnicDiffers) && isFindingCode(kAtlasLinkNotMirrored) &&
              isFindingCode(kAtlasQDiffers) && isFindingCode(kAtlasDigiDiffers) &&
              isFindingCode(kAtlasAddressClash));

TEST(CliDocs, ManualPageAndReadmeGiveEveryFindingCodeOnceWithItsSeverity)
{
    std::map<std::string, std::string> table;
    for (const FindingCodeRow& row : kFindingCodes) {
        EXPECT_TRUE(table.emplace(row.code, findingSeverityName(row)).second)
            << "twice in the table: " << row.code;
    }

    // The manual page: ".TP", ".B the-code", "(error) what it means".
    const std::string page = manualPage();
    std::map<std::string, std::string> manual;
    for (std::size_t at = page.find(".TP\n.B "); at != std::string::npos;
         at = page.find(".TP\n.B ", at + 1)) {
        // 7 is the length of ".TP\n.B ", the line break counted as one character.
        const std::size_t from = at + 7;
        const std::size_t eol = page.find('\n', from);
        const std::string code = page.substr(from, eol - from);
        // Passes more than finding codes: an exit status such as "2" has only allowed characters
        // too. The severity in brackets on the next line decides; a code without one stays out of
        // the map and fails the comparison.
        if (code.empty() || code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") !=
                                std::string::npos)
            continue;
        for (const char* severity : {"error", "warning", "note"}) {
            if (page.compare(eol + 1, std::strlen(severity) + 3,
                             std::string("(") + severity + ") ") == 0) {
                EXPECT_TRUE(manual.emplace(code, severity).second) << "twice: " << code;
            }
        }
    }
    EXPECT_EQ(manual, table);

    // The README: the rows of its "| severity | code | what |" tables.
    const std::string readme = readBytes(kRoot / "README.md");
    std::map<std::string, std::string> listed;
    for (std::size_t at = readme.find("| severity | code | what |"); at != std::string::npos;
         at = readme.find("| severity | code | what |", at + 1)) {
        // A table ends at the first blank line. Its heading and ruler rows begin with no severity
        // and are skipped below.
        std::istringstream rows(between(readme, at, "\n\n"));
        for (std::string line; std::getline(rows, line);)
            for (const char* severity : {"error", "warning", "note"}) {
                const std::string head = std::string("| ") + severity + " | ";
                if (line.rfind(head, 0) != 0)
                    continue;
                // Only the code column is searched, so backquoted words in the description do not
                // count. One cell may hold several codes: "| error | `a`, `b` | text |" gives a
                // and b.
                const std::string cell = line.substr(head.size(), line.find(" |", head.size()) -
                                                                      head.size());
                for (const std::string& code : quotedIn(cell, '`')) {
                    EXPECT_TRUE(listed.emplace(code, severity).second) << "twice: " << code;
                }
            }
    }
    EXPECT_EQ(listed, table);
}

TEST(CliDocs, ManualPageAndReadmeGiveEachCommandExactlyItsOptions)
{
    const std::string page = manualPage();
    const std::string readme = readBytes(kRoot / "README.md");
    const std::size_t commandsAt = page.find(".SH COMMANDS");
    ASSERT_NE(commandsAt, std::string::npos);
    const std::string commands =
        page.substr(commandsAt, page.find("\n.SH ", commandsAt + 1) - commandsAt);

    // Where each command's entry starts in COMMANDS.
    std::map<std::size_t, std::string> entries;
    for (const CommandSpec& c : commandTable()) {
        std::size_t found = std::string::npos;
        for (const char* macro : {".B ", ".BI ", ".BR "})
            for (const char* after : {" ", "\n"}) {
                // The space or line break after the name keeps a command from matching a longer
                // one that begins with it.
                const std::size_t at =
                    commands.find(std::string("\n.TP\n") + macro + c.name + after);
                // npos is the largest value, so the minimum is the earliest real match, and stays
                // npos when no form is found.
                found = std::min(found, at);
            }
        ASSERT_NE(found, std::string::npos) << "no entry for " << c.name;
        // Keyed by position, so the map runs in page order and the next key marks where an entry
        // ends.
        entries[found] = c.name;
    }
    for (const CommandSpec& c : commandTable()) {
        const std::set<std::string> want = tableOptions(c);

        const std::string synopsisHead = std::string(".B kestrel-netman-cli\n.B ") + c.name + "\n";
        const std::size_t s = page.find(synopsisHead);
        ASSERT_NE(s, std::string::npos) << "no synopsis for " << c.name;
        // Each synopsis, the last included, needs a ".br" after it; otherwise the text runs on and
        // picks up options from further down the page.
        EXPECT_EQ(optionsIn(between(page, s + synopsisHead.size(), ".br")), want)
            << "synopsis of " << c.name;

        std::size_t from = 0;
        std::size_t to = commands.size();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second == c.name) {
                from = it->first;
                if (std::next(it) != entries.end())
                    to = std::next(it)->first;
            }
        // Options mentioned in an entry's prose count as well, so naming another command's option
        // there fails the test.
        EXPECT_EQ(optionsIn(commands.substr(from, to - from)), want) << "entry of " << c.name;

        const std::string readmeLine = std::string("\nkestrel-netman-cli ") + c.name + " ";
        const std::size_t r = readme.find(readmeLine);
        ASSERT_NE(r, std::string::npos) << "the README has no usage line for " << c.name;
        std::string line = between(readme, r + readmeLine.size(), "\n");
        // Cuts off a trailing shell comment, whose words are not usage. The usage has to fit on
        // one line, since reading stopped at the line break.
        line = line.substr(0, line.find("  #"));
        EXPECT_EQ(optionsIn(line), want) << "README usage of " << c.name;
    }
}

// Every JSON document has its schema and every schema its row; each schema pins its document's
// "format" and names exactly the finding codes its command gives.
TEST(CliDocs, SchemasAndTheJsonFormatTableAgree)
{
    const fs::path folder = kRoot / "docs" / "schemas";
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.insert(e.path().filename().string());
    std::set<std::string> rows;
    for (const JsonFormatRow& row : kJsonFormats) {
        rows.insert(row.schema);
        const std::string schema = readBytes(folder / row.schema);
        // A plain text search: the schema must have exactly one space after the colon.
        EXPECT_NE(schema.find(std::string("\"const\": \"") + row.format + "\""),
                  std::string::npos)
            << row.schema << " does not pin " << row.format;
        EXPECT_NE(findCommand(row.command), nullptr) << row.command;
    }
    // Any entry in the folder counts, whatever its extension. Both sides are sets, so two rows may
    // share one schema.
    EXPECT_EQ(files, rows);

    for (const auto& [command, schemaFile] :
         {std::pair{FindingCommand::Check, "kestrel-check-1.schema.json"},
          std::pair{FindingCommand::Atlas, "kestrel-atlas-1.schema.json"}}) {
        const std::string schema = readBytes(folder / schemaFile);
        const std::size_t code = schema.find("\"code\":");
        ASSERT_NE(code, std::string::npos) << schemaFile;
        // If "enum" is missing, the inner find gives npos, the outer one then does too, and the
        // assertion below catches both cases. The first "code" property in the file is the one
        // read.
        const std::size_t open = schema.find('[', schema.find("\"enum\":", code));
        ASSERT_NE(open, std::string::npos) << schemaFile;
        const std::string list = schema.substr(open, schema.find(']', open) - open);
        const std::vector<std::string> words = quotedIn(list, '"');
        std::set<std::string> inSchema;
        for (std::size_t k = 0; k < words.size(); ++k)
            inSchema.insert(words[k]);
        std::set<std::string> inTable;
        for (const FindingCodeRow& row : kFindingCodes)
            if (row.command == command)
                inTable.insert(row.code);
        EXPECT_EQ(inSchema, inTable) << schemaFile;
    }
}

}  // namespace
}  // namespace kestrel
