/*
 * Builds the table of commands once, on first use, and turns its rows into the help texts, the
 * usage lines and the usage error message. A row joins a command's texts and options to the
 * function that runs it, so a lookup by name yields what is needed to read and start the command.
 * Small functions before the table make options that several commands share; those after it lay
 * out lists in two columns. Help for one command keeps a fixed order: usage lines, description,
 * options, notes, exit statuses.
 */
#include "cli/commandtable.h"

#include <ostream>

#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "model/netexport.h"

namespace kestrel {

namespace {

// Shared by the build and diff rows, so both show the time in one form. The quotes belong to the
// text because the value holds a blank and must reach the program as one argument.
constexpr const char* kTimeUsage = "--time \"YYYY-MM-DD HH:MM:SS\"";

// The help is passed in because what text and json hold differs between commands, while the name
// and the choices must stay alike. Only the pointer is kept, so the help has to outlive the table,
// as a string literal does.
OptionSpec formatOption(const char* help)
{
    // The usage goes inside brackets on the usage line, the label heads the entry in the option
    // list, and the choices are words parted by blanks, which the shell completions paste in as
    // they stand. A new format word has to be added to both the usage and the choices.
    return {.name = "--format", .values = 1, .usage = "--format text|json", .label = "--format F",
            .help = help, .choices = "text json"};
}

OptionSpec jobsOption(const char* help)
{
    return {.name = "--jobs", .values = 1, .usage = "--jobs N", .label = "--jobs N", .help = help};
}

OptionSpec engineOption(const char* help)
{
    return {.name = "--engine", .values = 1, .usage = "--engine exhaustive|fast",
            .label = "--engine E", .help = help, .choices = "fast exhaustive"};
}

// Shared by check, build and diff: the first two and diff's comparison must treat information
// texts alike, or findings and differences would not match the files a build with this option
// writes.
OptionSpec outsideTextsOption(const char* help)
{
    return {.name = "--allow-outside-texts", .usage = "--allow-outside-texts",
            .label = "--allow-outside-texts", .help = help};
}

// The export formats, from their one table.
const char* exportFormatChoices()
{
    // Filled once, by the lambda called on the spot, and kept until the program ends, because the
    // option row stores only the pointer that c_str() gives. A plain local string would leave that
    // pointer dangling on return.
    static const std::string words = [] {
        std::string w;
        // A blank goes before each name but the first, so formats named json and dot would give
        // "json dot", the same form as the choices written out by hand above.
        for (const NetworkFormat& f : networkFormats())
            w += (w.empty() ? "" : " ") + std::string(f.name);
        return w;
    }();
    return words.c_str();
}

const char* exportFormatUsage()
{
    // Static for the same reason as the choices: the option row keeps only the pointer. The text
    // is put together on the first call, which comes while the table is being built.
    static const std::string text = "--format " + networkFormatNames();
    return text.c_str();
}

// As a static inside a function, the vector is built on the first call and not at program start,
// where the order of initialization between source files is not fixed. It is const and never
// moves, so pointers and spans into it stay valid until the program ends.
const std::vector<CommandSpec>& table()
{
    // Rows are filled by position, in the order of CommandSpec's members. A row without notes must
    // still give "", since commandHelp reads the first character without a null test. Descriptions
    // and notes are copied as they stand and have to end with a line break, which the empty line
    // between sections relies on. Summaries and option helps must not end with one, because
    // appendEntry adds it; their inner lines are broken by hand and indented later.
    static const std::vector<CommandSpec> commands = {
        {"check", "MAP",
         "show a map's layout, counts and build options, and what would\n"
         "break its build",
         "Reads the map file MAP, prints its layout, its site and link counts and its four\n"
         "build options, and checks the network for what would silently break a build:\n"
         "switches of the build sharing an address, links ending at a slot without an\n"
         "address, sites that no route reaches, ghosts that no switch covers, information\n"
         "text files missing from the map's folder, DNICs that are not four digits,\n"
         "switches without callsign, and every warning the build itself would give (taken\n"
         "from a trial build into a scratch folder; nothing is written next to the map).\n",
         {formatOption("text (default): the summary, one line per finding\n"
                       "(\"error: \", \"warning: \" or \"note: \", the site, slot and\n"
                       "address, the message and the finding's code in brackets), then\n"
                       "the count of errors and warnings (and of notes, when there are\n"
                       "any); json: the same as one JSON object"),
          outsideTextsOption("check as a build with the same option would"),
          jobsOption("trial files formatted at once (default: one per processor the\n"
                     "program may run on, as for build); the findings are the same\n"
                     "for every N")},
         "On a terminal a progress line counts the switches done once the check has taken a\n"
         "second.\n"
         "Findings that are errors make the check fail; warnings and notes alone do not. Every code\n"
         "is listed under FINDING CODES in the manual page.\n",
         cmdCheck},
        {"upgrade", "IN OUT", "read a map of any layout and write it in the current layout",
         "Reads the map file IN (any of the four layouts) and writes it to OUT in the current\n"
         "layout. OUT is replaced only once the new file is complete.\n",
         {}, "", cmdUpgrade},
        {"build", "MAP", "write the .CNF file of every switch of a map",
         "Writes the .CNF file of every switch of the map. Information text files are looked\n"
         "for in the map's folder; a name that leads out of it (an absolute name, \"..\", a\n"
         "symbolic link) stops the build, so that a map from elsewhere cannot copy local\n"
         "files into the switches.\n",
         {{.name = "--out", .values = 1, .usage = "--out DIR", .label = "--out DIR",
           .help = "folder for the .CNF files (default: the map's folder)"},
          {.name = "--time", .values = 1, .usage = kTimeUsage, .label = "--time T",
           .help = "date and time written into the files (default: SOURCE_DATE_EPOCH\n"
                   "in UTC when set, else the local time)"},
          engineOption("route search: fast (default) or exhaustive; both give the same files"),
          jobsOption("files written at once (default: one per processor the program\n"
                     "may run on, as its affinity mask and its cgroup's processor\n"
                     "quota allow); the files and messages are the same for every N,\n"
                     "and the progress line says how many jobs run"),
          {.name = "--progress", .usage = "--progress", .label = "--progress",
           .help = "show progress on standard error even when it is not a terminal\n"
                   "(a line a second once the build has taken a second; on a\n"
                   "terminal it is always shown)"},
          {.name = "--quiet", .shortName = 'q', .usage = "-q|--quiet", .label = "-q, --quiet",
           .help = "show only the \"Error: \" and \"Fatal Error: \" messages: no\n"
                   "warnings, no progress and no final status line (the exit\n"
                   "status tells how the build ended)"},
          {.name = "--no-wait", .usage = "--no-wait", .label = "--no-wait",
           .help = "refuse at once when another build is writing into the output\n"
                   "folder (default: wait for it to finish, and say so)"},
          outsideTextsOption("follow information text names out of the map's folder (for\n"
                             "texts shared between maps; only for maps you trust)")},
         "A map that is one of its own outputs (ADDRESS.CNF in the output folder) is refused\n"
         "before anything is written.\n"
         "Messages go to standard error, the final status line to standard output.\n",
         cmdBuild},
        {"routes", "MAP ADDRESS", "show the route table of the switch with address ADDRESS",
         "Prints the route table of the switch with address ADDRESS: for every\n"
         "destination site with a route, its name and positions 1 to maxSecondaryRoutes + 1\n"
         "with the switch the call is handed to and the route's Q (\"-\": no route in that\n"
         "position), then where a call for that site actually ends (delivered, loop, dead\n"
         "end or unbuilt) and by which path, through the lists of the built files, and\n"
         "the length of each hop where the sites at both ends of its link have places.\n",
         {engineOption("route search: fast (default) or exhaustive, as for build")}, "",
         cmdRoutes},
        {"verify", "MAP",
         "follow every call through the built files: loops, dead ends\n"
         "and the calls each single link or site failure cuts off",
         "Follows every call through the route lists the built .CNF files would hold: for\n"
         "every built switch and every destination site it has a list for, the call goes to\n"
         "the first switch of the list it can reach, and so on, until it is delivered, comes\n"
         "back to a switch it has visited (a loop), reaches a built switch with no usable\n"
         "route (a dead end) or a switch that gets no file from this map (unbuilt). The text\n"
         "gives the counts, each loop and dead end once per switch and path (the destinations\n"
         "whose calls take it named together), the switches without a file that calls are\n"
         "handed to, then, for every single link and every single site, the calls its failure\n"
         "cuts off (delivered without the failure, a loop or dead end with it), most first,\n"
         "with the first three of them.\n",
         {{.name = "--no-failures", .usage = "--no-failures", .label = "--no-failures",
           .help = "leave out the failure analysis"},
          {.name = "--all", .usage = "--all", .label = "--all",
           .help = "every pair that loops, ends dead or is unbuilt on a line of its\n"
                   "own, and every call each failure cuts off"},
          {.name = "--fail", .values = 2, .repeatable = true,
           .usage = "--fail link N | --fail site N ...", .label = "--fail K N",
           .help = "walk with link or site number N (the map's own numbers, from 1)\n"
                   "failed instead, and list the calls that loses; may be repeated",
           .choices = "link site"},
          formatOption("text (default) or json: one object with pairs, delivered, loops,\n"
                       "deadEnds, unbuilt, skipped and failures, every pair in full, each\n"
                       "switch, link and site by name beside its number"),
          jobsOption("route tables and walks computed at once (default: one per\n"
                     "processor the program may run on, as for build)")},
         "On a terminal a progress line counts the switches whose route tables are done once\n"
         "the command has taken a second.\n"
         "A switch the build would skip (an address that cannot be a file name, a control\n"
         "character in a value its file would carry) gets no file: it is named with the\n"
         "build's own \"Error: \" line and calls handed to it are unbuilt.\n"
         "A loop or a dead end makes the command fail; unbuilt hand-offs alone do not, and\n"
         "switches the build would skip give status 3.\n",
         cmdVerify},
        {"diff", "MAP DIR", "which switches' files differ from the .CNF files in DIR",
         "Builds the map (in memory, on every processor the program may run on; nothing is\n"
         "written anywhere) and compares each switch's file with DIR/ADDRESS.CNF, ignoring\n"
         "the line with the time the file was generated. Each switch is unchanged,\n"
         "changed (with the sections that differ: header, coverage, text, nodes,\n"
         "routes), new (no file in DIR), or no longer built (a .CNF file in DIR that the\n"
         "map does not build), or skipped (the build writes no file for it; the line ends\n"
         "with the build's own \"Error: \" line). This tells which switches need their new\n"
         "file.\n",
         {{.name = "--verbose", .usage = "--verbose", .label = "--verbose",
           .help = "a unified diff of every changed file"},
          formatOption("text (default) or json: one object (\"kestrel-diff/1\") with the\n"
                       "files (address, change, switch, site, slot, sections, and\n"
                       "with --verbose the diff) and the four counts"),
          {.name = "--time", .values = 1, .usage = kTimeUsage, .label = "--time T",
           .help = "the time for $t and $u in information texts, as for build"},
          outsideTextsOption("build as build with the same option does")},
         "The command fails (status 1) when any file differs, and gives status 2 when the\n"
         "map cannot be read or built or a file cannot be compared.\n",
         cmdDiff},
        {"atlas", "MAP MAP...",
         "check neighbouring maps against each other: the switches their\n"
         "interfaces name, links drawn on both sides, addresses",
         "Checks neighbouring maps against each other. A map interface (a site of kind MAP)\n"
         "stands for a neighbouring region: its slots hold the switches of the other map that\n"
         "this map's links reach, its DNIC names the other map's DNIC. For every interface\n"
         "slot with an address:\n"
         "  atlas-switch-missing     (error) no other map has a real switch (a built slot of\n"
         "                           a SITE, TNC or DR200) with that address, though some\n"
         "                           other map has sites of the interface's DNIC; when none\n"
         "                           has, the slot is not checked (its neighbour was not given)\n"
         "  atlas-callsign-differs   (error) the switch has another callsign\n"
         "  atlas-dnic-differs       (warning) the switch's site has another DNIC\n"
         "  atlas-link-not-mirrored  (error) a link of this map joins one of its switches to\n"
         "                           the slot, but the neighbour has no link between its\n"
         "                           switch and an interface slot holding this map's switch\n"
         "  atlas-q-differs          (error) the two links' Q factors differ\n"
         "  atlas-digi-differs       (warning) the two links' digis differ\n"
         "And across the maps:\n"
         "  atlas-address-clash      (error) switches of two maps with one address, compared\n"
         "                           as the build compares file names (ASCII case ignored)\n"
         "DNICs are compared by their leading digits, as the build compares them.\n",
         {formatOption("text (default): one line per finding naming both maps, the\n"
                       "interface slots, switches and links on both sides, then the\n"
                       "slots not checked and a summary line (maps, interfaces, interface\n"
                       "slots checked, not checked, findings); json: the same as one\n"
                       "JSON object (\"format\": \"kestrel-atlas/1\")")},
         "Each map is read as every command reads it; a map given twice (by another path or\n"
         "through a link) is refused. Findings that are errors make the command fail.\n",
         cmdAtlas},
        {"export", "MAP", "the network for other tools: JSON, GraphML, DOT, CSV or GeoJSON",
         "Writes the network of the map MAP (any layout) for other tools, to standard output\n"
         "or, with --out, to FILE (replaced only once complete).\n",
         {{.name = "--format", .values = 1, .usage = exportFormatUsage(), .label = "--format F",
           .help = "json (default): every record and field of the map, exactly, as\n"
                   "the document \"kestrel-network/2\" that import reads back,\n"
                   "with each link's length, bearings and path loss where known;\n"
                   "graphml: sites as nodes, links as edges, with their data;\n"
                   "dot: the same graph for Graphviz, positions as pos;\n"
                   "csv-sites: one row per switch (a site without one in a row of\n"
                   "its own); csv-links: one row per link, with the same link\n"
                   "figures; csv: both tables, sites first, one empty line between\n"
                   "them; geojson: the sites that have places as Points, the links\n"
                   "between them as LineStrings with length, bearings and path loss",
           .choices = exportFormatChoices()},
          {.name = "--out", .values = 1, .usage = "--out FILE", .label = "--out FILE",
           .help = "the file to write instead of standard output"}},
         "", cmdExport},
        {"import", "FILE",
         "a map from a JSON network document",
         "Reads the JSON network document FILE (\"kestrel-network/2\", as export writes it,\n"
         "or the earlier \"kestrel-network/1\"; - for standard input) and writes it as the\n"
         "map file given with --out, in the current layout. A document that is not one,\n"
         "or that holds what a map cannot (a value of the wrong type or out of range, a\n"
         "missing or unknown field, too many sites or links, a link to a site that is not\n"
         "there, a character without a byte in the map's code page), is refused with the\n"
         "JSON path of the fault, and nothing is written. The link figures a document\n"
         "carries are derived from the places and frequencies, and are not read back.\n",
         {{.name = "--out", .values = 1, .usage = "--out MAP", .label = "--out MAP",
           .help = "the map file to write (required; replaced only once complete)"}},
         "", cmdImport},
    };
    return commands;
}

// Appends text, every line after the first indented by `indent` blanks.
void appendIndented(std::string& to, const char* text, std::size_t indent)
{
    // Stops at the terminating null, so an empty text adds nothing, but a null pointer is not
    // allowed. With indent 7, "a\nb" becomes "a", a line break, seven blanks and "b".
    for (const char* c = text; *c; ++c) {
        to += *c;
        // Reading c[1] stays within the text, as the terminating null comes after the last
        // character. A line break that ends the text gets no blanks; otherwise they would push
        // whatever is appended next away from the left edge.
        if (*c == '\n' && c[1] != '\0')
            to += std::string(indent, ' ');
    }
}

// A label shares the line with its help up to 17 characters, the two leading blanks included,
// which leaves one blank before the text.
constexpr std::size_t kHelpColumn = 18;     // where the option list's texts start
// The longest command label, "  routes MAP ADDRESS", has 20 characters and just fits with one
// blank after it. The summaries are broken by hand to suit this column, so moving it means
// wrapping them again.
constexpr std::size_t kCommandColumn = 21;  // where the command list's texts start
// The greatest length of a usage line, its line break not counted. Only usageLines wraps by it;
// the other texts are broken by hand.
constexpr std::size_t kWidth = 80;

// One entry of a list: the label, then its text from `column` on (on a line of its own when
// the label reaches the column).
void appendEntry(std::string& to, const std::string& label, const char* body, std::size_t column)
{
    to += label;
    // The added 1 keeps a blank between label and text, and keeps the unsigned subtraction below
    // from wrapping. For column 18, "  --format F" has 12 characters and is followed by 6 blanks,
    // while "  --allow-outside-texts" has 23, so its help starts on the next line after 18 blanks.
    if (label.size() + 1 > column)
        to += "\n" + std::string(column, ' ');
    else
        to += std::string(column - label.size(), ' ');
    appendIndented(to, body, column);
    to += "\n";
}

}  // namespace

std::span<const CommandSpec> commandTable() { return table(); }

// Walks the rows in order and compares the whole name, case included, so neither "Check" nor "che"
// finds the check command. The result points into the static table: the caller must not free it
// and need not copy the row.
const CommandSpec* findCommand(const std::string& name)
{
    for (const CommandSpec& c : table())
        if (name == c.name)
            return &c;
    // An unknown name gives null, which a caller has to test before use. The same null, passed on
    // to usage(), selects the message for the whole program.
    return nullptr;
}

std::string exitStatusHelp()
{
    std::string text = "Exit status (the same in every command):\n";
    for (const ExitStatusRow& row : kExitStatusTable) {
        const std::string number = std::to_string(row.status);
        // Two blanks and a field of five characters put the meaning at column 7, the indent its
        // further lines get below. Status 2 is written as two blanks, "2" and four blanks. The
        // number may have at most five characters, or the unsigned subtraction would wrap.
        text += "  " + number + std::string(5 - number.size(), ' ');
        appendIndented(text, row.meaning, 7);
        text += "\n";
    }
    return text;
}

std::string usageLines(const CommandSpec& c)
{
    // The length of head, up to and including the blank before the operands, also decides where
    // continued lines start.
    const std::string head = std::string("Usage: ") + kProgramName + " " + c.name + " ";
    std::string text = head + c.operands;
    // Index in text of the current line's first character, so that text.size() - lineStart is the
    // length of that line alone.
    std::size_t lineStart = 0;
    for (const OptionSpec& o : c.options) {
        // The word brings its own leading blank. The indent of a continued line is therefore one
        // shorter than head, and the bracket lands right under the first operand.
        const std::string word = std::string(" [") + o.usage + "]";
        // A line may be exactly as long as the width. For check it starts with 35 characters; the
        // format option adds 21 to make 56, the outside-texts option adds 24 to make 80 and still
        // fits, and the jobs option, 11 more, goes to a second line. A word too long for a line of
        // its own is not split.
        if (text.size() - lineStart + word.size() > kWidth) {
            text += "\n" + std::string(head.size() - 1, ' ');
            // Steps back over the head.size() - 1 blanks just added, to the character after the
            // line break.
            lineStart = text.size() - head.size() + 1;
        }
        text += word;
    }
    return text + "\n";
}

std::string commandHelp(const CommandSpec& c)
{
    // usageLines already ends with a line break, so the one added here makes the empty line before
    // the description.
    std::string text = usageLines(c) + "\n" + c.description;
    // Without options, as for upgrade, the list is left out together with the empty line that
    // would set it apart.
    if (!c.options.empty()) {
        text += "\n";
        for (const OptionSpec& o : c.options)
            appendEntry(text, std::string("  ") + o.label, o.help, kHelpColumn);
    }
    if (*c.notes)
        text += std::string("\n") + c.notes;
    return text + "\n" + exitStatusHelp();
}

std::string toolHelp()
{
    std::string text = std::string("Usage: ") + kProgramName +
                       " COMMAND [ARGUMENTS]\n"
                       "\n"
                       "The KESTREL Network Manager without a display.\n"
                       "\n"
                       "Commands:\n";
    // Name and operands together form the label, so both count against the column: "  upgrade IN
    // OUT" has 16 characters and is followed by 5 blanks.
    for (const CommandSpec& c : table())
        appendEntry(text, std::string("  ") + c.name + " " + c.operands, c.summary,
                    kCommandColumn);
    text += std::string("\nRun '") + kProgramName +
            " COMMAND --help' for the options of a command, and\n'" + kProgramName +
            " --version' for the version.\n";
    return text + "\n" + exitStatusHelp();
}

int usage(std::ostream& err, const std::string& problem, const CommandSpec* c)
{
    // The message goes to the error stream alone, which keeps it out of any output that is being
    // piped or saved.
    err << kProgramName << ": " << problem << "\n";
    if (c) {
        // The options shrink to one placeholder, shown only when the command has some: check gives
        // "check [OPTION]... MAP", upgrade just "upgrade IN OUT". The options in full are left to
        // the help text.
        err << "Usage: " << kProgramName << " " << c->name
            << (c->options.empty() ? "" : " [OPTION]...") << " " << c->operands << "\n"
            << "Try '" << kProgramName << " " << c->name << " --help' for more information.\n";
    } else {
        err << "Usage: " << kProgramName << " COMMAND [ARGUMENTS]\n"
            << "Try '" << kProgramName << " --help' for more information.\n";
    }
    // Handing the status back lets a command print the message and end with the right status in
    // one return statement.
    return kExitUsage;
}

}  // namespace kestrel
