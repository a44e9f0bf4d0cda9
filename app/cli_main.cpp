#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    kestrel::installInterruptHandler();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return kestrel::runCli(args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Unwound: every temporary file was removed on the way out.
        std::cout.flush();
        std::cerr << "kestrel-netman-cli: not enough memory\n";
        return 1;
    }
}
