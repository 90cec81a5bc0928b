#pragma once
// Ruler lines: paragraph reset, tab stops, pitch, font and alignment.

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

// Translates one ruler line (its two-byte prefix included) and updates pitch,
// current_font, alignment, current_ruler and ruler_width.
void translate_ruler(ConversionRun& run, std::string_view line);

}  // namespace brasko
