#pragma once
// Text lines: progress, layout, opening words, styled text, paragraph ends.

#include "convert/conversion_run.h"
#include "frame/text_file.h"

namespace brasko {

// Translates one text line of two or more bytes; at its tab fills the
// observer may stop the run.
void translate_text_line(ConversionRun& run, PaddedLine line);

}  // namespace brasko
