/*
 * Writes a picture as an RTF group, whole or in pieces. The whole form reserves its size, then
 * uses the same head and hex functions as a caller writing pieces, so both give the same bytes.
 */
#include "picture/picture_rtf.h"

namespace brasko {

namespace {

constexpr std::size_t hex_digits_a_line = 128;
constexpr std::uint64_t microns_an_inch = 25400;
constexpr std::uint64_t twips_an_inch = 1440;

}  // namespace

std::uint64_t pixels_to_twips(std::uint32_t pixels, std::uint16_t microns) {
    // In 64 bits, so the product cannot overflow. 640 pixels of 85 microns give 3084 twips.
    const std::uint64_t scaled = std::uint64_t{pixels} * microns * twips_an_inch;
    return (scaled + microns_an_inch / 2) / microns_an_inch;
}

std::string picture_rtf_head(const GemImage& image) {
    return "{\\pict\\pngblip\\picw" + std::to_string(image.width) + "\\pich" + std::to_string(image.height) +
           "\\picwgoal" + std::to_string(pixels_to_twips(image.width, image.pixel_width_microns)) + "\\pichgoal" +
           std::to_string(pixels_to_twips(image.height, image.pixel_height_microns)) + " ";
}

void append_picture_hex(std::string& text, std::string_view png_piece, std::size_t offset) {
    constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < png_piece.size(); ++i) {
        // Counting from the PNG's start keeps the breaks every 64 bytes, wherever the pieces are
        // cut.
        if ((offset + i) % (hex_digits_a_line / 2) == 0) text += "\r\n";
        const auto byte = static_cast<unsigned char>(png_piece[i]);
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
}

std::size_t picture_rtf_size(std::size_t head_bytes, std::size_t png_bytes) {
    // Rounded up: 65 bytes take 2 lines, so 130 digits, 4 bytes of line ends and the brace.
    const std::size_t lines = (png_bytes + hex_digits_a_line / 2 - 1) / (hex_digits_a_line / 2);
    return head_bytes + png_bytes * 2 + lines * 2 + 1;
}

std::string picture_rtf(const GemImage& image, std::string_view png) {
    std::string text = picture_rtf_head(image);
    text.reserve(picture_rtf_size(text.size(), png.size()));
    append_picture_hex(text, png, 0);
    text += '}';
    return text;
}

}  // namespace brasko
