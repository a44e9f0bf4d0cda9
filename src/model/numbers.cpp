#include "model/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrel {

std::string singleText(float value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0)
        return "0";

    // Seven significant digits, rounded once: "d.dddddde+XX".
    char buf[32];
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
    const std::string token(text.substr(start, i - start));
    ParsedNumber p;
    p.value = std::strtod(token.c_str(), nullptr);
    p.length = i;
    return p;
}

std::optional<double> parseWholeNumber(std::string_view text)
{
    auto p = parseLeadingNumber(text);
    if (!p)
        return std::nullopt;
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
        if (v > 2147483647)
            return 0;
    }
    return any ? static_cast<std::int32_t>(v) : 0;
}

}  // namespace kestrel
