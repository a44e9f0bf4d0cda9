#pragma once
// How many processors this process may run on: the default number of jobs of a build, a check
// or a walk of the calls. More threads than that only take turns on the same processors.

#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// The processors the calling thread's affinity mask allows, capped by the cgroup's processor
// quota where one is set; at least 1.
int processorsAllowed();

// Pieces of processorsAllowed, apart for testing.
// The processors a cgroup v2 "cpu.max" text grants ("QUOTA PERIOD", or "max PERIOD" for no
// limit), rounded up: "150000 100000" gives 2. Nothing for no limit or a text not understood.
std::optional<int> cpuMaxProcessors(std::string_view text);
// The smallest quota on the way from the process's own cgroups (the lines of /proc/self/cgroup,
// given as `selfCgroup`: the unified "0::/path" one, and a version 1 cpu controller's, whose
// hierarchy is mounted at `root`/cpu) up to the roots mounted at `root`.
std::optional<int> cgroupProcessors(const std::string& root, std::string_view selfCgroup);

}  // namespace kestrel
