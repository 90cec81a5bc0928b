#pragma once
// Ruler lines: paragraph reset, tab stops, pitch, font and alignment.

#include <string_view>

#include "convert/conversion_state.h"

namespace brasko {

// Translates one ruler line (its two-byte prefix included) and updates pitch,
// current_font, alignment, current_ruler and ruler_width.
void translate_ruler(ConversionRun& run, std::string_view line);

}  // namespace brasko
