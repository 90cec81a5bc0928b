#pragma once
// Numbers as text and text as numbers, with the old BASIC rules: exact
// decimal expansion, 7 or 16 significant digits, blanks ignored when reading.

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/extended.h"

namespace brasko {

// A single-precision value as text: leading blank or "-", 7 digits, E exponent form.
std::string number_text(float value);

// The value of a number in text (blanks anywhere ignored, E or D exponent,
// &H hexadecimal, &O or & octal); 0 when the text starts with no number.
double numeric_value(std::string_view text);

// Nearest 16-bit integer, halves to even; "Overflow" outside -32768..32767.
std::int16_t round_to_integer(double value);

// The same for an exact intermediate result (a product no double holds).
std::int16_t round_to_integer(const Extended& value);

// The value rounded to a whole number (halves away from zero), right-aligned
// with blanks in `width` columns.
std::string number_field(double value, int width);

// The text without leading spaces (0x20 only).
std::string trim_leading_blanks(std::string_view text);

// The text without trailing spaces (0x20 only).
std::string trim_trailing_blanks(std::string_view text);

// The text with a to z made A to Z; every other byte unchanged.
std::string upper_case(std::string_view text);

}  // namespace brasko
