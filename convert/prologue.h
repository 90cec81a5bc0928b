#pragma once
// The RTF head from the document's page-layout, header, footer and first
// ruler lines and from the settings.

#include "convert/conversion_run.h"

namespace brasko {

// Reads the head lines and writes the five RTF head lines and the first
// ruler's format; leaves the document at the line after the first ruler.
void write_prologue(ConversionRun& run);

}  // namespace brasko
