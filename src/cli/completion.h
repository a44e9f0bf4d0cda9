#pragma once
// Shell completions of kestrel-netman-cli, made from the command table at build time, so that
// every command, option and value word the program knows is offered, and nothing else.

#include <string>

namespace kestrel {

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

}  // namespace kestrel
