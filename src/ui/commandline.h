#pragma once
// The desktop program's command line. Besides a map to open it offers
// kestrel-netman --export FILE MAP [--scale N]: the map's picture written without a window, for
// scripts, web pages and machines without a display. The command line is read before the
// toolkit starts, so the program can choose the offscreen platform for itself.

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel {

// The --help text.
extern const char* const kDesktopHelp;

struct ExportCommand {
    bool wanted = false;  // --export was given
    std::string picture;
    std::string map;
    int scale = 1;
    std::string problem;  // a usage error; empty when the command line could be read
};

// In a terminate handler: whether the exception it was called for is a std::bad_alloc, a
// shortage that nothing caught, on any thread.
bool terminatingForAShortage();

// Reads the arguments after the program's name.
ExportCommand parseExportCommand(const std::vector<std::string>& args);

// Reads the map and writes its whole picture; the exit status of the command-line tool: 0
// written, 1 the picture could not be written, 2 a usage error or a map that cannot be read,
// 4 not enough memory. The picture is made in a process of its own, forked here, which starts
// the toolkit (`program` is the name it is given): call this before anything starts the
// toolkit or a thread. Only this process writes the file, once the picture is complete; a
// painter that runs out of memory, or ends by a signal, leaves everything as it was.
int runExportCommand(const ExportCommand& command, char* program, std::ostream& out,
                     std::ostream& err);

}  // namespace kestrel
