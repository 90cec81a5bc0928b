#pragma once
// The form of a GEM image's PNG, which every PNG encoder of the build follows
// (libpng's and the web page's), so that both give the same pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/gem_image.h"

namespace brasko {

inline constexpr PaletteColour png_white{255, 255, 255};
inline constexpr PaletteColour png_black{0, 0, 0};

// White and black, in either order: written as 1-bit greyscale.
inline bool is_black_and_white(const std::vector<PaletteColour>& palette) {
    return palette.size() == 2 && ((palette[0] == png_white && palette[1] == png_black) ||
                                   (palette[0] == png_black && palette[1] == png_white));
}

// The fewest bits a PNG palette index may have for this many colours.
inline int index_bit_depth(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// An image as read_gem_image gives it: pixels, palette and indices in step.
inline bool is_well_formed(const GemImage& image) {
    if (image.width == 0 || image.height == 0) return false;
    if (image.palette.empty() || image.palette.size() > 256) return false;
    if (image.pixels.size() != std::size_t{image.width} * image.height) return false;
    return std::all_of(image.pixels.begin(), image.pixels.end(),
                       [&](std::uint8_t index) { return index < image.palette.size(); });
}

}  // namespace brasko
