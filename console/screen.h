#pragma once
// The screen primitives the rest of the program talks to the user with.

#include <string>
#include <string_view>

namespace brasko {

// Writes the text at column, row (column first) in the current colours; the
// cursor stays just after it, no new line.
void print_at(int column, int row, std::string_view text);

// Asks the question on row 1 in black on cyan; true exactly for y or Y.
bool ask_yes_no(std::string_view question);

// Edits `value` in place in a highlighted field of `width` columns; gives the
// edited text (Enter), the old text (Esc) or "?" (F1, value set back).
std::string edit_field(int column, int row, std::string& value, int width);

}  // namespace brasko
