// The shell completions made from the command table, run in bash as the shell runs them: every
// command and every option of the table is offered, and the words an option's value may be.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commandtable.h"

namespace kestrel {
namespace {

const std::string kDir = KESTREL_COMPLETIONS_DIR;

std::string shellOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// What bash offers for the words typed, the last being the one completed.
std::set<std::string> offered(const std::vector<std::string>& words)
{
    std::string script = "cd / && . '" + kDir + "/kestrel-netman-cli' && COMP_WORDS=(";
    for (const std::string& w : words)
        script += " '" + w + "'";
    script += " ); COMP_CWORD=" + std::to_string(words.size() - 1) +
              "; _kestrel_netman_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::istringstream lines(shellOutput("bash -c \"$(cat <<'EOS'\n" + script + "\nEOS\n)\""));
    std::set<std::string> words_;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            words_.insert(line);
    return words_;
}

TEST(CliCompletion, BashOffersTheTablesCommandsOptionsAndValues)
{
    std::set<std::string> commands = {"--help", "--version"};
    for (const CommandSpec& c : commandTable()) {
        commands.insert(c.name);
        std::set<std::string> options = {"--help"};
        for (const OptionSpec& o : c.options) {
            options.insert(o.name);
            if (o.shortName)
                options.insert(std::string("-") + o.shortName);
            if (*o.choices) {
                std::set<std::string> choices;
                std::istringstream words(o.choices);
                for (std::string w; words >> w;)
                    choices.insert(w);
                EXPECT_EQ(offered({kProgramName, c.name, o.name, ""}), choices)
                    << c.name << " " << o.name;
            }
        }
        EXPECT_EQ(offered({kProgramName, c.name, "-"}), options) << c.name;
    }
    EXPECT_EQ(offered({kProgramName, ""}), commands);
    EXPECT_EQ(offered({kProgramName, "ch"}), std::set<std::string>{"check"});
    EXPECT_EQ(offered({kProgramName, "build", "--q"}), std::set<std::string>{"--quiet"});
    EXPECT_EQ(offered({kProgramName, "verify", "m.map", "--fail", "link", ""}),
              std::set<std::string>{});  // the link's number is typed
    EXPECT_EQ(offered({kProgramName, "build", "--jobs", ""}), std::set<std::string>{});
    EXPECT_NE(offered({kProgramName, "build", "--out", "t"}).count("tmp"), 0u);  // folders
}

// The zsh and fish files at least parse, where those shells are installed.
TEST(CliCompletion, ZshAndFishFilesParse)
{
    int checked = 0;
    for (const auto& [shell, file] :
         {std::pair{"zsh", "_kestrel-netman-cli"}, std::pair{"fish", "kestrel-netman-cli.fish"}}) {
        if (shellOutput(std::string("command -v ") + shell).empty())
            continue;
        ++checked;
        const std::string problems =
            shellOutput(std::string(shell) + " -n '" + kDir + "/" + file + "' 2>&1");
        EXPECT_EQ(problems, "") << shell;
    }
    if (checked == 0)
        GTEST_SKIP() << "neither zsh nor fish is installed";
}

}  // namespace
}  // namespace kestrel
