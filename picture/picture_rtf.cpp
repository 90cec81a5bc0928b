#include "picture/picture_rtf.h"

namespace brasko {

namespace {

constexpr std::size_t hex_digits_a_line = 128;
constexpr std::uint64_t microns_an_inch = 25400;
constexpr std::uint64_t twips_an_inch = 1440;

}  // namespace

std::uint64_t pixels_to_twips(std::uint32_t pixels, std::uint16_t microns) {
    const std::uint64_t scaled = std::uint64_t{pixels} * microns * twips_an_inch;
    return (scaled + microns_an_inch / 2) / microns_an_inch;
}

std::string picture_rtf(const GemImage& image, std::string_view png) {
    std::string text = "{\\pict\\pngblip\\picw" + std::to_string(image.width) + "\\pich" +
                       std::to_string(image.height) + "\\picwgoal" +
                       std::to_string(pixels_to_twips(image.width, image.pixel_width_microns)) + "\\pichgoal" +
                       std::to_string(pixels_to_twips(image.height, image.pixel_height_microns)) + " ";
    const std::size_t digits = png.size() * 2;
    text.reserve(text.size() + digits + (digits / hex_digits_a_line + 1) * 2 + 1);
    constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < png.size(); ++i) {
        if (i % (hex_digits_a_line / 2) == 0) text += "\r\n";
        const auto byte = static_cast<unsigned char>(png[i]);
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    text += '}';
    return text;
}

}  // namespace brasko
