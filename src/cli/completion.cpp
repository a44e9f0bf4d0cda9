/*
 * Writes the completion scripts for bash, zsh and fish as strings, each made by walking the rows
 * of the command table. An option's value is first sorted into a kind, and each script then puts
 * that kind into its own shell's terms: a word list, folders, files, or nothing to offer. C++
 * quoting and shell quoting meet in the literals, so a change to one has to be judged by the
 * script it yields. No state is kept between calls.
 */
#include "cli/completion.h"

#include <string_view>

#include "cli/commandtable.h"

namespace kestrel {

namespace {

// Other stands for a value that has to be typed, such as a number or a time. Each of the three
// scripts switches over these kinds, so a new one needs a case in each.
enum class ValueKind { None, Choices, Folder, File, Other };

// What an option's value is, as its label names it ("--out DIR", "--export FILE").
ValueKind valueKind(const OptionSpec& o)
{
    if (o.values == 0)
        return ValueKind::None;
    // Tested before the label, so that export's "--format F" offers its words. There is no null
    // test: an option with a value needs choices that point to a string, if only an empty one.
    if (*o.choices)
        return ValueKind::Choices;
    const std::string_view label = o.label;
    // The blank in front makes DIR a whole word. The label thus decides the completion: build's
    // "--out DIR" offers folders, while import's "--out MAP" matches neither test and becomes
    // Other.
    if (label.ends_with(" DIR"))
        return ValueKind::Folder;
    if (label.ends_with(" FILE"))
        return ValueKind::File;
    return ValueKind::Other;
}

// The first line of an option's or command's help, for the shells that show one.
std::string firstLine(const char* text)
{
    const std::string_view t = text;
    return std::string(t.substr(0, t.find('\n')));
}

// Text inside single quotes of a shell word.
std::string singleQuoted(const std::string& text)
{
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: "switches' files" in diff's summary becomes switches'\''
    // files.
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandWords()
{
    std::string words;
    for (const CommandSpec& c : commandTable())
        words += std::string(words.empty() ? "" : " ") + c.name;
    return words;
}

}  // namespace

std::string bashCompletion()
{
    // The word two back is read only from index 2 on, as its index would be negative before that.
    // COMPREPLY starts empty, so a return that leaves it alone offers nothing.
    std::string s = std::string("# bash completion for ") + kProgramName +
                    ", made from its command table\n"
                    "_kestrel_netman_cli()\n"
                    "{\n"
                    "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
                    "    local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                    "    local before=\n"
                    "    [ \"$COMP_CWORD\" -ge 2 ] && before=${COMP_WORDS[COMP_CWORD-2]}\n"
                    "    COMPREPLY=()\n"
                    "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                    "        COMPREPLY=($(compgen -W '" +
                    commandWords() +
                    " --help --version' -- \"$cur\"))\n"
                    "        return\n"
                    "    fi\n"
                    "    case ${COMP_WORDS[1]} in\n";
    // Each command's arm tests in this order: the second value of a two-word option, the value of
    // the option just before, then option names. An operand matches none of these, leaves the case
    // and gets file names from the function's last lines.
    for (const CommandSpec& c : commandTable()) {
        s += std::string("    ") + c.name + ")\n";
        std::string options = "--help";
        std::string valueCases;
        for (const OptionSpec& o : c.options) {
            options += std::string(" ") + o.name;
            if (o.shortName)
                options += std::string(" -") + o.shortName;
            switch (valueKind(o)) {
            case ValueKind::None:
                break;
            case ValueKind::Choices:
                valueCases += std::string("        ") + o.name +
                              ") COMPREPLY=($(compgen -W '" + o.choices +
                              "' -- \"$cur\")); return ;;\n";
                break;
            case ValueKind::Folder:
                valueCases += std::string("        ") + o.name +
                              ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
                break;
            case ValueKind::File:
                valueCases += std::string("        ") + o.name +
                              ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
                break;
            case ValueKind::Other:
                valueCases += std::string("        ") + o.name + ") return ;;\n";
                break;
            }
            // The second word of a two-word option ("--fail link N") is typed.
            if (o.values == 2)
                s += std::string("        [ \"$before\" = ") + o.name + " ] && return\n";
        }
        if (!valueCases.empty())
            s += "        case $prev in\n" + valueCases + "        esac\n";
        s += "        case $cur in\n"
             "        -*) COMPREPLY=($(compgen -W '" +
             options +
             "' -- \"$cur\")); return ;;\n"
             "        esac\n"
             "        ;;\n";
    }
    s += "    *) return ;;\n"
         "    esac\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F _kestrel_netman_cli " +
         std::string(kProgramName) + "\n";
    return s;
}

std::string zshCompletion()
{
    std::string s = std::string("#compdef ") + kProgramName +
                    "\n"
                    "# zsh completion, made from the command table\n"
                    "_kestrel_netman_cli() {\n"
                    "  local -a commands\n"
                    "  commands=(\n";
    // Brackets, colons and backslashes have a meaning in zsh's completion specs, so they are
    // dropped: "text (default): the summary" becomes "text (default) the summary".
    auto described = [](const char* text) {
        std::string d = firstLine(text);
        std::string out;
        for (const char c : d)
            if (c != '[' && c != ']' && c != ':' && c != '\\')
                out += c;
        return out;
    };
    for (const CommandSpec& c : commandTable())
        s += "    " + singleQuoted(std::string(c.name) + ":" + described(c.summary)) + "\n";
    // Shifting the words makes the command the first word, where _arguments expects the name of
    // what it completes. CURRENT has to go down by one with it, or it would point past the word
    // being completed.
    s += "  )\n"
         "  if (( CURRENT == 2 )); then\n"
         "    _describe 'command' commands\n"
         "    return\n"
         "  fi\n"
         "  local command=$words[2]\n"
         "  shift words\n"
         "  (( CURRENT-- ))\n"
         "  case $command in\n";
    for (const CommandSpec& c : commandTable()) {
        s += std::string("  ") + c.name + ")\n    _arguments";
        for (const OptionSpec& o : c.options) {
            std::string value;
            switch (valueKind(o)) {
            case ValueKind::None:
                break;
            case ValueKind::Choices:
                value = std::string(":value:(") + o.choices + ")";
                break;
            case ValueKind::Folder:
                value = ":folder:_files -/";
                break;
            case ValueKind::File:
                value = ":file:_files";
                break;
            case ValueKind::Other:
                value = ":value: ";
                break;
            }
            // For --fail the value part becomes ":value:(link site):number: ", the listed words
            // first and then a number to type.
            if (o.values == 2)
                value += ":number: ";
            const std::string argument = (o.repeatable ? "*" : "") + std::string(o.name) + "[" +
                                     described(o.help) + "]" + value;
            // The braces must stay outside the quotes: zsh expands {-q,--quiet} into two specs,
            // and the list in parentheses keeps one form from being offered after the other.
            if (o.shortName)
                s += std::string(" \\\n      '(-") + o.shortName + " " + o.name + ")'{-" +
                     o.shortName + "," + o.name + "}" +
                     singleQuoted("[" + described(o.help) + "]" + value);
            else
                s += " \\\n      " + singleQuoted(argument);
        }
        s += " \\\n      '*:file:_files'\n    ;;\n";
    }
    s += "  esac\n"
         "}\n"
         "_kestrel_netman_cli \"$@\"\n";
    return s;
}

std::string fishCompletion()
{
    const std::string head = std::string("complete -c ") + kProgramName;
    std::string s = "# fish completion, made from the command table\n" + head + " -f\n" + head +
                    " -n __fish_use_subcommand -l help -d 'show the help'\n" + head +
                    " -n __fish_use_subcommand -l version -d 'show the version'\n";
    for (const CommandSpec& c : commandTable()) {
        s += head + " -n __fish_use_subcommand -a " + c.name + " -d " +
             singleQuoted(firstLine(c.summary)) + "\n";
        const std::string when = " -n " + singleQuoted(std::string("__fish_seen_subcommand_from ") +
                                                       c.name);
        // Lets file names in again for this command's operands, against the general -f at the top
        // of the script.
        s += head + when + " -F\n";
        for (const OptionSpec& o : c.options) {
            // fish takes the long name without its dashes, so "--format" becomes "format". The cut
            // is by count, so an option's name has to start with two dashes.
            s += head + when + " -l " + std::string(o.name).substr(2);
            if (o.shortName)
                s += std::string(" -s ") + o.shortName;
            switch (valueKind(o)) {
            case ValueKind::None:
                break;
            case ValueKind::Choices:
                s += std::string(" -x -a ") + singleQuoted(o.choices);
                break;
            case ValueKind::Folder:
                s += " -x -a '(__fish_complete_directories)'";
                break;
            case ValueKind::File:
                s += " -r -F";
                break;
            case ValueKind::Other:
                s += " -x";
                break;
            }
            s += " -d " + singleQuoted(firstLine(o.help)) + "\n";
        }
    }
    return s;
}

}  // namespace kestrel
