#pragma once
// One line read after the prologue, translated by its kind: text, ruler,
// picture or other format line, paragraph end.

#include "convert/conversion_run.h"
#include "frame/document_reader.h"

namespace brasko {

// Translates one line read after the prologue.
void translate_line(ConversionRun& run, PaddedLine line);

}  // namespace brasko
