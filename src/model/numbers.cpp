/*
 * Turns numbers into the text of the map and configuration files and reads such text back. Writing
 * goes through singleText, which picks plain or exponent form from digits already rounded;
 * signedSingleText only puts the blank in front. Reading goes through parseLeadingNumber, which
 * marks out the number by its own grammar and hands just that piece to decimalValue;
 * parseWholeNumber then checks what is left over. The functions keep no state between calls.
 */
#include "model/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kestrel {

std::string singleText(float value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Negative zero equals 0 too and gives "0"; further down it would become "-0".
    if (value == 0)
        return "0";

    // Seven significant digits, rounded once: "d.dddddde+XX".
    char buf[32];
    // 12.5 gives "1.250000e+01": exponent 1 and, once the point is dropped and the zeros trimmed,
    // digits "125". Position 1 is skipped unread, so a decimal comma from the locale does no harm.
    std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(value));
    std::string s(buf);
    const bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    const std::size_t e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    // The exponent is the one after rounding. Digits "5" with exponent -2 give ".05", "12" with 3
    // gives "1200", and "125" with 1 gives "12.5".
    if (exponent >= -5 && exponent < 7) {
        if (exponent < 0) {
            out = "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
        } else {
            out = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char ex[16];
        std::snprintf(ex, sizeof ex, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ex;
    }
    return negative ? "-" + out : out;
}

std::string signedSingleText(float value)
{
    std::string t = singleText(value);
    return t[0] == '-' ? t : " " + t;
}

std::string signedIntegerText(long value)
{
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

namespace {

// The double nearest to a decimal number as parseLeadingNumber takes it. Not strtod: that reads
// the decimal point of the C library's locale, which the desktop program sets from the
// user's (a German one reads ".7" as no number at all). from_chars rounds the same way.
double decimalValue(std::string_view token)
{
    // The token must not be empty. Its sign comes off first because from_chars does not accept a
    // leading plus.
    const bool negative = token.front() == '-';
    if (token.front() == '+' || negative)
        token.remove_prefix(1);
    double value = 0;
    const auto [end, error] =
        std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond the doubles either way: the place of the first digit that is not zero, counted
        // from the decimal point, tells which way.
        const std::size_t e = std::min(token.find_first_of("eE"), token.size());
        const std::size_t point = std::min(token.find('.'), e);
        const std::size_t first = token.find_first_of("123456789");
        // "1e400" has its first digit at place 1, and 1 + 400 is positive: infinity. "0.001e-400"
        // has it at -2, and -2 - 400 is negative: zero. The clamp keeps a huge exponent from
        // overflowing the sum.
        long place = first < point ? static_cast<long>(point - first)
                                   : -static_cast<long>(first - point - 1);
        if (e < token.size())
            place += std::clamp(std::strtol(std::string(token.substr(e + 1)).c_str(), nullptr, 10),
                                -100000L, 100000L);
        value = place > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<ParsedNumber> parseLeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point share one count, so ".5" and "5." pass while "-" and "."
    // alone are refused.
    if (digits == 0)
        return std::nullopt;
    // An exponent counts only when digits follow it; "5E" is the number 5 followed by text.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        std::size_t expDigits = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            i = j;
    }
    ParsedNumber p;
    p.value = decimalValue(text.substr(start, i - start));
    // Counted from the start of text, not from the sign, so a caller can go on at text[length]: "
    // -3.5E2x" gives -350 and length 8.
    p.length = i;
    return p;
}

std::optional<double> parseWholeNumber(std::string_view text)
{
    auto p = parseLeadingNumber(text);
    if (!p)
        return std::nullopt;
    // Only blanks and tabs may follow: "12 " gives 12, "12abc" nothing. A number too large for a
    // double still passes, as infinity.
    for (std::size_t i = p->length; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t')
            return std::nullopt;
    return p->value;
}

std::int32_t leadingDigitsValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::int64_t v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        any = true;
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text is:
        // 2147483647 is kept, 2147483648 gives 0.
        if (v > 2147483647)
            return 0;
    }
    return any ? static_cast<std::int32_t>(v) : 0;
}

}  // namespace kestrel
