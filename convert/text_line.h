#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include <cstdint>
#include <string_view>

#include "convert/conversion_state.h"

namespace brasko {

// Shows the progress figure for the read position, where it has changed
// (away from the screen, notes where the run's files stand instead).
void show_progress_at(ConversionRun& run, std::int64_t position);

// At a tab fill, with `consumed` document bytes read: true when the keyboard
// is due for a look (at most once a millisecond).
bool keyboard_due(ConversionRun& run, std::int64_t consumed);

// Takes one key, if there is one; the space bar closes the files and stops.
void look_for_space_bar(ConversionRun& run);

// Sets the six style flags from a style byte's bits, as its pair does.
void take_style_byte(ConversionState& state, unsigned char style);

// Translates one text line of two or more bytes; the space bar at a 0x1D
// byte stops the program.
void translate_text_line(ConversionRun& run, std::string_view line);

}  // namespace brasko
