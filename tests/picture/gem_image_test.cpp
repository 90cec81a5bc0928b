/*
 * Checks read_gem_image, which turns the bytes of a GEM image into pixel indices, a palette and
 * header values, or into a text saying why they are not a picture. Some tests read picture files
 * from disk, one set comparing them with the output of gemtopnm, and skip when a file is absent.
 * The others build their bytes in memory with gem_file, from header words and run data, so they
 * need nothing installed. Good input is compared by index rows or palette, bad input by the exact
 * reason. Tests assert that an image is present before they dereference it, and print the reason
 * if it is not.
 */
#include "picture/gem_image.h"

#include <gtest/gtest.h>

#include <sstream>

#include "picture_fixtures.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;
using test::gem_file;
using test::index_rows;
using test::plain_header;

// A raw PBM (P4) as netpbm writes it: 1 is black, as in a one-plane GEM image.
struct Bitmap {
    std::size_t width = 0;
    std::size_t height = 0;
    // One byte of 0 or 1 a pixel, row after row with the padding bits dropped, so it compares
    // directly with the pixels of a one-plane image.
    std::vector<std::uint8_t> pixels;
};

// Reads the text header through a stream, then takes the rows from the string at the stream's
// position. The checks are EXPECT because ASSERT needs a function returning void, so reading goes
// on after a mismatch. Short rows make at() throw, and a header that cannot be read makes tellg()
// give -1 and substr throw; the test then fails instead of reading out of bounds.
Bitmap read_pbm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    Bitmap bitmap;
    in >> magic >> bitmap.width >> bitmap.height;
    in.get();  // the one white-space byte before the rows
    EXPECT_EQ(magic, "P4");
    // Rows are padded to whole bytes: a width of 322 takes 41 bytes, whose last 6 bits are not
    // pixels.
    const std::size_t row_bytes = (bitmap.width + 7) / 8;
    const std::string rows = bytes.substr(static_cast<std::size_t>(in.tellg()));
    EXPECT_EQ(rows.size(), row_bytes * bitmap.height);
    for (std::size_t y = 0; y < bitmap.height; ++y) {
        for (std::size_t x = 0; x < bitmap.width; ++x) {
            const auto byte = static_cast<unsigned char>(rows.at(y * row_bytes + x / 8));
            // The leftmost pixel is the top bit: x = 10 is in byte 1 of the row, shifted down by
            // 5.
            bitmap.pixels.push_back(static_cast<std::uint8_t>((byte >> (7 - x % 8)) & 1));
        }
    }
    return bitmap;
}

class RealPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPicture, HasTheSamePixelsAsGemtopnm) {
    const fs::path picture = test::real_pictures() / GetParam();
    if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures at " << test::real_pictures();
    // Without this check a machine lacking the tool would fail at the status assertion below
    // instead of skipping.
    if (test::run_shell("command -v gemtopnm >/dev/null").status != 0) GTEST_SKIP() << "gemtopnm is not installed";
    test::ScratchDirectory scratch;
    // The output name is relative, so the command and the read_file call below must see the same
    // working directory. The quotes keep a path with spaces in one argument.
    const test::RunResult run = test::run_shell("gemtopnm '" + picture.string() + "' > out.pbm");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bitmap expected = read_pbm(test::read_file("out.pbm"));

    const GemImageReading reading = read_gem_image(test::read_file(picture));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    const GemImage& image = *reading.image;
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    // Indices can be compared with PBM bits only because the picture has one plane; the palette
    // check below confirms that 0 is white and 1 is black.
    EXPECT_EQ(image.pixels, expected.pixels);
    EXPECT_EQ(image.palette, (std::vector<PaletteColour>{{255, 255, 255}, {0, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Pictures, RealPicture, ::testing::Values("BIN_MAN.IMG", "SYSSOL.IMG"));

TEST(GemImage, ReadsTheHeaderOfARealPicture) {
    const fs::path picture = test::real_pictures() / "SYSSOL.IMG";
    if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures at " << test::real_pictures();
    const GemImageReading reading = read_gem_image(test::read_file(picture));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    EXPECT_EQ(reading.image->version, 1);
    EXPECT_EQ(reading.image->planes, 1);
    // Not a multiple of 8, so this also shows that the width is given in pixels and not rounded up
    // to the 328 that the row bytes hold.
    EXPECT_EQ(reading.image->width, 322u);
    EXPECT_EQ(reading.image->height, 126u);
    EXPECT_EQ(reading.image->pixel_width_microns, 265);
    EXPECT_EQ(reading.image->pixel_height_microns, 265);
}

// The .IMG extension does not decide: the header length word does, and here it is 0.
TEST(GemImage, AFileWithoutAHeaderIsNotAPicture) {
    const fs::path picture = test::real_pictures() / "GEMPAC.IMG";
    if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures at " << test::real_pictures();
    const GemImageReading reading = read_gem_image(test::read_file(picture));
    EXPECT_FALSE(reading.image);
    EXPECT_EQ(reading.not_a_picture, "a header length of 0 words, below 8");
}

struct GoodCase {
    const char* name;
    // A std::string because the data hold zero bytes, at which a C string would end.
    std::string bytes;
    std::vector<std::string> rows;  // indices as hex digits
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoodCase. Failures then show the case name instead of a dump of the struct.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodImage : public ::testing::TestWithParam<GoodCase> {};

// In the first case, 0x80 0x02 copies the next two bytes, A5 F0, giving 101001011111 once the
// padding is cut, and the line repeat of 2 before it yields two such rows. 0x00 0x01 writes the
// two-byte pattern C3 3C once. 0x81 is one byte of ones and 0x01 one byte of zeros, giving
// 111111110000.
TEST_P(GoodImage, DecodesToTheseIndices) {
    const GemImageReading reading = read_gem_image(GetParam().bytes);
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    // Plane 0 is the low bit of an index: planes 1010 and 1100 give 3210. In the lines after it
    // the repeat covers both planes, so zeros in plane 0 and ones in plane 1 make 2222 twice.
    EXPECT_EQ(index_rows(*reading.image), GetParam().rows);
}

// Width 12 leaves four bits of padding a line, which are not pixels.
INSTANTIATE_TEST_SUITE_P(
    Runs, GoodImage,
    ::testing::Values(GoodCase{"every_kind_of_run",
                               gem_file(plain_header(1, 2, 12, 4),
                                        {0x00, 0x00, 0xFF, 0x02, 0x80, 0x02, 0xA5, 0xF0,  // twice: a bit string
                                         0x00, 0x01, 0xC3, 0x3C,                          // a pattern run
                                         0x81, 0x01}),  // solid runs, black then white
                               {"101001011111", "101001011111", "110000110011", "111111110000"}},
                      GoodCase{"a_pattern_repeated",
                               gem_file(plain_header(1, 1, 24, 1), {0x00, 0x03, 0x81}),
                               {"100000011000000110000001"}},
                      GoodCase{"a_longer_header_skipped_and_bytes_after_the_last_line",
                               gem_file({1, 10, 1, 2, 100, 100, 8, 1, 0x1234, 0x5678}, {0x80, 0x01, 0x0F, 0xAA, 0xBB}),
                               {"00001111"}},
                      GoodCase{"two_planes_with_the_repeat_before_the_second",
                               gem_file(plain_header(2, 2, 4, 3),
                                        {0x80, 0x01, 0xA0, 0x80, 0x01, 0xC0,  // plane 0 1010, plane 1 1100
                                         0x01, 0x00, 0x00, 0xFF, 0x02, 0x81}),
                               {"3210", "2222", "2222"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Plane p adds 2 to the power p. The first seven planes each set one pixel, moving right, and the
// last, 0x81, sets both ends: pixel 0 is 1 + 128 = 129 and pixel 7 is 128.
TEST(GemImage, EightPlanesGiveTheWholeIndex) {
    const GemImageReading reading = read_gem_image(
        gem_file(plain_header(8, 2, 8, 1), {0x80, 0x01, 0x80, 0x80, 0x01, 0x40, 0x80, 0x01, 0x20, 0x80, 0x01, 0x10,
                                            0x80, 0x01, 0x08, 0x80, 0x01, 0x04, 0x80, 0x01, 0x02, 0x80, 0x01, 0x81}));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    EXPECT_EQ(reading.image->pixels, (std::vector<std::uint8_t>{129, 2, 4, 8, 16, 32, 64, 128}));
    EXPECT_EQ(reading.image->palette.size(), 256u);
}

// Two planes give four greys in steps of 255 / 3 = 85, with index 0 white as in a one-plane image.
TEST(GemImage, MorePlanesWithoutAPaletteAreGreysFromWhiteToBlack) {
    const GemImageReading reading = read_gem_image(gem_file(plain_header(2, 2, 8, 1), {0x01, 0x01}));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    EXPECT_EQ(reading.image->palette,
              (std::vector<PaletteColour>{{255, 255, 255}, {170, 170, 170}, {85, 85, 85}, {0, 0, 0}}));
}

TEST(GemImage, TakesTheXimgPaletteOfTheHeader) {
    // Three planes: 11 words, then 8 colours of three words (0 to 1000; above counts as 1000).
    std::vector<std::uint16_t> header = {1, 35, 3, 2, 100, 100, 8, 1, 0x5849, 0x4D47, 0};
    const std::vector<std::uint16_t> colours = {1000, 0, 0, 0,    1000, 0,    0,    0, 1000, 500, 500, 500,
                                                0,    0, 0, 1000, 1000, 1000, 2000, 0, 0,    4,   2,   1};
    // The header length word, 35, must match the result: 11 words plus 8 colours of 3.
    header.insert(header.end(), colours.begin(), colours.end());
    const GemImageReading reading = read_gem_image(gem_file(header, {0x80, 0x01, 0x55, 0x80, 0x01, 0x33, 0x01}));
    ASSERT_TRUE(reading.image) << reading.not_a_picture;
    // Levels are scaled by 255 / 1000 and rounded to nearest: 500 gives 127.5, so 128, and the
    // last colour's 4, 2, 1 give 1.02, 0.51, 0.255, so 1, 1, 0. Cutting off the fraction would
    // give 127 and 1, 0, 0.
    EXPECT_EQ(reading.image->palette, (std::vector<PaletteColour>{{255, 0, 0},
                                                                  {0, 255, 0},
                                                                  {0, 0, 255},
                                                                  {128, 128, 128},
                                                                  {0, 0, 0},
                                                                  {255, 255, 255},
                                                                  {255, 0, 0},
                                                                  {1, 1, 0}}));
    // Plane 0 is 01010101, plane 1 is 00110011 and plane 2 is a white run, so the indices count 0
    // to 3 twice.
    EXPECT_EQ(index_rows(*reading.image), (std::vector<std::string>{"01230123"}));
}

struct BadCase {
    // Also becomes part of the test's name, so it must be unique in its list and hold only
    // letters, digits and underscores.
    const char* name;
    std::string bytes;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadImage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImage, IsNotAPicture) {
    const GemImageReading reading = read_gem_image(GetParam().bytes);
    EXPECT_FALSE(reading.image);
    // The whole text is compared, so rewording a message in the reader means changing the case
    // here too. Line numbers in the reasons count from 1.
    EXPECT_EQ(reading.not_a_picture, GetParam().reason);
}

// Several cases sit just past a limit. 4096 x 1025 is one row above 4194304, which is 4096 x 1024.
// The XIMG header has 16 words, where one plane needs 11 + 2 x 3 = 17. The header of 9 words needs
// 18 bytes and the file has 17. In the last case one line is written and a repeat of 2 follows,
// making 3 lines where the header gives 2.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadImage,
    ::testing::Values(
        BadCase{"empty", "", "shorter than a header (16 bytes)"},
        BadCase{"header_cut_short", gem_file(plain_header(1, 2, 8, 1), {}).substr(0, 15),
                "shorter than a header (16 bytes)"},
        BadCase{"header_length_below_8", gem_file({1, 7, 1, 2, 100, 100, 8, 1}, {0x81}),
                "a header length of 7 words, below 8"},
        BadCase{"header_length_past_the_file", gem_file({1, 9, 1, 2, 100, 100, 8, 1}, {0x81}),
                "a header of 9 words, past the file's end"},
        BadCase{"no_planes", gem_file(plain_header(0, 2, 8, 1), {0x81}), "0 planes (1 to 8 are read)"},
        BadCase{"nine_planes", gem_file(plain_header(9, 2, 8, 1), {0x81}), "9 planes (1 to 8 are read)"},
        BadCase{"no_pattern_length", gem_file(plain_header(1, 0, 8, 1), {0x81}), "a pattern length of 0"},
        BadCase{"no_microns", gem_file({1, 8, 1, 2, 100, 0, 8, 1}, {0x81}), "a pixel size of 0 microns"},
        BadCase{"no_width", gem_file(plain_header(1, 2, 0, 1), {0x81}), "no pixels (0 x 1)"},
        BadCase{"no_height", gem_file(plain_header(1, 2, 8, 0), {0x81}), "no pixels (8 x 0)"},
        BadCase{"too_many_pixels", gem_file(plain_header(1, 2, 4096, 1025), {0x81}),
                "4096 x 1025 pixels, more than the 4194304 read"},
        BadCase{"ximg_palette_past_the_header",
                gem_file({1, 16, 1, 2, 100, 100, 8, 1, 0x5849, 0x4D47, 0, 0, 0, 0, 0, 0}, {0x81}),
                "an XIMG palette past the header's end"},
        BadCase{"no_data", gem_file(plain_header(1, 2, 8, 1), {}), "the data end in line 1"},
        BadCase{"data_ending_in_line_2", gem_file(plain_header(1, 2, 8, 2), {0x81}), "the data end in line 2"},
        BadCase{"data_ending_in_the_second_plane", gem_file(plain_header(2, 2, 8, 1), {0x81}),
                "the data end in line 1"},
        BadCase{"solid_run_past_the_line", gem_file(plain_header(1, 2, 8, 1), {0x82}), "a run past the end of line 1"},
        BadCase{"pattern_run_past_the_line", gem_file(plain_header(1, 2, 16, 1), {0x00, 0x02, 0xAA, 0xBB}),
                "a run past the end of line 1"},
        BadCase{"bit_string_past_the_line", gem_file(plain_header(1, 2, 16, 1), {0x80, 0x03, 1, 2, 3}),
                "a run past the end of line 1"},
        BadCase{"bit_string_cut_short", gem_file(plain_header(1, 2, 16, 1), {0x80, 0x02, 0x01}),
                "the data end in line 1"},
        BadCase{"pattern_cut_short", gem_file(plain_header(1, 2, 16, 1), {0x00, 0x01, 0xAA}), "the data end in line 1"},
        BadCase{"line_repeat_cut_short", gem_file(plain_header(1, 2, 8, 2), {0x00, 0x00, 0xFF}),
                "the data end in line 1"},
        BadCase{"line_repeat_without_its_marker", gem_file(plain_header(1, 2, 8, 2), {0x00, 0x00, 0xFE, 0x02, 0x81}),
                "a malformed line repeat in line 1"},
        BadCase{"line_repeat_of_0", gem_file(plain_header(1, 2, 8, 2), {0x00, 0x00, 0xFF, 0x00, 0x81}),
                "a line repeat of 0 in line 1"},
        BadCase{"line_repeat_inside_the_line",
                gem_file(plain_header(1, 2, 16, 2), {0x81, 0x00, 0x00, 0xFF, 0x02, 0x81}),
                "a line repeat inside line 1"},
        BadCase{"two_line_repeats",
                gem_file(plain_header(1, 2, 8, 4), {0x00, 0x00, 0xFF, 0x02, 0x00, 0x00, 0xFF, 0x02, 0x81}),
                "a second line repeat in line 1"},
        BadCase{"more_lines_than_the_header", gem_file(plain_header(1, 2, 8, 2), {0x81, 0x00, 0x00, 0xFF, 0x02, 0x81}),
                "more lines than the header's 2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brasko
