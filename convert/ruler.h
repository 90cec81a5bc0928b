#pragma once
// Ruler lines: paragraph reset, tab stops, pitch, font and alignment.

#include <cstdint>
#include <string_view>

#include "convert/conversion_run.h"
#include "frame/settings.h"

namespace brasko {

// With the page as First Word showed it, every ruler's paragraphs take
// exactly six lines to the inch (240 twips).
inline constexpr std::string_view printed_line_spacing = "\\sl-240\\slmult0 ";

// Sets pitch and current_font from a ruler code's first character:
// "1" elite 12, "2" condensed 17, "3" expanded 5, anything else pica 10.
void select_pitch(ConversionState& state, const Settings& settings, char pitch_code);

// What a ruler line (its two-byte prefix included) sets, without writing:
// pitch, current_font, alignment, current_ruler and ruler_width.
void take_ruler(ConversionState& state, const Settings& settings, std::string_view line);

// The right indent in twips that a ruler of another width than the first
// gives its paragraphs with the layout kept: the difference in columns at
// its pitch (negative when it is wider), never further right than the
// paper's edge.
std::int32_t ruler_right_indent(const ConversionState& state);

// The columns in front of the ruler's "[" (a ruler may open with blanks):
// where the text column of its lines begins.
int ruler_left_end(const ConversionState& state);

// Translates one ruler line (its two-byte prefix included) and updates pitch,
// current_font, alignment, current_ruler and ruler_width.
void translate_ruler(ConversionRun& run, std::string_view line);

}  // namespace brasko
