#include "frame/line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/document_reader.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::escape;
using test::unescape;

// Documents made of the bytes the rule is about, at random.
std::string random_document(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "a",    "word ",    "<0D>",     "<0A>",     "<0D><0A>",     "<0A><0D>", "<00>",
        "<0B>", "<0B><0D>", "<0B><0A>", "<0B><1A>", "<0B><00><1A>", "<1A>",     std::string(70, 'x'),
    };
    std::string bytes;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) bytes += unescape(pieces[random() % pieces.size()]);
    return bytes;
}

// The line readers give what the rule run byte by byte gives: the same
// lines, each with the bytes it consumed, and the end of data after the last.
TEST(LineEnds, ReadersGiveTheLinesOfTheRuleByteByByte) {
    std::mt19937 random(27);
    for (int round = 0; round < 2000; ++round) {
        const std::string bytes = random_document(random);
        for (const LineEnds ends : {first_word_line_ends, line_feed_line_ends}) {
            SCOPED_TRACE(escape(bytes) + (ends == line_feed_line_ends ? " with LF line ends" : ""));
            std::vector<SplitLine> reference;
            split_lines_bytewise(bytes, ends, [&](const SplitLine& line) { reference.push_back(line); });
            DocumentReader file;
            DocumentReader in_place;
            open_memory_for_reading(file, bytes);
            open_memory_for_reading(in_place, bytes);
            read_lines_ending_in(file, ends);
            read_lines_ending_in(in_place, ends);
            std::string line_copy;
            for (const SplitLine& line : reference) {
                ASSERT_FALSE(at_end(file));
                EXPECT_EQ(escape(read_line(file)), escape(line.text));
                EXPECT_EQ(bytes_consumed(file), static_cast<std::int64_t>(line.consumed));
                EXPECT_EQ(escape(read_line_in_place(in_place, line_copy).text()), escape(line.text));
                EXPECT_EQ(bytes_consumed(in_place), static_cast<std::int64_t>(line.consumed));
            }
            EXPECT_TRUE(at_end(file));
            EXPECT_TRUE(at_end(in_place));
        }
    }
}

TEST(LineEnds, LongerThanTheLongestLineIsTold) {
    bool too_long = false;
    std::size_t lines = 0;
    split_lines_bytewise(
        std::string(longest_line, 'a') + "\r" + std::string(longest_line + 1, 'b') + "\rc", first_word_line_ends,
        [&](const SplitLine&) { ++lines; }, &too_long);
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(too_long);
}

// LF is taken as the line end only where no CR stands anywhere in the file,
// also past a 0x1A, and some LF does; on disk as in memory, and reading
// goes on from where it stood.
TEST(LineEnds, HeldLineEndsAreLineFeedsOnlyWithoutAnyCarriageReturn) {
    const std::vector<std::pair<const char*, LineEnds>> cases = {
        {"", first_word_line_ends},
        {"abc", first_word_line_ends},
        {"a<0A>b", line_feed_line_ends},
        {"a<0A>b<0A>", line_feed_line_ends},
        {"a<0D><0A>b", first_word_line_ends},
        {"a<0A>b<0D>", first_word_line_ends},
        {"a<0A><1A><0D>", first_word_line_ends},
    };
    test::ScratchDirectory scratch;
    for (const auto& [escaped, expected] : cases) {
        SCOPED_TRACE(escaped);
        const std::string bytes = unescape(escaped);
        DocumentReader in_memory;
        open_memory_for_reading(in_memory, bytes);
        EXPECT_EQ(line_ends_held(in_memory), expected);
        test::write_file("HELD.DOC", bytes);
        DocumentReader on_disk;
        open_for_reading(on_disk, "HELD.DOC");
        EXPECT_EQ(line_ends_held(on_disk), expected);
    }
    // Far into a large file, past the first read of its bytes, and with
    // reading already under way.
    std::string lines;
    while (lines.size() < 300000) lines += "abc\n";
    test::write_file("LARGE.DOC", lines);
    test::write_file("LARGECR.DOC", lines + "\r");
    for (const auto& [name, expected] :
         {std::pair{"LARGE.DOC", line_feed_line_ends}, std::pair{"LARGECR.DOC", first_word_line_ends}}) {
        DocumentReader large;
        open_for_reading(large, name);
        read_lines_ending_in(large, line_feed_line_ends);
        EXPECT_EQ(read_line(large), "abc");
        EXPECT_EQ(line_ends_held(large), expected) << name;
        EXPECT_EQ(read_line(large), "abc");
        EXPECT_EQ(bytes_consumed(large), 8);
    }
    // Asked before anything is read: reading then begins at the start, every
    // byte once, up to the end.
    test::write_file("CRLATE.DOC", lines.substr(0, 100000) + "\r" + lines.substr(100000));
    for (const auto& [name, expected] :
         {std::pair{"LARGE.DOC", line_feed_line_ends}, std::pair{"LARGECR.DOC", first_word_line_ends},
          std::pair{"CRLATE.DOC", first_word_line_ends}}) {
        SCOPED_TRACE(name);
        DocumentReader fresh;
        open_for_reading(fresh, name);
        EXPECT_EQ(line_ends_held(fresh), expected);
        EXPECT_EQ(bytes_consumed(fresh), 0);
        read_lines_ending_in(fresh, line_feed_line_ends);
        EXPECT_EQ(read_line(fresh), "abc");
        EXPECT_EQ(bytes_consumed(fresh), 4);
        while (!at_end(fresh)) read_line(fresh);
        EXPECT_EQ(bytes_consumed(fresh), static_cast<std::int64_t>(test::read_file(name).size()));
        close_file(fresh);
    }
}

}  // namespace
}  // namespace brasko
