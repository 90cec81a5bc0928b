#pragma once
// Small GEM bit images made byte by byte, and the real pictures beside the repository.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "picture/gem_image.h"
#include "support/test_support.h"

namespace brasko::test {

// A GEM file: the header words (high byte first), then the data bytes.
inline std::string gem_file(const std::vector<std::uint16_t>& header, std::initializer_list<int> data) {
    std::string bytes;
    for (const std::uint16_t word : header) {
        bytes += static_cast<char>(word >> 8);
        bytes += static_cast<char>(word & 0xFF);
    }
    for (const int byte : data) bytes += static_cast<char>(byte);
    return bytes;
}

// The eight header words of a version 1 image with 100-micron pixels.
inline std::vector<std::uint16_t> plain_header(std::uint16_t planes, std::uint16_t pattern_length, std::uint16_t width,
                                               std::uint16_t height) {
    return {1, 8, planes, pattern_length, 100, 100, width, height};
}

// Each line's indices as hex digits, one line a text.
inline std::vector<std::string> index_rows(const GemImage& image) {
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < image.height; ++y) {
        std::string row;
        for (std::size_t x = 0; x < image.width; ++x)
            row += "0123456789abcdef"[image.pixels[y * image.width + x] & 0x0F];
        rows.push_back(row);
    }
    return rows;
}

// A PNG decoded by libpng into RGB bytes, three a pixel.
struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

inline DecodedPng decode_png(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPng decoded;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        ADD_FAILURE() << "libpng cannot read it: " << image.message;
        return decoded;
    }
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng cannot read it: " << image.message;
    }
    decoded.width = image.width;
    decoded.height = image.height;
    return decoded;
}

inline std::filesystem::path real_pictures() { return source_dir() / ".." / "shared" / "realdocs" / "pictures"; }
inline std::filesystem::path real_documents() { return source_dir() / ".." / "shared" / "realdocs"; }

}  // namespace brasko::test
