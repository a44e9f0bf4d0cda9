/*
 * Works out a default thread count from two limits: the calling thread's affinity mask and the
 * processor quotas of the cgroups it belongs to. The quota side splits the process's cgroup list
 * into lines, climbs from each relevant path to the root, and reads quota files at each level.
 * Both cgroup versions end in the same "QUOTA PERIOD" text, so one parser serves them. An empty
 * optional means "no limit found" throughout, so a missing or unreadable file never lowers the
 * result.
 */
#include "compile/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Consumes the number from the front of `text`, so successive calls walk along it. On failure,
// overflow included, `text` is left as it was. A minus sign is accepted, leading blanks are not.
std::optional<long long> leadingNumber(std::string_view& text)
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return v;
}

int affinityProcessors()
{
    // The mask may be larger than cpu_set_t on machines with very many processors.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        const int n = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok)
            return n;
        // EINVAL is how the kernel reports a mask too small for its processors, so only that error
        // is worth a retry with four times the size.
        if (errno != EINVAL)
            break;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

}  // namespace

std::optional<int> cpuMaxProcessors(std::string_view text)
{
    if (text.substr(0, 3) == "max")
        return std::nullopt;
    const std::optional<long long> quota = leadingNumber(text);
    if (!quota || text.empty() || text.front() != ' ')
        return std::nullopt;
    text.remove_prefix(1);
    const std::optional<long long> period = leadingNumber(text);
    // A version 1 quota of -1, meaning unlimited, parses as a number and is turned away here.
    if (!period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    const long long n = (*quota + *period - 1) / *period;
    // The cap keeps a huge quota within int.
    return static_cast<int>(std::min<long long>(n, 1 << 20));
}

namespace {

// The least of the quotas `quotaAt` finds on the way from `path` up to the hierarchy's root.
template <typename QuotaAt>
std::optional<int> leastOnTheWayUp(std::string path, const QuotaAt& quotaAt)
{
    // A path climbing above the visible root cannot be mapped to a directory under the mount.
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos)
        return std::nullopt;
    std::optional<int> least;
    for (;;) {
        // The root is passed as an empty string because callers append "/cpu.max" and the like.
        // From "/a/b" the calls get "/a/b", "/a" and "".
        if (const auto n = quotaAt(path == "/" ? std::string() : path))
            least = least ? std::min(*least, *n) : *n;
        if (path == "/" || path.empty())
            break;
        path.erase(path.find_last_of('/'));
        if (path.empty())
            path = "/";
    }
    return least;
}

std::optional<int> leastOf(std::optional<int> a, std::optional<int> b)
{
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

// Compares whole names between commas, so "cpuacct" or "cpuset" alone does not match.
bool namesCpuController(std::string_view controllers)
{
    while (!controllers.empty()) {
        const std::size_t end = controllers.find(',');
        if (controllers.substr(0, end) == "cpu")
            return true;
        controllers.remove_prefix(end == std::string_view::npos ? controllers.size() : end + 1);
    }
    return false;
}

}  // namespace

std::optional<int> cgroupProcessors(const std::string& root, std::string_view selfCgroup)
{
    // The unified hierarchy's line is "0::/path", whose quota is "cpu.max"; a version 1 line
    // "N:cpu,cpuacct:/path" names the cpu controller's hierarchy, mounted as "cpu" (often a
    // link to "cpu,cpuacct"), whose quota is two files. Machines that still mount version 1
    // for the cpu controller hold a container's quota there alone.
    std::optional<int> least;
    while (!selfCgroup.empty()) {
        const std::size_t end = selfCgroup.find('\n');
        const std::string_view line = selfCgroup.substr(0, end);
        selfCgroup.remove_prefix(end == std::string_view::npos ? selfCgroup.size() : end + 1);
        const std::size_t colon = line.find(':');
        // Only the first two colons separate fields; later ones belong to the path.
        const std::size_t second =
            colon == std::string_view::npos ? colon : line.find(':', colon + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(colon + 1, second - colon - 1);
        const std::string path(line.substr(second + 1));
        if (line.substr(0, colon) == "0" && controllers.empty()) {
            least = leastOf(least, leastOnTheWayUp(path, [&](const std::string& at) {
                                return cpuMaxProcessors(fileText(root + at + "/cpu.max"));
                            }));
        } else if (namesCpuController(controllers)) {
            const std::string mount = root + "/cpu";
            least = leastOf(least, leastOnTheWayUp(path, [&](const std::string& at) {
                                // The file's newline must go before joining, since the parser
                                // wants a single space right after the quota: "150000\n" and
                                // "100000\n" become "150000 100000\n".
                                std::string quota = fileText(mount + at + "/cpu.cfs_quota_us");
                                while (!quota.empty() && (quota.back() == '\n' || quota.back() == ' '))
                                    quota.pop_back();
                                return cpuMaxProcessors(
                                    quota + " " + fileText(mount + at + "/cpu.cfs_period_us"));
                            }));
        }
    }
    return least;
}

int processorsAllowed()
{
    int n = affinityProcessors();
    if (const auto quota = cgroupProcessors("/sys/fs/cgroup", fileText("/proc/self/cgroup")))
        n = std::min(n, *quota);
    return std::max(n, 1);
}

}  // namespace kestrel
