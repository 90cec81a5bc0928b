// libFuzzer target: arbitrary bytes as a GEM bit image file (the reader, the
// PNG made of what it reads, the RTF group of the two) and as the body of a
// picture line. A crash, a leak, undefined behaviour or one of the checks
// below is a finding.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/gem_image.h"
#include "picture/picture_line.h"
#include "picture/picture_rtf.h"
#include "picture/png_encoder.h"

namespace {

using namespace brasko;

// Aborting is what makes libFuzzer record the input as a crash. Control never comes back, so each
// check may rely on the ones before it having held.
[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

void check_picture_line(std::string_view bytes) {
    const std::optional<PictureLine> line = parse_picture_line(bytes);
    if (!line) return;
    if (line->column < 0 || line->column > 9999) finding("a column outside four digits");
    // The name has to be a view into the body itself, not a copy, so addresses are compared: it
    // starts no earlier than the body and ends exactly where the body ends.
    if (line->file_name.empty() || line->file_name.data() < bytes.data() ||
        line->file_name.data() + line->file_name.size() != bytes.data() + bytes.size()) {
        finding("a file name that is not the body's end");
    }
}

void check_image(const GemImage& image) {
    if (image.width == 0 || image.height == 0) finding("an image without pixels");
    // The cast comes before the multiplication so that the product is computed in std::size_t.
    if (std::size_t{image.width} * image.height > max_gem_image_pixels) finding("an image over the limit");
    if (image.pixels.size() != std::size_t{image.width} * image.height) finding("pixels out of step with the size");
    // The plane count is tested first, which keeps the shift between 1 and 8: one plane needs 2
    // colours, eight need 256.
    if (image.planes < 1 || image.planes > 8 || image.palette.size() != std::size_t{1} << image.planes) {
        finding("a palette out of step with the planes");
    }
    // check_png looks colours up by these indices without a bounds check of its own.
    for (const std::uint8_t index : image.pixels) {
        if (index >= image.palette.size()) finding("an index past the palette");
    }
    if (image.pixel_width_microns == 0 || image.pixel_height_microns == 0) finding("a pixel of 0 microns");
}

// The PNG read back by libpng holds the image's colours.
void check_png(const GemImage& image, const std::string& png) {
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&decoded, png.data(), png.size()) == 0) finding("libpng cannot read the PNG");
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: at three bytes a pixel, a
    // 2 by 2 image takes 12.
    decoded.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(decoded));
    // A row stride of 0 has libpng pack the rows without gaps, so pixel i starts at byte i * 3.
    if (png_image_finish_read(&decoded, nullptr, rgb.data(), 0, nullptr) == 0) finding("libpng cannot read the PNG");
    // The buffer was sized from the decoded dimensions but the loop runs over the image's pixels,
    // so the two must agree first.
    if (decoded.width != image.width || decoded.height != image.height) finding("the PNG has another size");
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const PaletteColour colour = image.palette[image.pixels[i]];
        if (rgb[i * 3] != colour.red || rgb[i * 3 + 1] != colour.green || rgb[i * 3 + 2] != colour.blue) {
            finding("the PNG has other colours");
        }
    }
}

void check_rtf(const std::string& png, const std::string& rtf) {
    // Searching backwards from position 0 can match only at the start; a match also means the text
    // is not empty when back() is called.
    if (rtf.rfind("{\\pict\\pngblip\\picw", 0) != 0 || rtf.back() != '}') finding("the picture group is not framed");
    std::size_t digits = 0;
    // Counting starts at the first space because the control words before it contain digits and
    // letters from a to f themselves.
    for (const char byte : rtf.substr(rtf.find(' '))) {
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f')) ++digits;
    }
    // Each PNG byte is two lower-case digits, so 100 bytes need 200.
    if (digits != png.size() * 2) finding("the hex digits are not the PNG's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_picture_line(bytes);
    const GemImageReading reading = read_gem_image(bytes);
    if (!reading.image) {
        // Most arbitrary input is no picture, which is a normal ending as long as the reader says
        // why.
        if (reading.not_a_picture.empty()) finding("no image and no reason");
        return 0;
    }
    // This goes first: the later steps index the palette and pixels on the strength of it.
    check_image(*reading.image);
    const std::string png = encode_png(*reading.image);
    if (png.empty()) finding("no PNG for an image read");
    check_png(*reading.image, png);
    check_rtf(png, picture_rtf(*reading.image, png));
    return 0;
}
