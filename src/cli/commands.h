#pragma once
// The commands. Each gets its whole command line (the command's name first) and its own
// help text, which it prints after a usage problem.

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel {

using CommandArgs = std::vector<std::string>;

int cmdCheck(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdUpgrade(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdBuild(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdVerify(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdDiff(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdAtlas(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);
int cmdRoutes(const CommandArgs& args, std::ostream& out, std::ostream& err, const char* help);

// Prints the problem and the help text to err; returns the usage error status.
int usage(std::ostream& err, const std::string& problem, const char* help);

}  // namespace kestrel
