#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include <string_view>

#include "convert/conversion_state.h"

namespace brasko {

// Translates one text line of two or more bytes; the space bar at a 0x1D
// byte stops the program.
void translate_text_line(ConversionRun& run, std::string_view line);

}  // namespace brasko
