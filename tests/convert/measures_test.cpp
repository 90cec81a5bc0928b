/*
 * Checks the conversions of columns and lines to twips, 1440 to the inch, against fixed texts and,
 * for columns, against integer arithmetic over whole ranges. A column count is divided by its
 * pitch, so the result can hang on how that quotient rounds; exact_twips supplies the expected
 * text with that effect included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/measures.h"

namespace brasko {
namespace {

TEST(ColumnsToTwips, KnownMeasures) {
    struct Case {
        std::int16_t columns, pitch;
        const char* twips;
    };
    const std::vector<Case> cases = {
        {0, 10, "0"},      {8, 10, "1152"},  {10, 10, "1440"},      {13, 10, "1871"},        {65, 10, "9360"},
        {83, 10, "11952"}, {-3, 10, "-433"}, {-5, 10, "-720"},      {99, 12, "11880"},       {141, 17, "11943"},
        {41, 5, "11808"},  {32, 10, "4608"}, {32767, 5, "9436896"}, {-32768, 5, "-9437184"}, {-32768, 17, "-2775643"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(columns_to_twips(c.columns, c.pitch), c.twips) << c.columns << " at " << c.pitch;
    }
}

// Exact floor(1440 * columns / pitch), except where rounding the quotient to
// 64 bits first leaves the product just below a whole number.
std::string exact_twips(int columns, int pitch, const std::set<int>& one_less) {
    const int product = 1440 * columns;
    int twips = product / pitch;
    // Only pitch 17 leaves a remainder, as 5, 10 and 12 divide 1440: -1 column gives -1440 / 17 =
    // -84, then -85.
    if (product % pitch != 0 && product < 0) --twips;  // floor, not truncation
    if (one_less.count(columns) != 0) --twips;
    return std::to_string(twips);
}

TEST(ColumnsToTwips, OneLessOnlyWhereTheRoundedQuotientFallsShort) {
    // Complete for -80..160: the next one below is -81.
    const std::set<int> one_less = {13, 21, 26, 42, 47, 52, 84, 89, 94, 99, 104, 109, -3, -6, -12, -24, -43, -48, -53};
    // One set serves both pitches because the quotient at 5 is exactly twice that at 10 and rounds
    // alike: 13 columns give 1871, not 1872, at 10 and 3743, not 3744, at 5.
    for (std::int16_t pitch : {10, 5}) {
        for (std::int16_t columns = -80; columns <= 160; ++columns) {
            ASSERT_EQ(columns_to_twips(columns, pitch), exact_twips(columns, pitch, one_less))
                << columns << " at " << pitch;
        }
    }
    for (std::int16_t pitch : {12, 17}) {
        for (std::int16_t columns = -1000; columns <= 2000; ++columns) {
            ASSERT_EQ(columns_to_twips(columns, pitch), exact_twips(columns, pitch, {})) << columns << " at " << pitch;
        }
    }
}

TEST(LinesToTwips, TwoHundredFortyALine) {
    struct Case {
        std::int16_t lines;
        const char* twips;
    };
    // Both 16-bit limits are here because their products need a wider type: 32767 * 240 = 7864080.
    const std::vector<Case> cases = {
        {3, "720"}, {8, "1920"}, {0, "0"}, {-1, "-240"}, {32767, "7864080"}, {-32768, "-7864320"},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_to_twips(c.lines), c.twips) << c.lines;
}

}  // namespace
}  // namespace brasko
