#pragma once
// Where a build's date and time come from: a fixed text, SOURCE_DATE_EPOCH, or the local time.
// One unit for both programs, so the window and the command line stamp files the same way.

#include <optional>
#include <string>

#include "compile/infotext.h"

namespace kestrel {

// "YYYY-MM-DD HH:MM:SS", exactly; nothing for any other text or an impossible date.
std::optional<BuildClock> parseClockText(const std::string& text);
// Seconds since 1970-01-01 00:00:00 UTC as a clock in UTC (SOURCE_DATE_EPOCH); digits only.
std::optional<BuildClock> clockFromEpochText(const std::string& text);
// The system's local time now.
BuildClock localClockNow();

}  // namespace kestrel
