/*
 * Turns the words of a command line into options, flags and positionals, and turns option values
 * into typed settings. Errors come back as values: parseArgs leaves its message in problem and
 * clockFromOptions returns one, while the engine and job readers give nullopt. A caller has to
 * look at problem first, because parsing stops at the first error and keeps what it had gathered.
 */
#include "cli/args.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "compile/buildclock.h"

#include "model/numbers.h"

namespace kestrel {

ParsedArgs parseArgs(const std::vector<std::string>& args, std::size_t from,
                     const std::vector<std::string>& known, const std::vector<std::string>& flags)
{
    ParsedArgs p;
    for (std::size_t k = from; k < args.size(); ++k) {
        const std::string& a = args[k];
        // A bare "--" and words with a single dash, such as "-h", fail this test and become
        // positionals.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a;
            std::optional<std::string> value;
            if (const auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            // A flag written with "=value" skips this branch and is refused as unknown unless its
            // name is also in known. Repeating a flag is harmless, since flags is a set.
            if (!value && std::find(flags.begin(), flags.end(), name) != flags.end()) {
                p.flags.insert(name);
                continue;
            }
            bool ok = false;
            for (const std::string& n : known)
                ok = ok || n == name;
            if (!ok) {
                p.problem = "unknown option '" + name + "'";
                return p;
            }
            if (!value) {
                if (k + 1 >= args.size()) {
                    p.problem = "option '" + name + "' needs a value";
                    return p;
                }
                // The next word is taken whatever it looks like, even if it starts with "--"; the
                // increment keeps the loop from reading it again.
                value = args[++k];
            }
            if (p.options.count(name)) {
                p.problem = "option '" + name + "' given twice";
                return p;
            }
            p.options[name] = *value;
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

bool isHelp(const std::string& a) { return a == "--help" || a == "-h"; }

std::optional<RouteEngine> engineFromText(const std::string& t)
{
    if (t == "fast")
        return RouteEngine::Fast;
    if (t == "exhaustive")
        return RouteEngine::Exhaustive;
    return std::nullopt;
}

std::optional<int> jobsFromText(const std::string& t)
{
    const auto n = parseWholeNumber(t);
    // The range is tested before the casts, so the number is known to fit an int.
    if (!n || *n < 1 || *n > 1024 || *n != static_cast<int>(*n))
        return std::nullopt;
    return static_cast<int>(*n);
}

// Sets clock only on success. A given --time wins, so SOURCE_DATE_EPOCH is then not even read, and
// an empty variable counts as unset.
std::string clockFromOptions(const ParsedArgs& p, std::function<BuildClock()>& clock)
{
    if (auto o = p.options.find("--time"); o != p.options.end()) {
        const auto c = parseClockText(o->second);
        if (!c)
            return "--time takes \"YYYY-MM-DD HH:MM:SS\", not '" + o->second + "'";
        // The value is captured by copy because the clock outlives c; every call then gives the
        // same time.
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
    // "maps/a.map" gives "maps"; a plain "a.map" has no parent path and gives ".".
    const std::filesystem::path p(file);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace kestrel
