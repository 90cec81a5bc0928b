#pragma once
// Text lines translated one byte at a time: the rule as it reads, with no
// window, mask or room, the reference the fast translator (convert/text_line)
// is compared with by the tests and the fuzzer on every input.

#include "convert/conversion_run.h"
#include "convert/text_line_layout.h"

namespace brasko {

// Writes what translate_text_line writes for the line, byte by byte, with
// the same state before and after; tells the observer of the progress
// figure and of every tab fill as the fast translator does.
void translate_text_line_bytewise(ConversionRun& run, std::string_view whole_line, const TextLineLayout& layout = {});

}  // namespace brasko
