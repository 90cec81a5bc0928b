#pragma once
// Picture lines, when pictures are asked for: the GEM bit image a line names
// becomes a paragraph of its own holding the picture as PNG, indented by the
// line's column; a picture that cannot be had, a visible placeholder.

#include <string_view>

#include "convert/conversion_run.h"

namespace brasko {

// The largest picture file read; a larger one gets the placeholder.
inline constexpr std::int64_t largest_picture_file = 8 * 1024 * 1024;

// The most RTF bytes the picture groups of one document take: the picture
// that would pass it, and every one after it, gets the placeholder.
inline constexpr std::int64_t most_picture_bytes = 64 * 1024 * 1024;

// The PNG of the last picture is kept for placing it again while it is no larger.
inline constexpr std::size_t largest_kept_png = 1024 * 1024;

// The warning told when the limit is met.
inline constexpr std::string_view picture_limit_warning =
    "pictures past 64 MB of pictures in one document are left as their placeholders";

// Writes the picture (or the placeholder "[picture NAME]") of a picture line
// (its two-byte prefix included), ending an open paragraph first. A line
// that places no picture by its form writes nothing.
void translate_picture_line(ConversionRun& run, std::string_view format_line);

}  // namespace brasko
