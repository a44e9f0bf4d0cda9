// The command line's reader: the conventions of getopt_long, case by case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"

namespace kestrel {
namespace {

// One option of each shape the reader has to tell apart: a single value, flags with a short form,
// and a repeatable option that takes two words each time.
const OptionSpec kOptions[] = {
    {.name = "--format", .values = 1, .usage = "--format text|json"},
    {.name = "--quiet", .shortName = 'q', .usage = "-q"},
    {.name = "--verbose", .shortName = 'v', .usage = "--verbose"},
    {.name = "--fail", .values = 2, .repeatable = true, .usage = "--fail link N"},
};

struct ArgsCase {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::string format;              // the --format value ("" : not given)
    std::vector<std::string> flags;  // in name order
    std::vector<std::string> fails;  // every --fail as "kind N"
    bool help = false;
    std::string problem;
};

TEST(CliArgs, ReadsLikeGetoptLong)
{
    // Near-identical cases mark the borders: `--format=` gives an empty value and is accepted,
    // while a trailing `--format` is an error; `--format --quiet` takes the second word as the
    // value, so the quiet flag stays unset. After `--` the remaining words are positional, even a
    // second `--`.
    const std::vector<ArgsCase> cases = {
        {{"a.map"}, {"a.map"}, "", {}, {}, false, ""},
        {{"--format", "json", "a.map"}, {"a.map"}, "json", {}, {}, false, ""},
        {{"a.map", "--format=json"}, {"a.map"}, "json", {}, {}, false, ""},
        {{"--format="}, {}, "", {}, {}, false, ""},  // an empty value is a value
        {{"--format", "--quiet"}, {}, "--quiet", {}, {}, false, ""},  // the next word, whatever
        {{"-q", "a.map", "--verbose"}, {"a.map"}, "", {"--quiet", "--verbose"}, {}, false, ""},
        {{"-qv"}, {}, "", {"--quiet", "--verbose"}, {}, false, ""},
        {{"--", "--format", "-q", "--help"}, {"--format", "-q", "--help"}, "", {}, {}, false, ""},
        {{"a.map", "--", "--"}, {"a.map", "--"}, "", {}, {}, false, ""},
        {{"-"}, {"-"}, "", {}, {}, false, ""},
        {{"--fail", "link", "2", "--fail=site", "3"}, {}, "", {}, {"link 2", "site 3"}, false, ""},
        {{"--help", "--frobnicate"}, {}, "", {}, {}, true, "unknown option '--frobnicate'"},
        {{"-h"}, {}, "", {}, {}, true, ""},
        {{"--frobnicate"}, {}, "", {}, {}, false, "unknown option '--frobnicate'"},
        {{"--form", "json"}, {}, "", {}, {}, false, "unknown option '--form'"},  // no prefixes
        {{"-x"}, {}, "", {}, {}, false, "unknown option '-x'"},
        {{"--quiet=yes"}, {}, "", {}, {}, false, "option '--quiet' takes no value"},
        {{"--format"}, {}, "", {}, {}, false, "option '--format' needs a value"},
        {{"--fail", "link"}, {}, "", {}, {}, false,
         "option '--fail' needs 2 values (--fail link N)"},
        {{"--format", "a", "--format", "b"}, {}, "a", {}, {}, false,
         "option '--format' given twice"},
        {{"-q", "--quiet"}, {}, "", {"--quiet"}, {}, false, "option '--quiet' given twice"},
    };
    for (const ArgsCase& c : cases) {
        // Parsing starts at index 1, so this leading word is skipped and must not turn up among
        // the positionals.
        std::vector<std::string> args = {"cmd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        const ParsedArgs p = parseArgs(args, 1, kOptions);
        EXPECT_EQ(p.problem, c.problem) << shown;
        EXPECT_EQ(p.help, c.help) << shown;
        // What was gathered before a problem is left open: the row with `--format` given twice
        // lists "a", but that is not compared.
        if (!c.problem.empty())
            continue;
        EXPECT_EQ(p.positional, c.positional) << shown;
        // A missing option reads as the empty string, so `--format=` and no --format look alike
        // here; the empty problem is what shows that the first was accepted.
        const auto f = p.options.find("--format");
        EXPECT_EQ(f == p.options.end() ? "" : f->second, c.format) << shown;
        EXPECT_EQ(std::vector<std::string>(p.flags.begin(), p.flags.end()), c.flags) << shown;
        std::vector<std::string> fails;
        // One entry per occurrence, so `--fail link 2 --fail=site 3` gives two; in the second, the
        // first value stands behind the equals sign and the other is the following word. at()
        // throws if an entry has fewer than two words.
        for (const auto& [name, words] : p.lists)
            fails.push_back(words.at(0) + " " + words.at(1));
        EXPECT_EQ(fails, c.fails) << shown;
    }
}

TEST(CliArgs, PlainIntegersRefuseEveryOtherForm)
{
    // Both ends of the range are allowed, and leading zeros are accepted.
    for (const char* good : {"1", "7", "007", "1024"})
        EXPECT_TRUE(plainInteger(good, 1, 1024)) << good;
    // Refused are numbers out of range (0, 1025 and one too long for 64 bits) and text that is not
    // purely ASCII digits, such as a sign, a blank, an exponent or a digit of another script.
    for (const char* bad : {"", "0", "1025", "+1", "-1", " 1", "1 ", "1.0", "1e0", "0x1", "1a",
                            "٣", "99999999999999999999999"})
        EXPECT_FALSE(plainInteger(bad, 1, 1024)) << bad;
    EXPECT_EQ(plainInteger("42", 0, 100), 42);
    EXPECT_EQ(jobsFromText("16"), 16);
    EXPECT_FALSE(jobsFromText("16.0"));
}

// No escape sequence unless standard error is a terminal that takes them.
TEST(CliArgs, ProgressEscapesOnlyOnACapableTerminal)
{
    struct Case {
        bool terminal;
        const char* term;
        bool asked;
        ProgressKind kind;
    };
    // On a terminal `term` decides: dumb, empty and unset all fall back to lines. Elsewhere
    // `asked` decides between lines and nothing.
    for (const Case& c : std::vector<Case>{
             {true, "xterm-256color", false, ProgressKind::Terminal},
             {true, "xterm", true, ProgressKind::Terminal},
             {true, "dumb", false, ProgressKind::Lines},
             {true, "", false, ProgressKind::Lines},
             {true, nullptr, false, ProgressKind::Lines},
             {false, "xterm", false, ProgressKind::Off},
             {false, "xterm", true, ProgressKind::Lines},
             {false, "dumb", true, ProgressKind::Lines},
         })
        EXPECT_EQ(progressKind(c.terminal, c.term, c.asked), c.kind)
            << c.terminal << " " << (c.term ? c.term : "(unset)") << " " << c.asked;
}

}  // namespace
}  // namespace kestrel
