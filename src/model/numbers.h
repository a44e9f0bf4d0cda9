#pragma once
// Number text as the map file and the configuration files write and read it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// A single-precision value in general decimal form with at most seven significant digits and
// no leading zero before the decimal point: 3 -> "3", 12.5 -> "12.5", 0.5 -> ".5", -0.5 -> "-.5".
//
// Values whose plain form would need more than a few leading or trailing zeros (magnitude below
// 0.00001, or 10,000,000 and above once rounded to seven digits) are written in exponent form,
// mantissa trimmed and a signed two-digit exponent: 1.5E+08, 2E-06. Those values do not occur
// on maps drawn by people; the form keeps them short and readable by the map reader and by
// anyone looking at a file. Infinities and NaN are written as "inf", "-inf" and "nan".
std::string singleText(float value);

// singleText preceded by one blank when the value is not negative (the sign takes its place
// otherwise): 3 -> " 3", -2 -> "-2".
std::string signedSingleText(float value);

// An integer preceded by one blank when not negative: 5 -> " 5", -5 -> "-5".
std::string signedIntegerText(long value);

// A decimal number at the start of text (after blanks): optional sign, digits with an optional
// decimal point (".5" and "5." are numbers), optional exponent. Returns the value and the count
// of characters taken, or nothing when no number starts there. "inf", "nan" and hexadecimal
// forms are not numbers here.
struct ParsedNumber {
    double value = 0;
    std::size_t length = 0;  // characters consumed, leading blanks included
};
std::optional<ParsedNumber> parseLeadingNumber(std::string_view text);

// The text as a whole number: blanks around it allowed, nothing else. Used for typed input
// (dialog fields, command-line options) where "12abc" must be refused.
std::optional<double> parseWholeNumber(std::string_view text);

// The value of the leading digits of a text (leading blanks skipped); a text without leading
// digits, or whose digits do not fit, gives 0. DNIC texts are compared by this value.
std::int32_t leadingDigitsValue(std::string_view text);

}  // namespace kestrel
