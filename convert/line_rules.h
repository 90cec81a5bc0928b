#pragma once
// The rules of a First Word line, in one place: the bytes that mean more than
// a character, what kind a line is, how a ruler splits into body and code, and
// what a line leaves for the lines after it. The text-line translator, the
// prologue, the rulers and the block path all ask here; none keeps a rule of
// its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/line_ends.h"

namespace brasko {

// ---- the bytes ----

inline constexpr unsigned char keep_mark =
    keep_count_mark;                               // first in a text line, with a count behind: keep lines together
inline constexpr unsigned char page_break = 0x0C;  // a hard page break
inline constexpr unsigned char line_end_hyphen = 0x19;  // last in a text line: a word broken at the line's end
inline constexpr unsigned char style_mark = 0x1B;       // opens a style pair: the next byte's bits are the styles
inline constexpr unsigned char indent_fill = 0x1C;      // fill up to an indent; takes a column, is no text
inline constexpr unsigned char tab_fill = 0x1D;         // fill of a tab stop
inline constexpr unsigned char soft_space = 0x1E;       // a blank that joins lines of a paragraph
inline constexpr unsigned char format_mark = 0x1F;      // opens a format line; separates header and footer parts

// The byte after format_mark that names the format line.
inline constexpr char ruler_kind = '9';
inline constexpr char header_kind = '1';
inline constexpr char footer_kind = '2';
inline constexpr char picture_kind = '8';

// Tab marks in a ruler's body.
inline constexpr char decimal_tab_mark = '#';
inline constexpr char left_tab_mark = '\x7F';
inline constexpr char old_left_tab_mark = '\x07';

// ---- the kind of a line ----

// What a line read after the prologue is, as the line loop treats it.
struct LineKind {
    enum Kind { paragraph_end, ruler, other_format, text } kind;
    std::size_t page_breaks = 0;        // ruler, other_format: 0x0C bytes in front of it
    std::string_view format_line = {};  // ruler, other_format: the line from its 0x1F
};

// The kind of a line read after the prologue; the view points into `line`.
// An empty line, or one of a single control byte, is a paragraph end; a
// single character is text.
LineKind line_kind(std::string_view line);

// True for a line that line_kind calls text by its first bytes alone: two or
// more, the first neither a format mark nor a page break. Most lines are;
// this asks in a few instructions.
inline bool is_text_by_first_bytes(std::string_view line) {
    return line.size() >= 2 && static_cast<unsigned char>(line[0]) != format_mark &&
           static_cast<unsigned char>(line[0]) != page_break;
}

// True for a ruler line: format_mark followed by "9".
bool is_ruler_line(std::string_view line);

// A document's first line as First Word writes it: 0x1F and a digit (its page layout).
bool is_page_layout_line(std::string_view line);

// True for a format line that is not a ruler (format_mark followed by any
// other byte: footnote settings, footnote ruler, picture, a later header or footer).
bool is_other_format_line(std::string_view line);

// True for a header (kind header_kind) or footer (footer_kind) line.
bool is_running_line(std::string_view line, char kind);

// ---- rulers ----

// The code that a ruler without one (its body ends with "]") stands for.
inline constexpr std::string_view plain_ruler_code = "0010";

// A ruler line's columns and its code; views into the line.
struct RulerParts {
    std::string_view body;
    std::string_view code;
};

// Splits a ruler line (its two-byte prefix included). A body that does not
// end with "]" but holds one runs to its last "]", and the code is what
// follows, of any length. Otherwise the body keeps a closing "]", and one
// without (or any, with `code_always`, as the extended layout's first ruler)
// gives up its last four bytes as the code. A body too short to give up a code
// stays whole and stands for a plain ruler, so that a damaged ruler still
// keeps its columns and tab stops. The code is never empty.
RulerParts split_ruler(std::string_view line, bool code_always = false);

// True for a line of style pairs alone (one at least), which sets no page.
bool holds_only_style_pairs(std::string_view line);

// ---- the ends of a text line ----

// The bytes in front of a text line's text: 2 when it opens with keep_mark and
// a count after it (First Word's hint to keep lines together), else 0. The
// two take no column and write nothing; the line is the bytes after them.
inline std::size_t keep_pair_size(std::string_view line) {
    return line.size() >= 2 && static_cast<unsigned char>(line[0]) == keep_mark ? 2 : 0;
}

// The text line's bytes behind its keep pair.
inline std::string_view text_behind_keep_pair(std::string_view line) { return line.substr(keep_pair_size(line)); }

// True when the last byte of non-empty text is the style byte of a pair.
// Pairs are taken left to right, and a run of style marks begins with a
// pair's first byte; so the mark in front of the last byte opens a pair,
// whose style byte the last byte then is, when the run ending there is odd.
inline bool last_byte_is_style_byte(std::string_view text) {
    std::size_t marks = 0;
    for (std::size_t i = text.size() - 1; i > 0 && static_cast<unsigned char>(text[i - 1]) == style_mark; --i) ++marks;
    return marks % 2 == 1;
}

// True when a text line ends with a line-end hyphen: its last byte is 0x19,
// and neither a style byte nor the keep pair's count. The word goes on in the
// next line.
inline bool ends_in_hyphen(std::string_view line);

// True when a text line counts as soft-ended for its layout and its tabs: its
// last byte is a soft space (also as a style byte), or it ends with a line-end hyphen.
inline bool ends_soft(std::string_view line);

// ---- what a line leaves for the next ----

// True when a text line leaves its paragraph open for the next line: it ends
// in a soft space that is not the style byte of a pair, or with a line-end hyphen.
inline bool leaves_paragraph_open(std::string_view line);

// The three answers above for one text line, found together: the one place
// where a line's end is judged.
struct TextLineEnd {
    bool hyphen;                 // ends_in_hyphen
    bool soft;                   // ends_soft
    bool leaves_paragraph_open;  // leaves_paragraph_open
};

inline TextLineEnd text_line_end(std::string_view line) {
    const std::string_view text = text_behind_keep_pair(line);
    if (text.empty()) return {false, false, false};
    const auto last = static_cast<unsigned char>(text.back());
    if (last != soft_space && last != line_end_hyphen) return {false, false, false};
    const bool style_byte = last_byte_is_style_byte(text);
    if (last == soft_space) return {false, true, !style_byte};
    return {!style_byte, !style_byte, !style_byte};
}

inline bool ends_in_hyphen(std::string_view line) { return text_line_end(line).hyphen; }
inline bool ends_soft(std::string_view line) { return text_line_end(line).soft; }
inline bool leaves_paragraph_open(std::string_view line) { return text_line_end(line).leaves_paragraph_open; }

// Calls `each(byte)` for every byte of a text line's text that no style pair
// takes (a style mark and the byte after it, a lone mark at the end too),
// from the left, until `each` returns false. For the loops that are not the
// hot path; the text loop and the column masks step over pairs their own way.
template <typename Each>
void for_each_shown_byte(std::string_view text, Each&& each) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == style_mark) {
            ++i;
        } else if (!each(byte)) {
            return;
        }
    }
}

// True when a text line shows nothing: no byte above the blank besides its
// style pairs and keep pair.
bool shows_nothing(std::string_view line);

// With the layout kept: true when a text line leaves no paragraph open for
// the next line. A line that leaves it open but shows nothing is an empty
// line of its own, and ends the paragraph too.
bool closes_paragraph_keeping_layout(std::string_view line);

// The style byte of the text line's last style pair (pairs are taken left to
// right behind the keep pair; a lone style_mark at the end is none); nothing
// when it has none.
std::optional<unsigned char> last_style_byte(std::string_view line);

// What a run of lines leaves behind for the lines after it: each part of the
// state is set wholly by the last line of its kind, whatever it was before.
struct LinesOutcome {
    std::optional<std::string> last_ruler;      // the last ruler's format line
    std::optional<bool> paragraph_start_after;  // after the last text line
    std::optional<unsigned char> last_style;    // the last style pair's byte
};

// Adds one line, read after the prologue, to the outcome of the lines before
// it; with `keep_layout`, as the line loop that keeps the layout leaves them
// (a short line ends an open paragraph too).
void add_to_outcome(LinesOutcome& outcome, std::string_view line, bool keep_layout = false);

}  // namespace brasko
