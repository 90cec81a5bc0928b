#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/run_fixture.h"
#include "convert/kept_layout.h"
#include "convert/memory_conversion.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::unescape;

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

std::string kept_rtf(const std::string& document) {
    test::TestScreen screen;
    MemoryConversionOptions options;
    options.conversion.keep_layout = true;
    return convert_in_memory(document, Settings{}, options).rtf;
}

// The first word of the next line, as the meant line break measures it:
// what stands in front of it counts, but for the fills that open the line
// (its indent); style pairs and the keep pair do not.
// Up to a hyphen in it, the part a reader may pull up alone.
TEST(KeptLayout, FirstWordWidths) {
    struct Case {
        const char* line;
        std::optional<int> width;
        std::optional<int> to_hyphen;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt},
        {"ab cd", 2, 2},
        {"<1B><81>ab<1B><80>c d", 3, 3},
        {"<0B><1B>ab", 2, 2},
        {"<1C><1C> <1E>word<19>", 7, 7},  // the line-end hyphen shows as part of it
        {"<1D><1B><81><1C>ab", 2, 2},
        {" <1C>ab", 4, 4},  // fills behind a blank are no indent
        {"<1D><1C> <1E>", std::nullopt, std::nullopt},
        {"game-maps.. x", 11, 5},
        {" -ab-cd", 7, 5},  // a hyphen that opens the word is no place to break it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_word_width(unescape(c.line)), c.width) << c.line;
        EXPECT_EQ(first_word_width(unescape(c.line), true), c.to_hyphen) << c.line;
    }
}

// A paragraph is read ahead for at most 256 lines or 64 KiB: the soft line
// ends within break where First Word broke them; from where the look-ahead
// ends to the paragraph's end, as without the option; the next paragraph
// is read ahead again.
TEST(KeptLayout, LookAheadEndsAtItsBound) {
    struct Case {
        std::size_t soft_lines;
        std::size_t line_bytes;  // each soft-ended line's, its soft space included
        std::size_t breaks;      // "\line " in the long paragraph
    };
    const std::vector<Case> cases = {
        {10, 3, 10},
        {255, 3, 255},  // with its last line, 256 lines: all read ahead
        {256, 3, 255},  // the 256th line's end is where the look-ahead ends
        {600, 3, 255},
        {65, 1000, 65},  // with its last line, 65,003 bytes: all read ahead (wide: every soft end breaks)
        {66, 1000, 64},  // the 66th line would pass 64 KiB
    };
    for (const Case& c : cases) {
        std::string document = test::document_head;
        const std::string soft_line = std::string(c.line_bytes - 1, 'x') + "\x1E\r\n";
        for (std::size_t i = 0; i < c.soft_lines; ++i) document += soft_line;
        document += "end\r\n";
        const std::string after = "a\x1E\r\nb\r\n";
        const std::string rtf = kept_rtf(document + after);
        EXPECT_EQ(count_of(rtf, "\\line "), c.breaks + 1) << c.soft_lines << " lines of " << c.line_bytes;
        EXPECT_NE(rtf.find("a\\line b\\par "), std::string::npos) << c.soft_lines << " lines of " << c.line_bytes;
    }
}

}  // namespace
}  // namespace brasko
