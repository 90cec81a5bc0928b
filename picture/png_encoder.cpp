#include "picture/png_encoder.h"
#include "picture/png_form.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace brasko {

namespace {

// What libpng writes into, through the write callback.
struct PngSink {
    std::string bytes;
};

// libpng's write callback. Out of memory, the exception ends here and libpng's
// own error path (a longjmp) takes over: no exception crosses libpng's C frames.
void append_to_sink(png_structp png, png_bytep data, std::size_t length) noexcept {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        sink->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

void flush_nothing(png_structp) noexcept {}

// Errors go back to the setjmp in write_png, silently; the caller sees an empty result.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) noexcept { png_longjmp(png, 1); }

void on_png_warning(png_structp, png_const_charp) noexcept {}

// How the pixels go into the PNG: one byte a sample, which libpng packs.
struct PngLayout {
    int colour_type = PNG_COLOR_TYPE_GRAY;
    int bit_depth = 1;
    const std::uint8_t* samples = nullptr;
    const png_color* palette = nullptr;  // indexed colour only
    int palette_size = 0;
    // Greyscale: the palette index that is white (sample 1, the other 0),
    // each line turned into `grey_line` (width bytes) as it is written.
    std::uint8_t white_index = 0;
    std::uint8_t* grey_line = nullptr;
    const GiveUp* give_up = nullptr;  // asked every so many lines; true abandons the PNG
};

// The line's samples as the PNG takes them.
const std::uint8_t* line_samples(const PngLayout& layout, std::uint32_t width, std::uint32_t y) {
    const std::uint8_t* indices = layout.samples + std::size_t{y} * width;
    if (layout.grey_line == nullptr) return indices;
    std::transform(indices, indices + width, layout.grey_line,
                   [&](std::uint8_t index) { return static_cast<std::uint8_t>(index == layout.white_index ? 1 : 0); });
    return layout.grey_line;
}

// Every libpng call stands here, behind the one setjmp, and nothing here owns
// memory, so the longjmp of an error skips no destructor. False on an error
// or when given up (give_up must not throw).
bool write_png(PngSink& sink, std::uint32_t width, std::uint32_t height, const PngLayout& layout) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, append_to_sink, flush_nothing);
    png_set_IHDR(png, info, width, height, layout.bit_depth, layout.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, layout.palette, layout.palette_size);
    png_write_info(png, info);
    png_set_packing(png);
    const std::uint32_t lines_between_questions =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, pixels_between_questions / width));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (layout.give_up != nullptr && *layout.give_up && y > 0 && y % lines_between_questions == 0 &&
            (*layout.give_up)()) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, line_samples(layout, width, y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encode_png(const GemImage& image, const GiveUp& give_up) {
    if (!is_well_formed(image)) return {};
    PngLayout layout;
    layout.samples = image.pixels.data();
    layout.give_up = &give_up;
    std::vector<std::uint8_t> grey_line;
    std::vector<png_color> palette;
    if (is_black_and_white(image.palette)) {
        // A greyscale sample of 1 is white; a line at a time, not a copy of the picture.
        layout.white_index = image.palette[0] == png_white ? 0 : 1;
        grey_line.resize(image.width);
        layout.grey_line = grey_line.data();
    } else {
        for (const PaletteColour& colour : image.palette) palette.push_back({colour.red, colour.green, colour.blue});
        layout.colour_type = PNG_COLOR_TYPE_PALETTE;
        layout.bit_depth = index_bit_depth(palette.size());
        layout.palette = palette.data();
        layout.palette_size = static_cast<int>(palette.size());
    }
    // Room for the most the PNG can take (its lines stored, as deflate may
    // store them), taken once: grown a step at a time, the steps before the
    // last would stay with the program as freed memory.
    const std::size_t line_bytes = 1 + (std::size_t{image.width} * static_cast<std::size_t>(layout.bit_depth) + 7) / 8;
    const std::size_t stored = line_bytes * image.height;
    PngSink sink;
    sink.bytes.reserve(stored + stored / 1000 + 4096);
    if (!write_png(sink, image.width, image.height, layout)) return {};
    return std::move(sink.bytes);
}

}  // namespace brasko
