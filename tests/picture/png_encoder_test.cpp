/*
 * Checks that encoding a GEM image as PNG keeps every pixel's colour and picks the expected bit
 * depth and colour type. Small GEM files are built in memory, read by read_gem_image, encoded, and
 * decoded again by libpng; the result is compared with the image's own indices looked up in its
 * palette. The expected colours thus come from the image as read, so a misreading of the GEM data
 * would not show here. Inconsistent images must give an empty string.
 */
#include "picture/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include "picture_fixtures.h"

namespace brasko {
namespace {

using test::decode_png;
using test::DecodedPng;
using test::gem_file;
using test::plain_header;

std::vector<std::uint8_t> expected_rgb(const GemImage& image) {
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t index : image.pixels) {
        // An index past the palette makes at() throw, which fails the test.
        const PaletteColour colour = image.palette.at(index);
        rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
    }
    return rgb;
}

struct PngCase {
    // Ends the generated test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string gem;
    int bit_depth;
    int colour_type;
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class PngOfImage : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngOfImage, DecodesToTheSamePixels) {
    const GemImageReading reading = read_gem_image(GetParam().gem);
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    const std::string png = encode_png(*reading.image);
    // The PNG signature takes 8 bytes and the chunk length 4, so the chunk's type is at 12; after
    // width and height come the depth at 24 and the colour type at 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png[24], GetParam().bit_depth);
    EXPECT_EQ(png[25], GetParam().colour_type);
    const DecodedPng decoded = decode_png(png);
    EXPECT_EQ(decoded.width, reading.image->width);
    EXPECT_EQ(decoded.height, reading.image->height);
    EXPECT_EQ(decoded.rgb, expected_rgb(*reading.image));
}

// One plane with an XIMG palette: two colours of three channels (0 to 1000) each.
std::string ximg_one_plane(std::uint16_t r0, std::uint16_t g0, std::uint16_t b0, std::uint16_t r1, std::uint16_t g1,
                           std::uint16_t b1) {
    // The second word is the header's length in words: 8 plain ones, 3 for the XIMG mark and
    // colour model, 6 for the palette, 17 in all. Nine pixels need two bytes a line.
    return gem_file({1, 17, 1, 2, 100, 100, 9, 2, 0x5849, 0x4D47, 0, r0, g0, b0, r1, g1, b1},
                    {0x80, 0x02, 0xA5, 0x80, 0x82});
}

// Black and white in either order is written as grayscale, any other pair of colours with a
// palette. PNG has no depth of 3, so three planes take 4 bits. In two_planes, the plane bytes A0
// and C0 give the four pixels four different indices.
INSTANTIATE_TEST_SUITE_P(
    Images, PngOfImage,
    ::testing::Values(
        PngCase{"monochrome_of_an_odd_width", gem_file(plain_header(1, 2, 11, 2), {0x80, 0x02, 0xA5, 0xE0, 0x81, 0x01}),
                1, PNG_COLOR_TYPE_GRAY},
        PngCase{"black_and_white_the_other_way_round", ximg_one_plane(0, 0, 0, 1000, 1000, 1000), 1,
                PNG_COLOR_TYPE_GRAY},
        PngCase{"two_colours", ximg_one_plane(1000, 500, 0, 0, 0, 1000), 1, PNG_COLOR_TYPE_PALETTE},
        PngCase{"two_planes", gem_file(plain_header(2, 2, 4, 1), {0x80, 0x01, 0xA0, 0x80, 0x01, 0xC0}), 2,
                PNG_COLOR_TYPE_PALETTE},
        PngCase{"three_planes", gem_file(plain_header(3, 2, 5, 1), {0x80, 0x01, 0xA8, 0x80, 0x01, 0xC8, 0x81}), 4,
                PNG_COLOR_TYPE_PALETTE},
        PngCase{"eight_planes", gem_file(plain_header(8, 2, 8, 1), {0x80, 0x01, 0x80, 0x80, 0x01, 0x40, 0x80, 0x01,
                                                                    0x20, 0x80, 0x01, 0x10, 0x80, 0x01, 0x08, 0x80,
                                                                    0x01, 0x04, 0x80, 0x01, 0x02, 0x80, 0x01, 0x81}),
                8, PNG_COLOR_TYPE_PALETTE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngOfImage, ARealPictureDecodesToTheSamePixels) {
    const std::filesystem::path picture = test::real_pictures() / "BIN_MAN.IMG";
    if (!std::filesystem::exists(picture)) GTEST_SKIP() << "no real pictures at " << test::real_pictures();
    const GemImageReading reading = read_gem_image(test::read_file(picture));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    const DecodedPng decoded = decode_png(encode_png(*reading.image));
    EXPECT_EQ(decoded.width, 171u);
    EXPECT_EQ(decoded.height, 214u);
    EXPECT_EQ(decoded.rgb, expected_rgb(*reading.image));
}

TEST(PngOfImage, AnImageOutOfStepGivesNoPng) {
    GemImage image = *read_gem_image(gem_file(plain_header(1, 2, 8, 1), {0x81})).image;
    GemImage index_past_palette = image;
    // A one-plane image has the indices 0 and 1, so 2 is the first past its palette.
    index_past_palette.pixels[3] = 2;
    GemImage pixels_missing = image;
    pixels_missing.pixels.pop_back();
    EXPECT_EQ(encode_png(index_past_palette), "");
    EXPECT_EQ(encode_png(pixels_missing), "");
    // The untouched image still encodes, so the empty results above come from the changes made to
    // the copies.
    EXPECT_NE(encode_png(image), "");
}

}  // namespace
}  // namespace brasko
