/*
 * Turns a fixed-form text, a count of seconds or the system time into a broken-down clock. Both
 * text readers check the characters before converting, so the number parsers meet only short runs
 * of digits and cannot throw.
 */
#include "compile/buildclock.h"

#include <ctime>

namespace kestrel {

namespace {

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

BuildClock clockFromTm(const std::tm& t)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

std::optional<BuildClock> parseClockText(const std::string& text)
{
    // Fixed positions: YYYY-MM-DD HH:MM:SS
    if (text.size() != 19)
        return std::nullopt;
    const char* shape = "dddd-dd-dd dd:dd:dd";
    for (std::size_t k = 0; k < 19; ++k) {
        const char c = text[k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k])
            return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    BuildClock c{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    // The month is tested before daysInMonth() reads its table with month - 1, so the order
    // matters: 2023-02-29 fails as 29 > 28, 2024-02-29 passes.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month) ||
        c.hour > 23 || c.minute > 59 || c.second > 59)
        return std::nullopt;
    return c;
}

std::optional<BuildClock> clockFromEpochText(const std::string& text)
{
    // Twelve digits fit a long long, but 999999999999 seconds still lies far beyond year 9999,
    // hence the year test after the conversion.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(std::stoll(text));
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 > 9999)
        return std::nullopt;
    return clockFromTm(tm);
}

BuildClock localClockNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return clockFromTm(tm);
}

}  // namespace kestrel
