#pragma once
// The commands. Each gets its command line read by its row of the command table (operands and
// options); usage problems it finds itself go through usage(), with that row's usage line.

#include <iosfwd>

#include "cli/commandtable.h"
#include "cli/progress.h"

namespace kestrel {

int cmdCheck(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdUpgrade(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdBuild(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdVerify(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdDiff(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdRoutes(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdExport(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdAtlas(const Invocation& call, std::ostream& out, std::ostream& err);
int cmdImport(const Invocation& call, std::ostream& out, std::ostream& err);

}  // namespace kestrel
