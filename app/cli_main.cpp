#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    kestrel::installInterruptHandler();
    std::vector<std::string> args(argv + 1, argv + argc);
    return kestrel::runCli(args, std::cout, std::cerr);
}
