#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include <string>

#include "convert/conversion_run.h"
#include "frame/text_file.h"

namespace brasko {

// The words that end a paragraph and reset the next one's format: "\par ",
// CR LF, "\li0 \fi0 ", the alignment and, when forced, "\plain ". Good until
// the run next asks.
const std::string& paragraph_end_words(ConversionRun& run);

// Translates one text line (a line_kind of text); at its tab fills the
// observer may stop the run.
void translate_text_line(ConversionRun& run, PaddedLine line);

}  // namespace brasko
