#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>

#include <signal.h>
#include <unistd.h>

#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "compile/mapcheck.h"
#include "compile/routes.h"
#include "model/codepage.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "model/numbers.h"

namespace kestrel {

volatile std::sig_atomic_t cliInterrupted = 0;

namespace {

extern "C" void onInterrupt(int) { cliInterrupted = 1; }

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
    "\n"
    "Run 'kestrel-netman-cli COMMAND --help' for the options of a command, and\n"
    "'kestrel-netman-cli --version' for the version.\n"
    "Exit status: 0 success, 1 the work failed, 2 usage error, 130 interrupted.\n";

const char* const kCheckHelp =
    "Usage: kestrel-netman-cli check MAP [--format text|json]\n"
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
    "\n"
    "Exit status: 0 no errors (warnings allowed), 1 at least one error or the map cannot\n"
    "be read, 2 usage error, 130 stopped by Ctrl+C.\n";

const char* const kUpgradeHelp =
    "Usage: kestrel-netman-cli upgrade IN OUT\n"
    "\n"
    "Reads the map file IN (any of the four layouts) and writes it to OUT in the current\n"
    "layout. OUT is replaced only once the new file is complete.\n";

const char* const kBuildHelp =
    "Usage: kestrel-netman-cli build MAP [--out DIR] [--time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                                    [--engine exhaustive|fast] [--jobs N]\n"
    "\n"
    "Writes the .CNF file of every switch of the map. Information text files are looked\n"
    "for in the map's folder.\n"
    "\n"
    "  --out DIR       folder for the .CNF files (default: the map's folder)\n"
    "  --time T        date and time written into the files (default: SOURCE_DATE_EPOCH\n"
    "                  in UTC when set, else the local time)\n"
    "  --engine E      route search: fast (default) or exhaustive; both give the same files\n"
    "  --jobs N        route tables computed at once (default: one per processor); the\n"
    "                  files are the same for every N\n"
    "\n"
    "Messages go to standard error, the final status line to standard output.\n"
    "Exit status: 0 build complete (warnings allowed), 1 build aborted, 2 the map cannot\n"
    "be read or the arguments are wrong, 130 stopped by Ctrl+C.\n";

const char* const kRoutesHelp =
    "Usage: kestrel-netman-cli routes MAP ADDRESS [--engine exhaustive|fast]\n"
    "\n"
    "Prints the route table of the switch with address ADDRESS: for every destination\n"
    "site with a route, its name and positions 1 to maxSecondaryRoutes + 1 with the\n"
    "switch the call is handed to and the route's Q (\"-\": no route in that position).\n";

bool isHelp(const std::string& a) { return a == "--help" || a == "-h"; }

int usage(std::ostream& err, const std::string& problem, const char* help)
{
    err << "kestrel-netman-cli: " << problem << "\n\n" << help;
    return kExitUsage;
}

const char* layoutName(MapLayout l)
{
    switch (l) {
    case MapLayout::V130:
        return "mapversion130";
    case MapLayout::V120:
        return "mapversion120";
    case MapLayout::V110:
        return "mapversion110";
    case MapLayout::Unversioned:
        return "unversioned";
    }
    return "?";
}

std::string folderOf(const std::string& file)
{
    const std::filesystem::path p(file);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// Options of the form --name VALUE or --name=VALUE, and the positional arguments.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::string problem;
};

ParsedArgs parseArgs(const std::vector<std::string>& args, std::size_t from,
                     const std::vector<std::string>& known)
{
    ParsedArgs p;
    for (std::size_t k = from; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a;
            std::optional<std::string> value;
            if (const auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            bool ok = false;
            for (const std::string& n : known)
                ok = ok || n == name;
            if (!ok) {
                p.problem = "unknown option '" + name + "'";
                return p;
            }
            if (!value) {
                if (k + 1 >= args.size()) {
                    p.problem = "option '" + name + "' needs a value";
                    return p;
                }
                value = args[++k];
            }
            if (p.options.count(name)) {
                p.problem = "option '" + name + "' given twice";
                return p;
            }
            p.options[name] = *value;
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

std::optional<RouteEngine> engineFromText(const std::string& t)
{
    if (t == "fast")
        return RouteEngine::Fast;
    if (t == "exhaustive")
        return RouteEngine::Exhaustive;
    return std::nullopt;
}

struct StopOnInterrupt : RouteHost {
    bool stopRequested() override { return cliInterrupted != 0; }
};

std::string findingLine(const CheckFinding& f)
{
    std::string where;
    if (f.site != 0) {
        where = "site " + std::to_string(f.site);
        if (!f.siteName.empty())
            where += " " + f.siteName;
    }
    if (f.slot != 0)
        where += (where.empty() ? "" : ", ") + std::string("slot ") + std::to_string(f.slot);
    if (!f.address.empty())
        where += (where.empty() ? "" : ", ") + std::string("address ") + f.address;
    return std::string(severityName(f.severity)) + ": " + printableText(where) +
           (where.empty() ? "" : ": ") + printableText(f.message) + " [" + f.code + "]";
}

std::string countText(int n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A JSON string of Windows-1252 bytes. The output is plain ASCII: everything beyond it, and
// every control character, is a \u escape, so any reader takes it whatever its encoding.
std::string jsonString(const std::string& bytes)
{
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (b >= 0x20 && b < 0x7f) {
            out += static_cast<char>(b);
            continue;
        }
        const char16_t u = windows1252CodePoint(b);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 0xf];
    }
    return out + "\"";
}

// A build option as a JSON number: the shortest text that reads back as the same single.
std::string jsonNumber(float v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string jsonIndexOrNull(int v) { return v == 0 ? "null" : std::to_string(v); }

void writeCheckJson(std::ostream& out, const std::string& mapPath, const MapReadResult& r,
                    const NetworkModel& m, const CheckReport& report)
{
    out << "{\n"
        << "  \"map\": " << jsonString(mapPath) << ",\n"
        << "  \"layout\": " << jsonString(layoutName(r.layout)) << ",\n"
        << "  \"oldLayout\": " << (r.oldLayout() ? "true" : "false") << ",\n"
        << "  \"sites\": " << m.siteCount << ",\n"
        << "  \"links\": " << m.linkCount << ",\n"
        << "  \"maxQDifference\": " << jsonNumber(m.maxQDifference) << ",\n"
        << "  \"maxAlternateQ\": " << jsonNumber(m.maxAlternateQ) << ",\n"
        << "  \"maxQChangePercent\": " << jsonNumber(m.maxQChangePercent) << ",\n"
        << "  \"maxSecondaryRoutes\": " << m.maxSecondaryRoutes << ",\n"
        << "  \"errors\": " << report.errors() << ",\n"
        << "  \"warnings\": " << report.warnings() << ",\n"
        << "  \"findings\": [";
    const char* sep = "\n";
    for (const CheckFinding& f : report.findings) {
        out << sep << "    {\"severity\": " << jsonString(severityName(f.severity))
            << ", \"code\": " << jsonString(f.code) << ", \"site\": " << jsonIndexOrNull(f.site)
            << ", \"siteName\": " << (f.site == 0 ? "null" : jsonString(f.siteName))
            << ", \"slot\": " << jsonIndexOrNull(f.slot)
            << ", \"address\": " << (f.address.empty() ? "null" : jsonString(f.address))
            << ", \"message\": " << jsonString(f.message) << "}";
        sep = ",\n";
    }
    out << (report.findings.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

int cmdCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ParsedArgs p = parseArgs(args, 1, {"--format"});
    if (!p.problem.empty())
        return usage(err, p.problem, kCheckHelp);
    if (p.positional.size() != 1)
        return usage(err, "check takes one map file", kCheckHelp);
    bool json = false;
    if (auto o = p.options.find("--format"); o != p.options.end()) {
        if (o->second != "text" && o->second != "json")
            return usage(err, "--format takes text or json, not '" + o->second + "'",
                         kCheckHelp);
        json = o->second == "json";
    }
    const std::string& mapPath = p.positional[0];
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(mapPath, *model);
    if (!r.ok) {
        err << r.message << "\n";
        return kExitFailed;
    }

    StopOnInterrupt host;
    const CheckReport report = checkNetwork(*model, folderOf(mapPath), &host);
    if (report.stopped) {
        err << "kestrel-netman-cli: check of " << mapPath << " stopped\n";
        return kExitInterrupted;
    }

    if (json) {
        writeCheckJson(out, mapPath, r, *model, report);
    } else {
        out << "map: " << mapPath << "\n"
            << "layout: " << layoutName(r.layout) << (r.oldLayout() ? " (old layout)" : "")
            << "\n"
            << "sites: " << model->siteCount << "\n"
            << "links: " << model->linkCount << "\n"
            << "maxQDifference: " << singleText(model->maxQDifference) << "\n"
            << "maxAlternateQ: " << singleText(model->maxAlternateQ) << "\n"
            << "maxQChangePercent: " << singleText(model->maxQChangePercent) << "\n"
            << "maxSecondaryRoutes: " << model->maxSecondaryRoutes << "\n";
        for (const CheckFinding& f : report.findings)
            out << findingLine(f) << "\n";
        out << countText(report.errors(), "error") << ", "
            << countText(report.warnings(), "warning") << "\n";
    }
    return report.errors() > 0 ? kExitFailed : kExitOk;
}

int cmdUpgrade(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ParsedArgs p = parseArgs(args, 1, {});
    if (!p.problem.empty())
        return usage(err, p.problem, kUpgradeHelp);
    if (p.positional.size() != 2)
        return usage(err, "upgrade takes an input and an output map file", kUpgradeHelp);
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(p.positional[0], *model);
    if (!r.ok) {
        err << r.message << "\n";
        return kExitFailed;
    }
    const WriteResult w = writeMapFile(p.positional[1], *model);
    if (!w.ok) {
        err << w.message << "\n";
        return kExitFailed;
    }
    out << "wrote " << p.positional[1] << " (" << layoutName(MapLayout::V130) << ", from "
        << layoutName(r.layout) << ")\n";
    return kExitOk;
}

// The console as build host: messages to standard error as they arise, the final status line
// to standard output, progress on a terminal once a build takes a while.
class ConsoleHost : public BuildHost {
public:
    ConsoleHost(std::ostream& out, std::ostream& err, bool terminal)
        : out_(out), err_(err), terminal_(terminal), start_(std::chrono::steady_clock::now())
    {
    }

    void appendMessage(const std::string& line) override
    {
        clearProgress();
        err_ << line << "\n";
        err_.flush();
    }
    void setStatus(const std::string& line) override
    {
        if (line == kBuildComplete || line == kBuildAborted) {
            clearProgress();
            out_ << line << "\n";
            out_.flush();
        }
        current_ = line;
    }
    void progress(int n, int total) override
    {
        if (!terminal_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - lastShown_ < std::chrono::milliseconds(100))
            return;
        lastShown_ = now;
        err_ << "\r\x1b[Kswitch " << n << " of " << total;
        err_.flush();
        shown_ = true;
    }
    bool stopRequested() override { return cliInterrupted != 0; }

private:
    void clearProgress()
    {
        if (shown_) {
            err_ << "\r\x1b[K";
            shown_ = false;
        }
    }

    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    bool shown_ = false;
    std::string current_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_{};
};

int cmdBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ParsedArgs p = parseArgs(args, 1, {"--out", "--time", "--engine", "--jobs"});
    if (!p.problem.empty())
        return usage(err, p.problem, kBuildHelp);
    if (p.positional.size() != 1)
        return usage(err, "build takes one map file", kBuildHelp);

    BuildSettings settings;
    const std::string mapPath = p.positional[0];
    settings.inputFolder = folderOf(mapPath);
    settings.outputFolder = settings.inputFolder;
    if (auto o = p.options.find("--out"); o != p.options.end()) {
        std::error_code ec;
        if (o->second.empty() || !std::filesystem::is_directory(o->second, ec))
            return usage(err, "output folder '" + o->second + "' does not exist", kBuildHelp);
        settings.outputFolder = o->second;
    }
    if (auto o = p.options.find("--engine"); o != p.options.end()) {
        const auto e = engineFromText(o->second);
        if (!e)
            return usage(err, "unknown engine '" + o->second + "'", kBuildHelp);
        settings.engine = *e;
    }
    settings.jobs = 0;
    if (auto o = p.options.find("--jobs"); o != p.options.end()) {
        const auto n = parseWholeNumber(o->second);
        if (!n || *n < 1 || *n > 1024 || *n != static_cast<int>(*n))
            return usage(err, "--jobs takes a whole number from 1 to 1024", kBuildHelp);
        settings.jobs = static_cast<int>(*n);
    }
    if (auto o = p.options.find("--time"); o != p.options.end()) {
        const auto c = parseClockText(o->second);
        if (!c)
            return usage(err, "--time takes \"YYYY-MM-DD HH:MM:SS\", not '" + o->second + "'",
                         kBuildHelp);
        settings.clock = [c = *c] { return c; };
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        const auto c = clockFromEpochText(epoch);
        if (!c)
            return usage(err, std::string("SOURCE_DATE_EPOCH is not a number of seconds: '") +
                                  epoch + "'",
                         kBuildHelp);
        settings.clock = [c = *c] { return c; };
    } else {
        settings.clock = [] { return localClockNow(); };
    }

    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(mapPath, *model);
    if (!r.ok) {
        err << r.message << "\n";
        return kExitUsage;
    }

    ConsoleHost host(out, err, ::isatty(STDERR_FILENO) == 1);
    const BuildSummary s = buildConfigurations(*model, settings, host);
    switch (s.outcome) {
    case BuildOutcome::Complete:
        return kExitOk;
    case BuildOutcome::Aborted:
        return kExitFailed;
    case BuildOutcome::Stopped:
        return kExitInterrupted;
    }
    return kExitFailed;
}

int cmdRoutes(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ParsedArgs p = parseArgs(args, 1, {"--engine"});
    if (!p.problem.empty())
        return usage(err, p.problem, kRoutesHelp);
    if (p.positional.size() != 2)
        return usage(err, "routes takes a map file and a switch address", kRoutesHelp);
    RouteEngine engine = RouteEngine::Fast;
    if (auto o = p.options.find("--engine"); o != p.options.end()) {
        const auto e = engineFromText(o->second);
        if (!e)
            return usage(err, "unknown engine '" + o->second + "'", kRoutesHelp);
        engine = *e;
    }
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(p.positional[0], *model);
    if (!r.ok) {
        err << r.message << "\n";
        return kExitFailed;
    }
    const std::string& address = p.positional[1];
    int site = 0;
    int slot = 0;
    for (int i = 1; i <= model->siteCount && site == 0; ++i) {
        if (!isSwitchBearing(model->sites[i].kind))
            continue;
        for (int j = 1; j <= kSlotsPerSite && site == 0; ++j)
            if (model->sites[i].switches[j].address == address) {
                site = i;
                slot = j;
            }
    }
    if (site == 0) {
        err << "kestrel-netman-cli: no switch with address '" << address << "' in "
            << p.positional[0] << "\n";
        return kExitFailed;
    }

    StopOnInterrupt host;
    const RouteResult routes =
        computeRoutes(*model, site, slot, coveredGhosts(*model, site, slot), engine, &host);
    if (routes.stopped) {
        err << "kestrel-netman-cli: stopped while computing the routes of " << address << "\n";
        return kExitInterrupted;
    }
    const int last = std::clamp<int>(model->maxSecondaryRoutes, 1, kRoutePositions - 1) + 1;
    out << "Routes of " << switchName(*model, site, slot) << " (" << address << "), positions 1 to "
        << last << "\n";
    for (int t = 1; t <= model->siteCount; ++t) {
        const RouteList& list = routes.table.routes[t];
        if (list[1].viaSite == 0)
            continue;
        out << model->sites[t].name << "\n";
        for (int k = 1; k <= last; ++k) {
            out << "  " << k << "  ";
            if (list[k].viaSite == 0)
                out << "-\n";
            else
                out << switchName(*model, list[k].viaSite, list[k].viaSlot) << "  Q"
                    << signedSingleText(list[k].q) << "\n";
        }
    }
    return kExitOk;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

BuildClock clockFromTm(const std::tm& t)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

void installInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // A second Ctrl+C ends the program at once, should the build not come to a stop.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
}

std::optional<BuildClock> parseClockText(const std::string& text)
{
    // Fixed positions: YYYY-MM-DD HH:MM:SS
    if (text.size() != 19)
        return std::nullopt;
    const char* shape = "dddd-dd-dd dd:dd:dd";
    for (std::size_t k = 0; k < 19; ++k) {
        const char c = text[k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k])
            return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    BuildClock c{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month) ||
        c.hour > 23 || c.minute > 59 || c.second > 59)
        return std::nullopt;
    return c;
}

std::optional<BuildClock> clockFromEpochText(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(std::stoll(text));
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 > 9999)
        return std::nullopt;
    return clockFromTm(tm);
}

BuildClock localClockNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return clockFromTm(tm);
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return usage(err, "no command given", kToolHelp);
    const std::string& cmd = args[0];
    if (isHelp(cmd)) {
        out << kToolHelp;
        return kExitOk;
    }
    if (cmd == "--version") {
        out << "kestrel-netman-cli " << KESTREL_VERSION << "\n";
        return kExitOk;
    }
    struct Command {
        const char* name;
        const char* help;
        int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    };
    static const Command commands[] = {
        {"check", kCheckHelp, cmdCheck},
        {"upgrade", kUpgradeHelp, cmdUpgrade},
        {"build", kBuildHelp, cmdBuild},
        {"routes", kRoutesHelp, cmdRoutes},
    };
    for (const Command& c : commands) {
        if (cmd != c.name)
            continue;
        for (std::size_t k = 1; k < args.size(); ++k)
            if (isHelp(args[k])) {
                out << c.help;
                return kExitOk;
            }
        return c.run(args, out, err);
    }
    return usage(err, "unknown command '" + cmd + "'", kToolHelp);
}

}  // namespace kestrel
