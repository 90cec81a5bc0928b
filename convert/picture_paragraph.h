#pragma once
// Picture lines, when pictures are asked for: the GEM bit image a line names
// becomes a paragraph of its own holding the picture as PNG, indented by the
// line's column; a picture that cannot be had, a visible placeholder.

#include <string_view>

#include "convert/conversion_run.h"

namespace brasko {

// The largest picture file read; a larger one gets the placeholder.
inline constexpr std::int64_t largest_picture_file = 8 * 1024 * 1024;

// Writes the picture (or the placeholder "[picture NAME]") of a picture line
// (its two-byte prefix included), ending an open paragraph first. A line
// that places no picture by its form writes nothing.
void translate_picture_line(ConversionRun& run, std::string_view format_line);

}  // namespace brasko
