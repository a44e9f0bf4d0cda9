#pragma once
// The commands of kestrel-netman-cli and their options, in one table. The parser reads the
// command line by it, and every help text is made from it; the manual page, the README and the
// shell completions are held to it by tests. A new command or option is one row here.

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"

namespace kestrel {

struct CommandSpec;

// A command line read by its command's options.
struct Invocation {
    const CommandSpec& command;
    ParsedArgs args;
};

struct CommandSpec {
    const char* name;         // "check"
    const char* operands;     // as the usage line shows them: "MAP", "IN OUT"
    const char* summary;      // the tool help's line, wrapped to its column
    const char* description;  // the command help's text before the options
    std::vector<OptionSpec> options;
    const char* notes;        // the command help's text after the options ("" : none)
    int (*run)(const Invocation& call, std::ostream& out, std::ostream& err);
};

// Every command, in the order the tool's help lists them.
std::span<const CommandSpec> commandTable();
const CommandSpec* findCommand(const std::string& name);

// "kestrel-netman-cli"
inline constexpr const char* kProgramName = "kestrel-netman-cli";

// The help of the tool (the list of commands) and of one command, each ending with the exit
// status table.
std::string toolHelp();
std::string commandHelp(const CommandSpec& c);
// The full usage line(s) of a command, wrapped: "Usage: kestrel-netman-cli check MAP [...]".
std::string usageLines(const CommandSpec& c);

// The exit status table as the help texts end with it.
std::string exitStatusHelp();

// A usage error: the problem, one usage line and where to find the help, on err. Returns the
// usage error status. With no command, the tool's.
int usage(std::ostream& err, const std::string& problem, const CommandSpec* c);
inline int usage(std::ostream& err, const std::string& problem, const Invocation& call)
{
    return usage(err, problem, &call.command);
}

}  // namespace kestrel
