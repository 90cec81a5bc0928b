#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_run.h"
#include "convert/text_line_layout.h"
#include "frame/document_reader.h"

namespace brasko {

// The words that end a paragraph and reset the next one's format: "\par ",
// CR LF, "\li0 \fi0 ", with the layout kept the ruler's right indent
// ("\riN "), the alignment and, when forced, "\plain ". Good until the run
// next asks.
const std::string& paragraph_end_words(ConversionRun& run);

// The style words a style pair of style byte `style` writes where the styles
// `shown` (bits 0x01 to 0x20) stand: a word for each style that changes, in
// the order of the bits, as a text line writes them.
std::string style_change_words(unsigned shown, unsigned char style, LightText light);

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
