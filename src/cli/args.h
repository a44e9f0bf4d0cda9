#pragma once
// The command line's arguments: options of the form --name VALUE or --name=VALUE, and the
// positional arguments, in the same rules for every command.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "compile/infotext.h"
#include "compile/routes.h"

namespace kestrel {

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;  // options given that take no value
    std::string problem;  // empty when the arguments could be read
};

// Reads args from index `from` on; every option must be one of `known` (which take a value)
// or of `flags` (which take none).
ParsedArgs parseArgs(const std::vector<std::string>& args, std::size_t from,
                     const std::vector<std::string>& known,
                     const std::vector<std::string>& flags = {});

bool isHelp(const std::string& a);

std::optional<RouteEngine> engineFromText(const std::string& t);

// --jobs: a whole number from 1 to 1024.
std::optional<int> jobsFromText(const std::string& t);
inline constexpr const char* kJobsProblem = "--jobs takes a whole number from 1 to 1024";

// The build clock: --time when given, else SOURCE_DATE_EPOCH when set, else the local time.
// Returns the usage problem when the value given cannot be used, empty otherwise.
std::string clockFromOptions(const ParsedArgs& p, std::function<BuildClock()>& clock);

// The folder a map's information texts and .CNF files are looked for in.
std::string folderOf(const std::string& file);

}  // namespace kestrel
