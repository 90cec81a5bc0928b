/*
 * Checks the conversions between numbers and text, and the rounding to 16-bit integers, against
 * tables of exact results. Text goes in through numeric_value, is multiplied in extended precision
 * where a double would round too early, and comes out through round_to_integer; number_text and
 * number_field write numbers back as text. The two directions round differently: round_to_integer
 * takes halves to the even neighbour, number_field takes them away from zero. A value out of range
 * ends the program with "Overflow", which the tests catch through expect_program_exit.
 */
#include "frame/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/extended.h"
#include "support/test_support.h"

namespace brasko {
namespace {

TEST(NumberText, SinglePrecision) {
    struct Case {
        float value;
        const char* text;
    };
    // A blank stands where a minus would, no zero is written before the point, and at most seven
    // digits are kept: 12345678 has eight, so it becomes 1.234568E+07. The exponent form starts
    // where seven places no longer hold the number, as between 1e-7 and 1e-8.
    const std::vector<Case> cases = {
        {1440, " 1440"},
        {-433, "-433"},
        {0.5f, " .5"},
        {1e-7f, " .0000001"},  // 9.99999997e-8: the carry runs through every digit
        {1e-8f, " 1E-08"},
        {1e7f, " 1E+07"},
        {12345678, " 1.234568E+07"},
        {0, " 0"},
        {-0.0f, " 0"},
        {9999999, " 9999999"},
        {19999998, " 2E+07"},  // 1999999|8 rounds up
        {0.1f, " .1"},         // 0.100000001490116...
        {123.456f, " 123.456"},
        {-1.5e-5f, "-.000015"},
        {3.4028235e38f, " 3.402823E+38"},
        {1e-45f, " 1.401298E-45"},  // the smallest subnormal single
        {475.2f, " 475.2"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// Whole numbers take a short path; it must write what the digit rule writes.
TEST(NumberText, WholeNumbersAreTheirDigits) {
    // Steps by one up to 20000 and by 997 from there. The values stay below 2^24, so a float holds
    // them exactly and the cast changes nothing.
    for (std::int32_t value = -20000; value <= 9999999; value += value < 20000 ? 1 : 997) {
        const char* sign = value < 0 ? "-" : " ";
        ASSERT_EQ(number_text(static_cast<float>(value)), sign + std::to_string(std::abs(value)));
    }
}

TEST(NumericValue, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks, tabs and line ends are skipped even inside a number, so "1 2" is 12. Reading stops
    // at the first character that does not fit: "&19" is octal 1 because 9 is no octal digit, and
    // "1e+" is 1 because its exponent has no digits. Text without a number gives 0.
    const std::vector<Case> cases = {
        {" 6", 6},
        {"0.8", 0.8},
        {"-1", -1},
        {".5", 0.5},
        {"3.5cm", 3.5},
        {"1e3", 1000},
        {"99999", 99999},
        {"1 2", 12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {".", 0},
        {"+7", 7},
        {"\t1\r\n2 . 5", 12.5},
        {"- 1 . 5 e 1", -15},
        {"2.5E-1", 0.25},
        {"1d3", 1000},
        {"1D+2x", 100},
        {"1e", 1},
        {"1e+", 1},
        {"5.5.5", 5.5},
        {"5.", 5},
        {"1-2", 1},
        {"+-1", 0},
        {"0.35", 0.35},
        {"-0.25", -0.25},
        {"&H1F", 31},
        {"&h1f", 31},
        {"&O17", 15},
        {"&o17", 15},
        {"&17", 15},
        {"&H", 0},
        {"&19", 1},
        {"& H 1 F", 31},
        {"1e-400", 0},
        {"0e999999", 0},
        {"000000000000000000000000001", 1},
        {"0.1e-320", 1e-321},  // below the normal range, still not zero
        {"1797693134862315708145274237317043567981e269", 1.7976931348623157e308},
        {"100000e-330", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::escape(c.text));
        EXPECT_EQ(numeric_value(c.text), c.value);
    }
}

TEST(NumericValue, OverflowStops) {
    // The value decides, not the written exponent: 0.0001e313 is 1e309 and too large. The last
    // text lies just past the midpoint between the largest double and 2^1024, so it no longer
    // rounds down to that double.
    const std::vector<const char*> texts = {"1e400", "-1e400", "1D99999999999999999999", "0.0001e313",
                                            "1797693134862315808e290"};
    for (const char* text : texts) {
        EXPECT_EQ(test::expect_program_exit([&] { numeric_value(text); }).message, "Overflow") << text;
    }
}

TEST(RoundToInteger, HalvesGoToEven) {
    struct Case {
        double value;
        std::int16_t result;
    };
    // The range is tested after rounding, so -32768.5 still fits: its even neighbour is -32768.
    const std::vector<Case> cases = {
        {2.5, 2}, {3.5, 4},   {-2.5, -2},       {0.5, 0},           {-0.5, 0},
        {1.5, 2}, {-1.4, -1}, {32767.4, 32767}, {-32768.5, -32768}, {2.5000000001, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(round_to_integer(c.value), c.result) << c.value;

    // 32767.5 fails because its even neighbour is 32768. NaN has no integer at all and ends the
    // same way.
    const std::vector<double> out_of_range = {99999, 32767.5, -32768.6, -32769.5, std::nan(""), 1e300};
    for (double value : out_of_range) {
        EXPECT_EQ(test::expect_program_exit([&] { round_to_integer(value); }).message, "Overflow") << value;
    }
}

// A margin in inches times 10, taken exactly (57 bits), then rounded: the
// double just below 3.5 gives 3, the one just above 4.5 gives 5.
TEST(RoundToInteger, ExactProductOfAMargin) {
    struct Case {
        const char* margin;
        std::int16_t columns;
    };
    const std::vector<Case> cases = {
        {"0.35", 3}, {"0.45", 5}, {"0.25", 2}, {"1.25", 12}, {"0.8", 8}, {"-3276.85", -32768},
    };
    const Extended ten = extended_from_integer(10);
    for (const Case& c : cases) {
        // 0.25 and 1.25 are exact in binary, so their products are true halves, 2.5 and 12.5, and
        // go to the even 2 and 12.
        const Extended product = extended_multiply(extended_from_double(numeric_value(c.margin)), ten);
        EXPECT_EQ(round_to_integer(product), c.columns) << c.margin;
    }
    // In double precision the product would round to 3.5 and then to 4.
    EXPECT_EQ(round_to_integer(numeric_value("0.35") * 10), 4);

    // 3276.75 is exact in binary and the product is exactly 32767.5, which rounds to 32768, one
    // more than the result type holds.
    const Extended too_wide = extended_multiply(extended_from_double(numeric_value("3276.75")), ten);
    EXPECT_EQ(test::expect_program_exit([&] { round_to_integer(too_wide); }).message, "Overflow");
}

TEST(RoundToInteger, PageWidthInColumns) {
    // The width is a single widened to double, a trace above 8.27. At 12 columns to the inch the
    // product is about 99.24 and gives 99; at 17 it is about 140.59 and gives 141.
    const Extended page_inches = extended_from_double(8.27f);
    const std::vector<std::pair<std::int16_t, std::int16_t>> cases = {{10, 83}, {12, 99}, {17, 141}, {5, 41}};
    for (const auto& [pitch, columns] : cases) {
        EXPECT_EQ(round_to_integer(extended_multiply(extended_from_integer(pitch), page_inches)), columns);
    }
}

TEST(NumberField, HalvesAwayFromZeroRightAligned) {
    struct Case {
        double value;
        int width;
        const char* text;
    };
    // The width is a minimum: 1234 in a field of 3 keeps its four digits. A number that rounds to
    // zero loses its minus, so -0.4 is "  0". Doubles just below 10^18 are 128 apart, which makes
    // 1e18 - 128 the nearest one under the limit.
    const std::vector<Case> cases = {
        {7.4, 3, "  7"},
        {12.5, 3, " 13"},
        {150, 3, "150"},
        {2.5, 3, "  3"},
        {-2.5, 3, " -3"},
        {-0.4, 3, "  0"},
        {0, 3, "  0"},
        {1234, 3, "1234"},
        {99.5, 3, "100"},
        {7, 0, "7"},
        // Around 10^18, where the digits stop being written as an integer's.
        {1e18 - 128, 0, "999999999999999872"},
        {-(1e18 - 128), 0, "-999999999999999872"},
        {1e18, 0, "1000000000000000000"},
        {std::ldexp(1.0, 70), 0, "1180591620717411303424"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_field(c.value, c.width), c.text) << c.value;
}

TEST(TextHelpers, TrimsTouchOnlySpaces) {
    EXPECT_EQ(trim_leading_blanks("  a b  "), "a b  ");
    EXPECT_EQ(trim_trailing_blanks("  a b  "), "  a b");
    EXPECT_EQ(trim_leading_blanks("\t a"), "\t a");
    EXPECT_EQ(trim_trailing_blanks("a \t"), "a \t");
    EXPECT_EQ(trim_leading_blanks("   "), "");
    EXPECT_EQ(trim_trailing_blanks(""), "");
    // The explicit length keeps the zero byte in the string. It is not a blank, so trimming stops
    // there and the space behind it stays.
    EXPECT_EQ(trim_leading_blanks(std::string("\0 x", 3)), std::string("\0 x", 3));
}

TEST(TextHelpers, UpperCaseOnlyAtoZ) {
    EXPECT_EQ(upper_case("abz AZ 09"), "ABZ AZ 09");
    // The neighbours of a and z, and bytes above 0x7F, stay as they are.
    EXPECT_EQ(upper_case("`{\x84\xe4"), "`{\x84\xe4");
}

}  // namespace
}  // namespace brasko
