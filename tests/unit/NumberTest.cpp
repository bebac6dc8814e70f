/*
 * Checks read_double, read_float and read_int against the C library's conversions in the C locale.
 * The cases cover how much text each call consumes, how out-of-range values clamp to the type's
 * limits, and that a process locale with a decimal comma leaves parsing unchanged. The locale test
 * changes global state and sets LC_NUMERIC back to "C" before it can skip.
 */
#include "Number.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <gtest/gtest.h>

TEST(Number, ReadsDecimalTextLikeTheCLibraryInTheCLocale)
{
    // Each case pairs a text with the value read and with how many characters read_double consumed
    // from the start, leading blanks included. For example "  -2.25x" stops before the x, after 7
    // characters.
    struct Case {
        const char* text;
        double value;
        int consumed;
    } cases[] = {
        { "1.5", 1.5, 3 },      { "  -2.25x", -2.25, 7 }, { "+3", 3, 2 },
        { "1e2", 100, 3 },      { "1E-1", 0.1, 4 },       { "2.5s", 2.5, 3 },
        { ".5", 0.5, 2 },       { "5.", 5, 2 },           { "1e", 1, 1 },
        { "1e+", 1, 1 },        { "10+5", 10, 2 },        { "abc", 0, 0 },
        { "", 0, 0 },           { "-", 0, 0 },            { ".", 0, 0 },
        { "inf", 0, 0 },        { "nan", 0, 0 },          { "-infinity", 0, 0 },
        { "0x10", 0, 1 },       { "-two", 0, 0 },         { "007", 7, 3 },
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(c.value, read_double(c.text, &end)) << c.text;
        // A failed read leaves end at the start of the text, so consumed is 0. "0x10" stops after
        // its leading 0 and "1e+" after the 1, since an exponent needs digits.
        EXPECT_EQ(c.consumed, end - c.text) << c.text;
    }
}

TEST(Number, ClampsValuesBeyondTheRange)
{
    EXPECT_EQ(DBL_MAX, read_double("1e400"));
    EXPECT_EQ(-DBL_MAX, read_double("-1e400"));
    EXPECT_EQ(0.0, read_double("1e-400"));
    // A zero mantissa stays 0 however large the exponent is.
    EXPECT_EQ(0.0, read_double("0e999999999999"));
    EXPECT_EQ(FLT_MAX, read_float("1e39"));
    EXPECT_EQ(-FLT_MAX, read_float("-1e300"));
    EXPECT_FLOAT_EQ(0.5f, read_float("0.5x"));
    // read_int saturates at INT_MAX and INT_MIN instead of wrapping. INT_MIN itself, one past
    // INT_MAX in magnitude, is still read exactly.
    EXPECT_EQ(INT_MAX, read_int("99999999999"));
    EXPECT_EQ(INT_MIN, read_int("-99999999999"));
    EXPECT_EQ(INT_MIN, read_int("-2147483648"));
}

TEST(Number, ReadsIntegersLikeAtoi)
{
    EXPECT_EQ(12, read_int("12abc"));
    EXPECT_EQ(7, read_int(" 7"));
    EXPECT_EQ(-7, read_int("-7"));
    EXPECT_EQ(0, read_int("abc"));
    EXPECT_EQ(1, read_int("1e2"));
    EXPECT_EQ(0, read_int("+-1"));
}

TEST(Number, DoesNotFollowTheProcessLocale)
{
    // Any installed locale with a decimal comma shows the difference.
    const char* names[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252" };
    bool switched = false;
    for (const char* name : names) {
        // setlocale returns null for a locale that is not installed, so the first name that
        // succeeds is kept.
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    EXPECT_DOUBLE_EQ(1.5, read_double("1.5"));
    EXPECT_FLOAT_EQ(1.5f, read_float("1.5"));
    // The locale is set back before the possible skip, so later tests in the process see the
    // default numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    if (!switched)
        GTEST_SKIP() << "no decimal-comma locale installed";
}
