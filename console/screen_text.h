#pragma once
// The screen as text for people: code page 437 shown as Unicode, and the
// model's rows as UTF-8 lines (for output that is not a terminal, and for the
// rows left on the normal screen when the program ends).

#include <optional>
#include <string>
#include <string_view>

namespace brasko {

class ScreenModel;

// The Unicode character that code page 437 shows for a byte (0x00 shows as a blank).
char32_t cp437_to_unicode(unsigned char byte);

// The code-page-437 byte that shows a Unicode character; nothing when none does.
std::optional<unsigned char> unicode_to_cp437(char32_t character);

// The byte a printable character typed on the terminal gives as a key: the
// code-page-437 byte that shows it; nothing when none does, or when that byte
// is a control code (below 0x20, or 0x7F), which only a control key may give.
std::optional<unsigned char> typed_character_byte(char32_t character);

// Appends the bytes, shown in code page 437, to `out` as UTF-8.
void append_cp437_as_utf8(std::string& out, std::string_view bytes);

// The rows changed since the model's mark_rows_seen, in the order they were
// first changed; blank ones left out, the others without surrounding blanks,
// each as a UTF-8 line ending in "\n". A row whose text went on past column 80
// is one line with the rows it went on in, however long.
std::string changed_rows_text(const ScreenModel& model);

// The same for text written out piece by piece: `line_open` says that the
// text before ended inside a line (one cut by a scroll), which the first of
// these rows goes on; it is set when this text ends inside one too (no "\n").
std::string changed_rows_text(const ScreenModel& model, bool& line_open);

// Rows 1 up to the last one that is not blank, each without trailing blanks,
// as UTF-8 lines ending in "\n".
std::string screen_text(const ScreenModel& model);

}  // namespace brasko
