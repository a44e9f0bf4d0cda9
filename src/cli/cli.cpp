#include "cli/cli.h"

#include <ostream>

#include <signal.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "model/fileio.h"
#include "version.h"

namespace kestrel {

volatile std::sig_atomic_t cliInterrupted = 0;

namespace {

// The first Ctrl+C (or SIGTERM, SIGHUP) asks the work to stop; it ends cleanly with exit 130. A
// second one ends the program at once, should the work not come to a stop, after removing the
// temporary files it had open (a .CNF or a map being replaced), so none is left behind.
extern "C" void onInterrupt(int sig)
{
    if (cliInterrupted != 0) {
        removeLiveTemporaryFiles();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    cliInterrupted = 1;
}

const char* const kToolHelp =
    "Usage: kestrel-netman-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "The KESTREL Network Manager without a display.\n"
    "\n"
    "Commands:\n"
    "  check MAP          show a map's layout, counts and build options, and what would\n"
    "                     break its build\n"
    "  upgrade IN OUT     read a map of any layout and write it in the current layout\n"
    "  build MAP ...      write the .CNF file of every switch of a map\n"
    "  routes MAP ADDR    show the route table of the switch with address ADDR\n"
    "  verify MAP         follow every call through the built files: loops, dead ends\n"
    "                     and the calls each single link or site failure cuts off\n"
    "  diff MAP DIR       which switches' files differ from the .CNF files in DIR\n"
    "  atlas MAP MAP ...  check neighbouring maps against each other: the switches their\n"
    "                     interfaces name, links drawn on both sides, addresses\n"
    "\n"
    "Run 'kestrel-netman-cli COMMAND --help' for the options of a command, and\n"
    "'kestrel-netman-cli --version' for the version.\n";

const char* const kCheckHelp =
    "Usage: kestrel-netman-cli check MAP [--format text|json] [--allow-outside-texts]\n"
    "\n"
    "Reads the map file MAP, prints its layout, its site and link counts and its four\n"
    "build options, and checks the network for what would silently break a build:\n"
    "switches of the build sharing an address, links ending at a slot without an\n"
    "address, sites that no route reaches, ghosts that no switch covers, information\n"
    "text files missing from the map's folder, DNICs that are not four digits,\n"
    "switches without callsign, and every warning the build itself would give (taken\n"
    "from a trial build into a scratch folder; nothing is written next to the map).\n"
    "\n"
    "  --format F      text (default): the summary, one line per finding\n"
    "                  (\"error: \" or \"warning: \", the site, slot and address, the\n"
    "                  message and the finding's code in brackets), then the count of\n"
    "                  errors and warnings; json: the same as one JSON object\n"
    "  --allow-outside-texts\n"
    "                  check as a build with the same option would\n"
    "\n"
    "Findings that are errors make the check fail; warnings alone do not.\n";

const char* const kUpgradeHelp =
    "Usage: kestrel-netman-cli upgrade IN OUT\n"
    "\n"
    "Reads the map file IN (any of the four layouts) and writes it to OUT in the current\n"
    "layout. OUT is replaced only once the new file is complete.\n";

const char* const kBuildHelp =
    "Usage: kestrel-netman-cli build MAP [--out DIR] [--time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                                    [--engine exhaustive|fast] [--jobs N] [--progress]\n"
    "                                    [--no-wait] [--allow-outside-texts]\n"
    "\n"
    "Writes the .CNF file of every switch of the map. Information text files are looked\n"
    "for in the map's folder; a name that leads out of it (an absolute name, \"..\", a\n"
    "symbolic link) stops the build, so that a map from elsewhere cannot copy local\n"
    "files into the switches.\n"
    "\n"
    "  --out DIR       folder for the .CNF files (default: the map's folder)\n"
    "  --time T        date and time written into the files (default: SOURCE_DATE_EPOCH\n"
    "                  in UTC when set, else the local time)\n"
    "  --engine E      route search: fast (default) or exhaustive; both give the same files\n"
    "  --jobs N        files written at once (default: one per processor the program\n"
    "                  may run on, as its affinity mask and its cgroup's processor\n"
    "                  quota allow); the files and messages are the same for every N,\n"
    "                  and the progress line says how many jobs run\n"
    "  --progress      show progress on standard error even when it is not a terminal\n"
    "                  (a line a second once the build has taken a second; on a\n"
    "                  terminal it is always shown)\n"
    "  --no-wait       refuse at once when another build is writing into the output\n"
    "                  folder (default: wait for it to finish, and say so)\n"
    "  --allow-outside-texts\n"
    "                  follow information text names out of the map's folder (for\n"
    "                  texts shared between maps; only for maps you trust)\n"
    "\n"
    "A map that is one of its own outputs (ADDRESS.CNF in the output folder) is refused\n"
    "before anything is written.\n"
    "Messages go to standard error, the final status line to standard output.\n";

const char* const kRoutesHelp =
    "Usage: kestrel-netman-cli routes MAP ADDRESS [--engine exhaustive|fast]\n"
    "\n"
    "Prints the route table of the switch with address ADDRESS: for every destination\n"
    "site with a route, its name and positions 1 to maxSecondaryRoutes + 1 with the\n"
    "switch the call is handed to and the route's Q (\"-\": no route in that position),\n"
    "then where a call for that site actually ends (delivered, loop, dead end or\n"
    "unbuilt) and by which path, through the lists of the built files.\n";

const char* const kVerifyHelp =
    "Usage: kestrel-netman-cli verify MAP [--no-failures] [--fail link N | --fail site N ...]\n"
    "                                     [--format text|json] [--jobs N]\n"
    "\n"
    "Follows every call through the route lists the built .CNF files would hold: for\n"
    "every built switch and every destination site it has a list for, the call goes to\n"
    "the first switch of the list it can reach, and so on, until it is delivered, comes\n"
    "back to a switch it has visited (a loop), reaches a built switch with no usable\n"
    "route (a dead end) or a switch that gets no file from this map (unbuilt). Loops,\n"
    "dead ends and unbuilt hand-offs are listed with their paths. Then, for every single\n"
    "link and every single site, the calls its failure cuts off (delivered without the\n"
    "failure, a loop or dead end with it), most first.\n"
    "\n"
    "  --no-failures   leave out the failure analysis\n"
    "  --fail K N      walk with link or site number N (the map's own numbers, from 1)\n"
    "                  failed instead, and list the calls that loses; may be repeated\n"
    "  --format F      text (default) or json: one object with pairs, delivered, loops,\n"
    "                  deadEnds, unbuilt and failures\n"
    "  --jobs N        route tables and walks computed at once (default: one per\n"
    "                  processor the program may run on, as for build)\n"
    "\n"
    "A loop or a dead end makes the command fail; unbuilt hand-offs alone do not.\n";

const char* const kDiffHelp =
    "Usage: kestrel-netman-cli diff MAP DIR [--verbose] [--time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                                       [--allow-outside-texts]\n"
    "\n"
    "Builds the map (in memory, on every processor the program may run on; nothing is\n"
    "written anywhere) and compares each switch's file with DIR/ADDRESS.CNF, ignoring\n"
    "the line with the time the file was generated. Each switch is unchanged,\n"
    "changed (with the sections that differ: header, coverage, text, nodes,\n"
    "routes), new (no file in DIR), or no longer built (a .CNF file in DIR that the\n"
    "map does not build).\n"
    "This tells which switches need their new file.\n"
    "\n"
    "  --verbose       a unified diff of every changed file\n"
    "  --time T        the time for $t and $u in information texts, as for build\n"
    "  --allow-outside-texts\n"
    "                  build as build with the same option does\n"
    "\n"
    "The command fails (status 1) when any file differs, and gives status 2 when the\n"
    "map cannot be read or built or a file cannot be compared.\n";

const char* const kAtlasHelp =
    "Usage: kestrel-netman-cli atlas MAP MAP... [--format text|json]\n"
    "\n"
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
    "DNICs are compared by their leading digits, as the build compares them.\n"
    "\n"
    "  --format F      text (default): one line per finding naming both maps, the\n"
    "                  interface slots, switches and links on both sides, then the\n"
    "                  slots not checked and a summary line (maps, interfaces, interface\n"
    "                  slots checked, not checked, findings); json: the same as one\n"
    "                  JSON object (\"format\": \"kestrel-atlas/1\")\n"
    "\n"
    "Each map is read as every command reads it; a map given twice (by another path or\n"
    "through a link) is refused. Findings that are errors make the command fail.\n";

void printHelp(std::ostream& out, const char* help) { out << help << "\n" << exitStatusHelp(); }

}  // namespace

std::string exitStatusHelp()
{
    std::string text = "Exit status (the same in every command):\n";
    for (const ExitStatusRow& row : kExitStatusTable) {
        const std::string number = std::to_string(row.status);
        text += "  " + number + std::string(5 - number.size(), ' ');
        for (const char* c = row.meaning; *c; ++c)
            text += *c == '\n' ? std::string("\n       ") : std::string(1, *c);
        text += "\n";
    }
    return text;
}

int usage(std::ostream& err, const std::string& problem, const char* help)
{
    err << "kestrel-netman-cli: " << problem << "\n\n";
    printHelp(err, help);
    return kExitUsage;
}

void installInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return usage(err, "no command given", kToolHelp);
    const std::string& cmd = args[0];
    if (isHelp(cmd)) {
        printHelp(out, kToolHelp);
        return kExitOk;
    }
    if (cmd == "--version") {
        out << "kestrel-netman-cli " << kVersion << "\n";
        return kExitOk;
    }
    struct Command {
        const char* name;
        const char* help;
        int (*run)(const CommandArgs&, std::ostream&, std::ostream&, const char*);
    };
    static const Command commands[] = {
        {"check", kCheckHelp, cmdCheck},
        {"upgrade", kUpgradeHelp, cmdUpgrade},
        {"build", kBuildHelp, cmdBuild},
        {"routes", kRoutesHelp, cmdRoutes},
        {"verify", kVerifyHelp, cmdVerify},
        {"diff", kDiffHelp, cmdDiff},
        {"atlas", kAtlasHelp, cmdAtlas},
    };
    for (const Command& c : commands) {
        if (cmd != c.name)
            continue;
        for (std::size_t k = 1; k < args.size(); ++k)
            if (isHelp(args[k])) {
                printHelp(out, c.help);
                return kExitOk;
            }
        return c.run(args, out, err, c.help);
    }
    return usage(err, "unknown command '" + cmd + "'", kToolHelp);
}

}  // namespace kestrel
