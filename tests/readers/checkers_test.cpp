// The checkers the suites lean on must catch what they are there to catch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/reader_support.h"
#include "support/rtf_check.h"

namespace {

using namespace brasko::test;

TEST(Checkers, RtfCheckFindsMalformedDocuments) {
    struct Case {
        std::string rtf;
        std::string problem_start;  // empty: well-formed
    };
    const std::vector<Case> cases = {
        {"{\\rtf1\\ansi \\margt475\\margl-720 a\\{b\\}c\\\\\\par }\r\n", ""},
        {"{\\rtf1 {\\header x}{\\footer y}}", ""},
        {"{\\rtf1 \\'e4\\~\\-\\*\\par }\r\n", ""},
        {"{\\rtf1\\margt475.2\\margb0 }\r\n", "a parameter that is not a whole number: \"\\margt475.2\""},
        {"{\\rtf1\\margt1E+07 }\r\n", "a parameter that is not a whole number: \"\\margt1E+07\""},
        {"{\\rtf1\\margt.5 }\r\n", "a parameter that is not a whole number: \"\\margt.5\""},
        {"{\\rtf1\\li- x}\r\n", "a \"-\" with no digits"},
        {"{\\rtf1 {x}\r\n", "1 group(s) still open"},
        {"{\\rtf1 \\{x}\\}\r\n", "bytes after the document's closing"},
        {"{\\rtf1 x}}\r\n", "a \"}\" with no open group"},
        {"{\\rtf1 x}\r\n{y}\r\n", "bytes after the document's closing"},
        {"{\\rtf1 x\\\\}\\", "a lone \"\\\""},
        {"{\\rtf1 \\'4}\r\n", "a \"\\'\" without two hex digits"},
        {"\\rtf1 x}\r\n", "the document does not begin"},
        {"", "the document does not begin"},
    };
    for (const Case& c : cases) {
        const std::string problem = rtf_problems(c.rtf);
        if (c.problem_start.empty()) {
            EXPECT_EQ(problem, "") << c.rtf;
        } else {
            EXPECT_TRUE(problem.starts_with(c.problem_start)) << c.rtf << " gave: " << problem;
        }
    }
    EXPECT_TRUE(rtf_fragment_is_closed("\\f0 \\fs24 "));
    EXPECT_TRUE(rtf_fragment_is_closed("{\\f0 a;}{\\f1 b;}"));
    EXPECT_FALSE(rtf_fragment_is_closed("{\\f0 a;"));
    EXPECT_FALSE(rtf_fragment_is_closed("}{"));
    EXPECT_FALSE(rtf_fragment_is_closed("\\fs24\\"));
}

TEST(Checkers, WordComparisonCatchesLostForeignAndJoinedWords) {
    // "one two" parted by a blank, "two" and "three" only by a fill byte.
    const std::string document = "<first line>\r\n<ruler>\r\none two\x1dthree\r\n";
    const std::vector<VisibleWord> words = visible_words(document, latin1_byte);
    ASSERT_EQ(words.size(), 3u);
    struct Case {
        std::string reader_text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"one two\tthree\n", true},
        {"\xEF\xBB\xBFone\n two three", true},
        {"one twothree", true},       // a fill byte may give nothing
        {"one\x13 two three", true},  // control characters are no text
        {"onetwo three", false},      // a blank lost
        {"one two", false},           // a word lost
        {"one two three four", false},
        {"one tw o three", false},  // a word split
        {"one two thre", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_words(words, c.reader_text).empty(), c.matches) << c.reader_text;
    }
}

TEST(Checkers, VisibleWordsSkipTheHeadFormatLinesAndTheEndOfData) {
    const std::string document = std::string("\x1f") + "0" + std::string(30, '0') +
                                 "\r\n"  // extended page layout
                                 "\x1f"
                                 "1Head\x1f\x1f\x1f\r\n\x1f"
                                 "2Foot\x1f\x1f\x1f\r\n\x1f"
                                 "F0110\r\n\x1f"
                                 "9[...]0010\r\n"
                                 "\x1b\x81"
                                 "Bold\x1b\x80 text\r\n\x0c\x1f"
                                 "9[...]0010\r\nX\r\n\x1e\r\n\x1f"
                                 "F0110\r\n"
                                 "\x0b\x13"
                                 "kept\r\n\x0b\x1a"
                                 "counted\r\ninte\x19\r\ngriert\r\nend\x1a more\r\n";
    std::string shown;
    for (const VisibleWord& word : visible_words(document, latin1_byte)) shown += word.text + "|";
    // A one-character line is text, a lone control byte is not; the keep pair
    // is no text, and its count 0x1A ends no data; a word broken by 0x19 goes
    // on with a soft hyphen.
    EXPECT_EQ(shown, "Bold|text|X|kept|counted|inte\u00ADgriert|end|");
}

}  // namespace
