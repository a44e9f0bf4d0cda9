// Writes one shell's completion file from the command table: kestrel_completions SHELL FILE.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/completion.h"

// Turns a shell name into that shell's completion text and writes it, in binary mode, to the named
// file. Status 2 means a wrong argument count or no text for the shell, 1 a failed write.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrel_completions bash|zsh|fish FILE\n");
        return 2;
    }
    const std::string shell = argv[1];
    const std::string text = shell == "bash"  ? kestrel::bashCompletion()
                             : shell == "zsh" ? kestrel::zshCompletion()
                             : shell == "fish" ? kestrel::fishCompletion()
                                               : std::string();
    if (text.empty()) {
        std::fprintf(stderr, "kestrel_completions: unknown shell '%s'\n", argv[1]);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    // Tested after close, so a failure to flush the last buffered bytes counts too.
    if (!out) {
        std::fprintf(stderr, "kestrel_completions: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
