#pragma once
// Measures as RTF wants them: twips (1440 to the inch) as decimal text, with a
// leading "-" when negative and nothing in front otherwise.

#include <cstdint>
#include <string>
#include <string_view>

namespace brasko {

// Character columns at the pitch as a twips text (64-bit-significand rounding).
std::string columns_to_twips(std::int16_t columns, std::int16_t pitch);

// The same text without a copy; the view is good until this thread next asks
// for a measure.
std::string_view columns_to_twips_in_place(std::int16_t columns, std::int16_t pitch);

// The whole number a twips text stands for.
std::int32_t twips_value(std::string_view twips);

// Printer lines (6 to the inch) as a twips text.
std::string lines_to_twips(std::int16_t lines);

}  // namespace brasko
