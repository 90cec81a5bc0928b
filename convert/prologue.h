#pragma once
// The RTF head from the document's page-layout, header, footer and first
// ruler lines and from the settings.

#include "convert/conversion_run.h"

namespace brasko {

// What the observer is told of a document whose head is not First Word's;
// it is converted all the same.
inline constexpr std::string_view no_page_layout_warning =
    "this does not look like a First Word document: its first line is no page-layout line";
inline constexpr std::string_view no_first_ruler_warning =
    "this does not look like a First Word document: its first ruler is no ruler line";

// Reads the head lines and writes the five RTF head lines and the first
// ruler's format; leaves the document at the line after the first ruler.
void write_prologue(ConversionRun& run);

}  // namespace brasko
