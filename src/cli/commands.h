#pragma once
// The commands. Each gets its command line read by its row of the command table (operands and
// options); usage problems it finds itself go through usage(), with that row's usage line.

#include <iosfwd>

#include "cli/commandtable.h"

namespace kestrel {

int cmdCheck(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdUpgrade(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdBuild(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdVerify(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdDiff(const Invocation& call, std::ostream& out, std::ostream& err);
// How a long command shows progress on standard error.
enum class ProgressKind {
    Off,       // not at all
    Lines,     // a line a second
    Terminal,  // one line kept up to date with escape sequences
};
// Escape sequences only on a terminal whose TERM is set and not "dumb"; a dumb terminal gets
// lines, as a pipe does with --progress (`asked`).
ProgressKind progressKind(bool stderrIsTerminal, const char* term, bool asked);

int cmdRoutes(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdExport(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdAtlas(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdImport(const Invocation& call, std::ostream& out, std::ostream& err);

}  // namespace kestrel
