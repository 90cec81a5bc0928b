#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "convert/byte_chunks.h"
#include "convert/line_columns.h"
#include "frame/document_reader.h"
#include "support/test_support.h"

namespace brasko {
namespace {

std::string columns_text(const LineColumns& columns) {
    return std::to_string(columns.first_col) + "," + std::to_string(columns.last_col) + "," +
           std::to_string(columns.fill_col) + "," + std::to_string(columns.indent_col);
}

// A random line of up to 200 bytes, across several windows: runs of 0x1B,
// pairs across a window's edge, fills behind soft spaces, control bytes. No
// NUL: the reader drops it before any line is measured.
std::string random_line(std::mt19937& random) {
    static const std::string alphabet = test::unescape("ab <1B><1B><1B><1C><1C><1D><1E><1E><0C><80><FF>");
    std::string line(random() % 200, ' ');
    for (char& byte : line) byte = alphabet[random() % alphabet.size()];
    return line;
}

// Found 64 bytes at a time, the columns and the width are those of the
// byte-by-byte rules, whatever bytes stand in the padding.
TEST(LineColumns, WindowsGiveTheAnswersOfTheRules) {
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        const std::string line = random_line(random);
        for (const char padding : {'\x1C', '\x41'}) {
            DocumentReader file;
            std::string storage;
            const PaddedLine padded = test::padded_line(file, storage, line, padding);
            const std::string expected = columns_text(measure_columns_bytewise(line));
            // The processor's own path (where it has one) and the portable one.
            ASSERT_EQ(columns_text(measure_columns(padded)), expected) << test::escape(line);
            ASSERT_EQ(columns_text(measure_columns_portable(padded)), expected) << test::escape(line);
            ASSERT_EQ(shown_width(padded), shown_width_bytewise(line)) << test::escape(line);
        }
    }
}

// The width a line shows: what takes a column and what does not.
TEST(ShownWidth, Table) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"", 0},
        {"ab cd  <1E><1C>", 5},      // blanks, soft spaces and fills behind the text do not count
        {"<1B><81>ab<1B><80>c", 3},  // style pairs take no column
        {"a<1E><1C><1D>b", 3},       // pads behind a soft space none
        {"a<1E><1B><80><1C>b", 4},   // a style byte stands in front as it is
        {"a<1B><1E><1C>b", 2},
        {"<1C><1C> <1E>word<19>", 8},  // fills and blanks in front do count
        {"<1D><1C><1C>", 0},
    };
    for (const auto& [escaped, width] : cases) {
        const std::string line = test::unescape(escaped);
        DocumentReader file;
        std::string storage;
        EXPECT_EQ(shown_width_bytewise(line), width) << escaped;
        EXPECT_EQ(shown_width(test::padded_line(file, storage, line, '\x1E')), width) << escaped;
    }
}

// The processor's mask instruction and the plain arithmetic agree bit for bit.
TEST(ByteChunks, MaskBitsAgree) {
    std::mt19937 random(9);
    for (int round = 0; round < 10000; ++round) {
        ChunkMask mask{};
        std::uint32_t expected = 0;
        for (std::size_t i = 0; i < chunk_size; ++i) {
            const bool set = random() % 2 == 0;
            mask[i] = set ? -1 : 0;
            expected |= std::uint32_t{set} << i;
        }
        ASSERT_EQ(mask_bits(mask), expected);
        ASSERT_EQ(mask_bits_portable(mask), expected);
    }
}

// The inline count of set bits is the standard library's, sparse or dense.
TEST(ByteChunks, BitCountAgrees) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 10000; ++round) {
        const std::uint64_t word = random() & random() & (round % 2 == 0 ? random() : ~std::uint64_t{0});
        ASSERT_EQ(bit_count(word), std::popcount(word)) << word;
    }
    EXPECT_EQ(bit_count(0), 0);
    EXPECT_EQ(bit_count(~std::uint64_t{0}), 64);
}

}  // namespace
}  // namespace brasko
