/*
 * Checks numbers turned into text and text turned back into numbers. singleText and the signed
 * forms are compared with exact strings, and its output is also fed to parseWholeNumber to show
 * that the two agree. parseLeadingNumber takes a number from the front of a text and reports how
 * far it read, while parseWholeNumber refuses a text with anything but blanks after it. A large
 * set of fixed and random texts holds the reader to strtod.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/numbers.h"

using namespace kestrel;

// At most seven significant digits are written and zeros at the end of a fraction are dropped: 2/3
// gives .6666667 and 12.5 stays 12.5.
TEST(SingleText, PlainFormWithoutLeadingZero)
{
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0, "0"},          {3, "3"},           {12.5f, "12.5"},        {0.5f, ".5"},
        {-0.5f, "-.5"},    {-2, "-2"},         {15, "15"},             {0.1f, ".1"},
        {1234567, "1234567"}, {9999999, "9999999"}, {123.4567f, "123.4567"},
        {0.00001f, ".00001"}, {742.5f, "742.5"}, {1.0f / 3, ".3333333"}, {2.0f / 3, ".6666667"},
        {0.0001f, ".0001"},   {100000, "100000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(singleText(c.value), c.text) << "value " << c.value;
}

TEST(SingleText, ExponentFormForValuesOutsideThePlainRange)
{
    // Ten million needs eight digits, one more than the plain form holds; 9999999 is still written
    // plainly.
    EXPECT_EQ(singleText(10000000), "1E+07");
    EXPECT_EQ(singleText(150000000), "1.5E+08");
    EXPECT_EQ(singleText(-123456789), "-1.234568E+08");
    EXPECT_EQ(singleText(0.000002f), "2E-06");
    EXPECT_EQ(singleText(1e-20f), "1E-20");
    // Rounding to seven digits can carry into the next power of ten.
    EXPECT_EQ(singleText(9999999.5f), "1E+07");
}

TEST(SingleText, EveryFormReadsBackToTheSameSevenDigits)
{
    for (float v : {0.5f, 12.5f, 1e-20f, 3.4e38f, -7.25e-6f, 1234567.0f}) {
        auto p = parseWholeNumber(singleText(v));
        ASSERT_TRUE(p) << singleText(v);
        // Rounding to seven digits shifts a value by at most 5e-7 of itself. The tolerance scales
        // with the value because one fixed number could not suit both 1e-20 and 3.4e38.
        EXPECT_NEAR(*p, v, std::fabs(v) * 1e-6) << singleText(v);
    }
}

TEST(SignedText, BlankTakesThePlaceOfTheSign)
{
    EXPECT_EQ(signedSingleText(3), " 3");
    EXPECT_EQ(signedSingleText(-3), "-3");
    EXPECT_EQ(signedSingleText(0.5f), " .5");
    EXPECT_EQ(signedIntegerText(0), " 0");
    EXPECT_EQ(signedIntegerText(-12), "-12");
}

TEST(ParseLeadingNumber, AcceptsTheFormsFilesHoldAndRefusesOthers)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
        // Counts the characters used from the start, leading blanks included and trailing ones
        // not: " 12 " gives 3. An E without digits is left unread, so "3E" gives 1, and "0x10"
        // stops after its 0.
        std::size_t length;
    } cases[] = {
        {" 12 ", true, 12, 3},   {"  .5", true, .5, 4},    {"-.25x", true, -.25, 4},
        {"5.", true, 5, 2},      {"1E+07", true, 1e7, 5},  {"3E", true, 3, 1},
        {"2e-3,", true, 0.002, 4}, {"abc", false, 0, 0},   {"", false, 0, 0},
        {"   ", false, 0, 0},    {"inf", false, 0, 0},     {"nan", false, 0, 0},
        {"-", false, 0, 0},      {".", false, 0, 0},       {"0x10", true, 0, 1},
    };
    for (const auto& c : cases) {
        auto p = parseLeadingNumber(c.text);
        ASSERT_EQ(p.has_value(), c.ok) << '"' << c.text << '"';
        if (p) {
            EXPECT_DOUBLE_EQ(p->value, c.value) << c.text;
            EXPECT_EQ(p->length, c.length) << c.text;
        }
    }
}

// The reader rounds as strtod does in the "C" locale (the tests run in it), bit for bit: every
// value a map held before reads the same. Texts beyond the doubles either way included.
TEST(ParseLeadingNumber, ValuesAreThoseOfTheCLibraryBitForBit)
{
    // These sit on the edges of rounding. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and the two texts near 2.47e-324 lie on either side of half the smallest double, so
    // one becomes zero and the other does not. The 1 with 320 zeros and e-30 is too large until
    // its exponent is applied, which makes it 1e290.
    std::vector<std::string> texts = {
        "0.1", "-0", "+5", ".7", "5.", "5.e3", "12612.2", "3347.544", "1e308", "1.7976931348623157e308",
        "1.7976931348623159e308", "1e400", "-1e400", "1e-400", "-1e-400", "4.9406564584124654e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "0.0000000000000000000001e-310",
        "123456789012345678901234567890", "9007199254740993", "0." + std::string(400, '0') + "1",
        std::string(400, '9'), "1" + std::string(320, '0') + "e-30", ".000001e+99999",
    };
    // The fixed seed repeats the same texts on each run, so a failing one can be reproduced.
    std::mt19937_64 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto digits = [&](int n) {
        std::string d;
        for (int k = 0; k < n; ++k)
            d += static_cast<char>('0' + pick(0, 9));
        return d;
    };
    for (int k = 0; k < 20000; ++k) {
        std::string t = pick(0, 2) == 0 ? "-" : "";
        // Zero digits are allowed here, which yields texts such as ".5" or a lone sign. Every
        // fortieth text may have up to 350 digits, far more than a double can keep.
        t += digits(pick(0, k % 40 == 0 ? 350 : 10));
        if (pick(0, 1))
            t += "." + digits(pick(0, k % 50 == 0 ? 350 : 10));
        if (pick(0, 3) == 0)
            t += std::string(pick(0, 1) ? "e" : "E") + (pick(0, 1) ? "-" : "") + digits(pick(1, 3));
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const auto p = parseLeadingNumber(t);
        if (!p)
            continue;  // no digits: not a number here
        const double want = std::strtod(t.c_str(), nullptr);
        // Comparing bytes tells -0 from 0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&p->value, &want, sizeof want), 0)
            << '"' << t.substr(0, 60) << "\": " << p->value << " against " << want;
    }
}

TEST(ParseWholeNumber, RefusesTrailingText)
{
    // Whole refers to the text, not the value: fractions pass, and so do blanks on both sides.
    EXPECT_EQ(parseWholeNumber(" 1.5 "), 1.5);
    EXPECT_FALSE(parseWholeNumber("1.5a"));
    EXPECT_FALSE(parseWholeNumber(""));
    EXPECT_FALSE(parseWholeNumber("q"));
}

TEST(LeadingDigitsValue, DnicTexts)
{
    EXPECT_EQ(leadingDigitsValue("3100"), 3100);
    EXPECT_EQ(leadingDigitsValue("  3101abc"), 3101);
    EXPECT_EQ(leadingDigitsValue("abc"), 0);
    EXPECT_EQ(leadingDigitsValue(""), 0);
    // A value too large for 32 bits gives 0, the same answer as a text without digits.
    EXPECT_EQ(leadingDigitsValue("99999999999"), 0);
}
