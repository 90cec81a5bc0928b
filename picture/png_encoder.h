#pragma once
// A decoded GEM bit image as the bytes of a PNG file, made with libpng
// (png_encoder.cpp). The build may put another encoder in its place
// (BRASKO_PNG_ENCODER names its source file), or none (BRASKO_PNG=OFF,
// no_png_encoder.cpp: every picture then writes its placeholder).

#include <string>

#include "picture/gem_image.h"

namespace brasko {

// The image as a PNG file's bytes: 1-bit greyscale when its palette is white
// and black (in either order), indexed colour of 1, 2, 4 or 8 bits otherwise.
// Empty when libpng fails or the image is not one read_gem_image gives
// (pixels, palette and indices out of step), or when `give_up` (asked every
// so many lines; it must not throw) answers true.
std::string encode_png(const GemImage& image, const GiveUp& give_up = {});

}  // namespace brasko
