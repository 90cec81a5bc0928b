#pragma once
// GEM bit images (.IMG): the header and the run-length coded planes, read
// from the file's bytes in memory into one palette index a pixel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brasko {

// One palette entry, 0 to 255 a channel.
struct PaletteColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PaletteColour&, const PaletteColour&) = default;
};

// A decoded GEM bit image.
struct GemImage {
    std::uint16_t version = 0;               // the header's version word, as written
    std::uint16_t planes = 0;                // 1 to 8
    std::uint16_t pixel_width_microns = 0;   // one pixel's size on paper, never 0
    std::uint16_t pixel_height_microns = 0;  // never 0
    std::uint32_t width = 0;                 // pixels a line, never 0
    std::uint32_t height = 0;                // lines, never 0
    // 2^planes colours. A pixel's index has plane 0 as its lowest bit. One
    // plane: white, black. More: the XIMG palette of the header, or else
    // greys from white (no bit set) to black (every bit set).
    std::vector<PaletteColour> palette;
    std::vector<std::uint8_t> pixels;  // width * height indices, line by line, top line first
};

// What reading gives: the image, or why the bytes are not a picture.
struct GemImageReading {
    std::optional<GemImage> image;
    std::string not_a_picture;  // without an image: the reason, in a few words
    bool given_up = false;      // the caller's give_up asked to stop
};

// Where a picture file's bytes come from, a piece at a time: moves up to
// `count` bytes into `into` and gives how many; 0 at the end.
using PictureSource = std::function<std::size_t(char* into, std::size_t count)>;

// Asked every so many pixels of work on a picture (reading it, making its
// PNG): true gives the work up.
using GiveUp = std::function<bool()>;

// The pixels decoded or encoded between two questions to GiveUp.
inline constexpr std::size_t pixels_between_questions = std::size_t{1} << 19;

// The most pixels an image may have; larger ones are not read, which bounds
// the memory one picture takes (about this many bytes, twice over while it
// becomes a PNG).
inline constexpr std::size_t max_gem_image_pixels = std::size_t{4} * 1024 * 1024;

// Reads a GEM bit image from its file's bytes. Anything malformed (a short
// header, a run past its line's end, more lines than the header gives, data
// ending early, sizes of 0 or above the limit) is a reason, never a read past
// `bytes`. Bytes after the last line are ignored.
GemImageReading read_gem_image(std::string_view bytes);

// The same, with the bytes taken from `source` only as far as the image
// needs them (bytes after the last line are never fetched), so that no more
// than a piece of the file is held; `give_up` is asked as the lines are decoded.
GemImageReading read_gem_image(const PictureSource& source, const GiveUp& give_up = {});

}  // namespace brasko
