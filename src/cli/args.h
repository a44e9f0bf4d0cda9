#pragma once
// The command line's arguments, read by the conventions of the platform's getopt_long for every
// command alike: options and operands may come in any order; "--" ends the options (everything
// after it is an operand, "--help" and "-x" included); a long option takes its value as
// "--name=value" or as the next argument; "-h" and "--help" ask for the help. Long names are
// matched whole, never by a prefix, so that adding an option never breaks a script.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compile/infotext.h"
#include "compile/routes.h"

namespace kestrel {

// One option of a command, as the parser reads it and the help texts, manual page and
// completions show it.
struct OptionSpec {
    const char* name;        // "--format"
    char shortName = 0;      // 'q' for -q; 0 when there is none
    int values = 0;          // words it takes: 0 (a flag), 1, or 2 ("--fail link N")
    bool repeatable = false; // may be given more than once
    const char* usage = "";  // as the usage line shows it: "--format text|json"
    const char* label = "";  // as the option list shows it: "--format F"
    const char* help = "";   // the option list's text, wrapped to its column
    const char* choices = "";  // the words a value may be, blank-separated ("" : any)
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // single-valued options by long name
    std::set<std::string> flags;                 // options given that take no value
    // Options of two words, and repeatable ones, in the order given.
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    bool help = false;    // -h or --help before any "--"
    std::string problem;  // empty when the arguments could be read
};

// Reads args from index `from` on against the command's options.
ParsedArgs parseArgs(const std::vector<std::string>& args, std::size_t from,
                     std::span<const OptionSpec> options);

// A plain decimal integer: digits only (no sign, blank, point or exponent), within [min, max].
std::optional<long long> plainInteger(std::string_view text, long long min, long long max);

std::optional<RouteEngine> engineFromText(const std::string& t);

// --jobs: a whole number from 1 to 1024.
std::optional<int> jobsFromText(const std::string& t);
inline constexpr const char* kJobsProblem = "--jobs takes a whole number from 1 to 1024";
// The --jobs option given: 0 (one per processor) when it is not, nothing when its value is no
// number from 1 to 1024.
std::optional<int> jobsOption(const ParsedArgs& p);

// The build clock: --time when given, else SOURCE_DATE_EPOCH when set, else the local time.
// Returns the usage problem when the value given cannot be used, empty otherwise.
std::string clockFromOptions(const ParsedArgs& p, std::function<BuildClock()>& clock);

// The folder a map's information texts and .CNF files are looked for in.
std::string folderOf(const std::string& file);

}  // namespace kestrel
