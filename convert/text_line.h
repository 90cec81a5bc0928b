#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_run.h"
#include "frame/text_file.h"

namespace brasko {

// The words that end a paragraph and reset the next one's format: "\par ",
// CR LF, "\li0 \fi0 ", with the layout kept the ruler's right indent
// ("\riN "), the alignment and, when forced, "\plain ". Good until the run
// next asks.
const std::string& paragraph_end_words(ConversionRun& run);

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

// Translates one text line (a line_kind of text); at its tab fills the
// observer may stop the run.
void translate_text_line(ConversionRun& run, PaddedLine line, const TextLineLayout& layout = {});

// What may stop translate_open_paragraph in front of a line: `may_take` is
// asked with the line and the RTF bytes written so far.
struct LineBudget {
    bool (*may_take)(const void* context, std::string_view line, std::int64_t rtf_written);
    const void* context;
};

// Translates the text lines that go on with the open paragraph, as
// translate_text_line would one by one, straight from the document's buffer
// and into one room: until the paragraph ends, or the next line is another
// kind, or not whole in the buffer, or refused by the budget (left unread,
// for the line loop).
void translate_open_paragraph(ConversionRun& run, const LineBudget* budget = nullptr);

}  // namespace brasko
