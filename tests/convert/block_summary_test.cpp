#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/blocks/block_reader.h"
#include "convert/blocks/block_summary.h"
#include "convert/line_rules.h"
#include "frame/document_reader.h"
#include "frame/line_ends.h"
#include "frame/program_exit.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::escape;
using test::unescape;

std::string outcome_text(const LinesOutcome& outcome) {
    return (outcome.last_ruler ? escape(*outcome.last_ruler) : "-") + "|" +
           (outcome.paragraph_start_after ? std::to_string(*outcome.paragraph_start_after) : "-") + "|" +
           (outcome.last_style ? std::to_string(*outcome.last_style) : "-");
}

// The outcome as the file's line rules read the lines, one after another.
std::string outcome_read_by_lines(const std::string& bytes) {
    LinesOutcome outcome;
    DocumentReader file;
    open_memory_for_reading(file, bytes);
    std::string line_copy;
    while (!at_end(file)) add_to_outcome(outcome, read_line_in_place(file, line_copy).text());
    close_file(file);
    return outcome_text(outcome);
}

bool summed_in_place(const std::string& bytes, LinesOutcome& outcome) {
    return sum_up_lines_in_place(outcome, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 first_word_line_ends);
}

// Lines of the bytes that matter, across windows of 64: where the block's
// bytes can be read in place, the outcome is the line rules' own.
TEST(BlockSummary, InPlaceGivesTheOutcomeOfTheLineRules) {
    const std::vector<std::string> pieces = {
        "a",
        "word ",
        "<0D><0A>",
        "<0D>",
        "<1B><81>",
        "<1B><80>",
        "<1B>",
        "<1C>",
        "<1D>",
        "<1E>",
        "<1E><0D><0A>",
        "<0C>",
        "{",
        "<1F>9[....<7F>...#..]0110",
        "<1F>9[..]1110",
        "<1F>F0110",
        "<0C><1F>9[......]0011",
        "<1B><1B>",
        std::string(70, 'x'),
    };
    std::mt19937 random(14);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) bytes += unescape(pieces[random() % pieces.size()]);
        SCOPED_TRACE(escape(bytes));
        LinesOutcome outcome;
        ASSERT_TRUE(summed_in_place(bytes, outcome));
        EXPECT_EQ(outcome_text(outcome), outcome_read_by_lines(bytes));
    }
}

// Whole blocks read from their end, region by region: rulers and style
// pairs far before the end, NULs and LF CR anywhere, an outcome known before
// the block; the same as the line rules' reading from the start.
TEST(BlockSummary, BlocksReadFromTheEndGiveTheOutcomeOfTheLineRules) {
    const std::vector<std::string> common = {"text ", "more words<1E>", "<0D><0A>",          "<1C>",
                                             "<1D>",  "<1E><0D><0A>",   std::string(90, 'x')};
    const std::vector<std::string> rare = {
        "<1B><81>",      "<1B>", "<1F>9[..<7F>..]0110<0D><0A>",       "<00>",
        "<0A><0D>",      "<0D>", "<0C><1F>9[....]1110<0D><0A>",       "<1B><1B>",
        "<1F>F0110<0D>", "<0A>", "<0D><0A><0D><0A><1F>1head<0D><0A>", "<0D><0A><0B><0D>"};
    std::mt19937 random(41);
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const std::size_t size = random() % 20000;
        const unsigned rare_one_in = 2 + random() % 200;
        while (bytes.size() < size) {
            bytes +=
                unescape(random() % rare_one_in == 0 ? rare[random() % rare.size()] : common[random() % common.size()]);
        }
        // With either line end, against the lines of the rule run byte by byte.
        const LineEnds ends = round % 3 == 2 ? line_feed_line_ends : first_word_line_ends;
        SCOPED_TRACE(escape(bytes.substr(0, 100)) + (ends == line_feed_line_ends ? " with LF line ends" : ""));
        LinesOutcome outcome;
        if (round % 2 == 1) outcome = {unescape("<1F>9[...]0010"), false, 0x84};
        LinesOutcome expected = outcome;
        split_lines_bytewise(bytes, ends, [&](const SplitLine& line) { add_to_outcome(expected, line.text); });
        DocumentReader reader;
        sum_up_block_bytes(outcome, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ends, reader);
        EXPECT_EQ(outcome_text(outcome), outcome_text(expected));
    }
}

// A sure line end is where the rule, read from the start, ends a line, and
// the bytes after it read as the same lines on their own.
TEST(BlockSummary, SureLineEndsAreLineEndsOfTheRule) {
    const std::vector<std::string> pieces = {"ab", "<0D>", "<0A>", "<0D><0A>", "<00>", "<0B>", "<1E>", "x"};
    std::mt19937 random(22);
    for (int round = 0; round < 6000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) bytes += unescape(pieces[random() % pieces.size()]);
        const LineEnds ends = round % 2 == 1 ? line_feed_line_ends : first_word_line_ends;
        SCOPED_TRACE(escape(bytes) + (ends == line_feed_line_ends ? " with LF line ends" : ""));
        const std::size_t cut =
            last_sure_line_end(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ends);
        if (cut == 0) continue;
        std::vector<std::string> whole;
        bool at_a_line_end = false;
        split_lines_bytewise(bytes, ends, [&](const SplitLine& line) {
            if (line.consumed > cut) whole.push_back(line.text);
            at_a_line_end = at_a_line_end || line.consumed == cut;
        });
        EXPECT_TRUE(at_a_line_end) << cut;
        std::vector<std::string> after;
        split_lines_bytewise(std::string_view(bytes).substr(cut), ends,
                             [&](const SplitLine& line) { after.push_back(line.text); });
        EXPECT_EQ(after, whole);
    }
}

// With LF line ends the LFs are read in place; a NUL, or a keep pair's LF
// left to the general rules.
TEST(BlockSummary, LineFeedLinesAreReadInPlace) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"ab<0A>cd<0A><0A>", true},
        {"a<0D>b<0A>", true},
        {"ab<00><0A>", false},
        {"<0B><0A>ab<0A>", false},
    };
    for (const auto& [escaped, in_place] : cases) {
        const std::string bytes = unescape(escaped);
        LinesOutcome outcome;
        EXPECT_EQ(sum_up_lines_in_place(outcome, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        line_feed_line_ends),
                  in_place)
            << escaped;
    }
}

// A NUL, an LF that no CR stands right before, or a line too long leave the
// block to the file's line rules, and the outcome untouched.
TEST(BlockSummary, BytesForTheGeneralRulesAreLeftToThem) {
    const std::vector<std::string> cases = {
        "ab<00>c<0D><0A>",
        "ab<0A><0D>c<0D>",
        "<0A>ab<0D>",
        "ab<0D><0A><0A>",
        "x<0D>" + std::string(32767, 'y') + "<0D>",
        std::string(32767, 'z'),
    };
    for (const std::string& escaped : cases) {
        const std::string bytes = unescape(escaped);
        LinesOutcome outcome;
        outcome.last_style = 0x81;
        EXPECT_FALSE(summed_in_place(bytes, outcome)) << escape(bytes.substr(0, 20));
        EXPECT_EQ(outcome_text(outcome), "-|-|129");
    }
    LinesOutcome longest;
    EXPECT_TRUE(summed_in_place("x\r" + std::string(32766, 'y') + "\r", longest));
}

}  // namespace
}  // namespace brasko
