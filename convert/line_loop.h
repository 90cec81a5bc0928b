#pragma once
// The line loop: every line left in the document, one after another (with
// the layout kept, by convert/kept_layout's steps).

#include "convert/conversion_run.h"

namespace brasko {

// Translates every line left in the document, one after another.
void translate_lines(ConversionRun& run);

}  // namespace brasko
