#pragma once
// Starting a program that runs on by itself (the text editor of the Edit buttons). No toolkit
// here: the arguments are handed over as the exact bytes given, which a toolkit string would
// not always carry (a file name that is not valid UTF-8).

#include <string>
#include <vector>

namespace kestrel {

struct DetachedStart {
    bool ok = false;
    std::string problem;  // on failure: why the program could not be started
};

// Starts args[0] (a name found on PATH, or a path) with args as its argument list, never
// through a shell, and does not wait for it. The program is not our child: it leaves no zombie
// behind when it ends, and the terminal's Ctrl+C does not reach it.
DetachedStart startDetached(const std::vector<std::string>& args);

}  // namespace kestrel
