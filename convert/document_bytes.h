#pragma once
// The bytes of a First Word text line that mean more than a character.

namespace brasko {

inline constexpr unsigned char page_break = 0x0C;   // a hard page break
inline constexpr unsigned char style_mark = 0x1B;   // opens a style pair: the next byte's bits are the styles
inline constexpr unsigned char indent_fill = 0x1C;  // fill up to an indent; takes a column, is no text
inline constexpr unsigned char tab_fill = 0x1D;     // fill of a tab stop
inline constexpr unsigned char soft_space = 0x1E;   // a blank that joins lines of a paragraph

}  // namespace brasko
