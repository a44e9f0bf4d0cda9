/*
 * Turns a command line into a ParsedArgs and reads typed values back out of it. parseArgs walks
 * the words once and hands each option it finds in the command's table to takeOption, which files
 * it by shape: no value into flags, a single unrepeatable value into options, everything else into
 * lists. The first problem ends the walk and stays in p.problem, so the other fields may then be
 * incomplete. The engine, jobs and clock functions interpret stored text and print nothing: bad
 * input comes back as an empty optional or as a message for the caller to show.
 */
#include "cli/args.h"

#include <cstdlib>
#include <filesystem>

#include "compile/buildclock.h"

namespace kestrel {

namespace {

const OptionSpec* findLong(std::span<const OptionSpec> options, std::string_view name)
{
    for (const OptionSpec& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

const OptionSpec* findShort(std::span<const OptionSpec> options, char c)
{
    // A shortName of 0 means the option has no short form, so it must not match even a zero
    // character.
    for (const OptionSpec& o : options)
        if (o.shortName != 0 && o.shortName == c)
            return &o;
    return nullptr;
}

// Takes the option's values (the one after '=' first, then the next arguments) into p.
void takeOption(ParsedArgs& p, const OptionSpec& o, std::optional<std::string> attached,
                const std::vector<std::string>& args, std::size_t& k)
{
    const std::string name = o.name;
    if (o.values == 0) {
        if (attached) {
            p.problem = "option '" + name + "' takes no value";
            return;
        }
        // flags is a set, so a repeatable flag given several times leaves one entry and its count
        // is not kept.
        if (p.flags.count(name) && !o.repeatable) {
            p.problem = "option '" + name + "' given twice";
            return;
        }
        p.flags.insert(name);
        return;
    }
    std::vector<std::string> values;
    if (attached)
        values.push_back(*attached);
    // The following words are taken whatever they look like: "--jobs --quiet" makes "--quiet" the
    // value. With "--fail=link N" the word link is already in values, so only N is read here.
    while (static_cast<int>(values.size()) < o.values) {
        if (k + 1 >= args.size()) {
            p.problem = o.values == 1 ? "option '" + name + "' needs a value"
                                      : "option '" + name + "' needs " +
                                            std::to_string(o.values) + " values (" + o.usage +
                                            ")";
            return;
        }
        // k is parseArgs' own loop index; moving it on keeps the value from being read again as an
        // operand.
        values.push_back(args[++k]);
    }
    if (o.values == 1 && !o.repeatable) {
        if (p.options.count(name)) {
            p.problem = "option '" + name + "' given twice";
            return;
        }
        p.options[name] = values[0];
        return;
    }
    // lists is a vector that keeps the order given, so a duplicate has to be searched for.
    if (!o.repeatable)
        for (const auto& given : p.lists)
            if (given.first == name) {
                p.problem = "option '" + name + "' given twice";
                return;
            }
    p.lists.emplace_back(name, std::move(values));
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args, std::size_t from,
                     std::span<const OptionSpec> options)
{
    ParsedArgs p;
    bool operandsOnly = false;
    for (std::size_t k = from; k < args.size() && p.problem.empty(); ++k) {
        const std::string& a = args[k];
        // The size test also makes an empty argument an operand, and it guarantees that a[1]
        // exists in the branches below.
        if (operandsOnly || a.size() < 2 || a[0] != '-') {
            p.positional.push_back(a);  // "-" alone is an operand, as for getopt
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a[1] == '-') {
            // Only the first '=' splits: "--out=a=b" gives the value "a=b". "--out=" attaches an
            // empty value, which differs from none: the next argument is then left alone.
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(0, eq);
            std::optional<std::string> attached;
            if (eq != std::string::npos)
                attached = a.substr(eq + 1);
            if (name == "--help" && !attached) {
                p.help = true;
            } else if (const OptionSpec* o = findLong(options, name)) {
                takeOption(p, *o, attached, args, k);
            } else {
                p.problem = "unknown option '" + name + "'";
            }
        } else {
            // Short options may be grouped ("-qh"); none of them takes a value.
            for (std::size_t c = 1; c < a.size() && p.problem.empty(); ++c) {
                if (a[c] == 'h') {
                    p.help = true;
                } else if (const OptionSpec* o = findShort(options, a[c])) {
                    takeOption(p, *o, std::nullopt, args, k);
                } else {
                    p.problem = "unknown option '-" + a.substr(c, 1) + "'";
                }
            }
        }
    }
    return p;
}

std::optional<long long> plainInteger(std::string_view text, long long min, long long max)
{
    // Eighteen digits reach at most 999999999999999999, which fits a long long, so the loop below
    // cannot overflow. Leading zeros count towards the 18.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<RouteEngine> engineFromText(const std::string& t)
{
    if (t == "fast")
        return RouteEngine::Fast;
    if (t == "exhaustive")
        return RouteEngine::Exhaustive;
    return std::nullopt;
}

std::optional<int> jobsOption(const ParsedArgs& p)
{
    // Finding --jobs here relies on its being declared with one value and not repeatable;
    // otherwise takeOption files it elsewhere.
    const auto o = p.options.find("--jobs");
    return o == p.options.end() ? std::optional<int>(0) : jobsFromText(o->second);
}

std::optional<int> jobsFromText(const std::string& t)
{
    const auto n = plainInteger(t, 1, 1024);
    if (!n)
        return std::nullopt;
    return static_cast<int>(*n);
}

std::string clockFromOptions(const ParsedArgs& p, std::function<BuildClock()>& clock)
{
    if (auto o = p.options.find("--time"); o != p.options.end()) {
        const auto c = parseClockText(o->second);
        if (!c)
            return "--time takes \"YYYY-MM-DD HH:MM:SS\", not '" + o->second + "'";
        // The lambda holds its own copy of the parsed time, so every call returns the same moment,
        // even after this function has returned. On a problem, clock is left as it was.
        clock = [c = *c] { return c; };
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        const auto c = clockFromEpochText(epoch);
        if (!c)
            return std::string("SOURCE_DATE_EPOCH is not a number of seconds: '") + epoch + "'";
        clock = [c = *c] { return c; };
    } else {
        clock = [] { return localClockNow(); };
    }
    return {};
}

std::string folderOf(const std::string& file)
{
    const std::filesystem::path p(file);
    // "maps/a.map" gives "maps"; a bare "a.map" has no parent path and gives ".", so the result is
    // never an empty folder name for it.
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace kestrel
