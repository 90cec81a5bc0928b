#pragma once
// What keeping the layout asks of one text line's translation.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brasko {

// What keeping the layout makes of one text line; the defaults change nothing.
struct TextLineLayout {
    // Where the line opens a paragraph: its right indent in twips ("\riN "
    // before the opening words), and the twips its left indent moves into
    // the left margin.
    std::optional<std::int32_t> right_indent = std::nullopt;
    std::int32_t left_shift = 0;
    // The soft space that ends the line writes "\line " instead of a blank.
    bool soft_end_breaks = false;
    // The line shows nothing and is an empty line of its own: an open
    // paragraph ends before it, and its own ends with it.
    bool empty_line = false;
    // The page as First Word showed it:
    // where the line opens a paragraph, "\qc" and "\qr" only where it is
    // centred or flush right within its ruler; any other line with an indent
    // stands at its column ("\li");
    bool at_columns = false;
    // where the line opens a paragraph, the paragraph's alignment written
    // with its opening words (empty: none);
    std::string_view alignment = {};
    // the break at its soft end ends an RTF paragraph and the next goes on
    // with the same indent ("\par \fi0 "), where "\line" would let a
    // justified paragraph stretch the line First Word did not.
    bool break_ends_paragraph = false;
    // The break at its soft end ends an RTF paragraph, and the next starts at
    // this left indent in twips ("\par \liN \fi0 "): the line after it opens
    // with blanks, which stand from its own indent on, not the paragraph's.
    std::optional<std::int32_t> next_left_indent = std::nullopt;
};

}  // namespace brasko
