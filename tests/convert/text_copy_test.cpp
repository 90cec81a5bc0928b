#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/measures.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::escape;

// A run on memory files, inside a paragraph, so that a line ending in a
// soft space writes its text alone.
struct TextRun : ::testing::Test {
    ConversionState state;
    Settings settings;
    DocumentReader document;
    std::string written;  // before the file that writes into it, which must go first
    OutputFile rtf;
    SilentObserver observer;
    ConversionRun run{state, settings, document, rtf, observer};

    void SetUp() override {
        open_memory_for_reading(document, "");
        open_memory_for_writing(rtf, written);
        state.alignment = "\\ql ";
        state.ruler_width = 65;
    }

    std::string translate(std::string_view line) {
        const std::size_t before = written.size();
        DocumentReader source;
        std::string storage;
        translate_text_line(run, test::padded_line(source, storage, line));
        file_length(rtf);  // writes out what is buffered
        return written.substr(before);
    }
};

// Every byte that needs words of its own, at every place in lines of every
// length up to well past a word of eight bytes, among plain letters.
TEST_F(TextRun, EachSpecialByteAtEachPlaceOfTheLine) {
    const std::map<char, std::string> written_for = {
        {'\\', "\\\\"},          {'{', "\\{"}, {'}', "\\}"},     {'\x1C', ""}, {'\x1E', " "},
        {'\x0C', "\\page \r\n"}, {'\x1D', ""}, {'\x09', "\x09"}, {'y', "y"},
    };
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& [byte, words] : written_for) {
                std::string line;
                std::string expected;
                for (std::size_t i = 0; i < length; ++i) {
                    const char letter = static_cast<char>('a' + i);
                    line += i == at ? byte : letter;
                    expected += i == at ? words : std::string(1, letter);
                }
                line += '\x1E';  // the paragraph goes on: nothing is written behind the text
                expected += ' ';
                state.at_paragraph_start = false;
                ASSERT_EQ(escape(translate(line)), escape(expected)) << escape(line);
            }
        }
    }
}

TEST_F(TextRun, StylePairAtEachPlaceOfTheLine) {
    for (std::size_t length = 2; length <= 18; ++length) {
        for (std::size_t at = 0; at + 1 < length; ++at) {
            std::string line(length, 'x');
            line[at] = '\x1B';
            line[at + 1] = '\x81';
            const std::string expected = std::string(at, 'x') + "\\b " + std::string(length - at - 2, 'x') + " ";
            state.at_paragraph_start = false;
            state.bold_on = false;
            ASSERT_EQ(escape(translate(line + '\x1E')), escape(expected)) << escape(line);
            EXPECT_TRUE(state.bold_on);
        }
    }
}

// A ruler that comes again writes its own stops again, also when another
// ruler, or the same body at another pitch, stood in between, and when
// two others did (more than the stops kept).
TEST_F(TextRun, RepeatedRulersWriteTheirOwnStops) {
    const std::string pica =
        "\x1F"
        "9[...\x7F....#...]0110";
    const std::string elite =
        "\x1F"
        "9[...\x7F....#...]1110";
    const std::string other =
        "\x1F"
        "9[..\x7F.....#...]0110";
    const std::string pica_stops = "\\pard\\tx576\\tqdec\\tx1296 \\f0 \\fs24 ";
    const std::string elite_stops = "\\pard\\tx480\\tqdec\\tx1080 \\f0 \\fs20 ";
    const std::string other_stops = "\\pard\\tx432\\tqdec\\tx1296 \\f0 \\fs24 ";
    for (const auto& [ruler, stops] : std::vector<std::pair<std::string, std::string>>{{pica, pica_stops},
                                                                                       {pica, pica_stops},
                                                                                       {elite, elite_stops},
                                                                                       {pica, pica_stops},
                                                                                       {other, other_stops},
                                                                                       {elite, elite_stops},
                                                                                       {pica, pica_stops},
                                                                                       {other, other_stops},
                                                                                       {other, other_stops}}) {
        const std::size_t before = written.size();
        translate_ruler(run, ruler);
        file_length(rtf);
        EXPECT_EQ(written.substr(before), stops);
        EXPECT_EQ(state.ruler_width, 14);
    }
}

// Measures are kept once worked out; asked for in another order, many of
// them sharing a place, they come out the same.
TEST(KeptMeasures, SameInAnyOrder) {
    std::map<std::pair<int, int>, std::string> first;
    for (const int pitch : {10, 12, 17, 5}) {
        for (int columns = -300; columns <= 300; ++columns) {
            first[{columns, pitch}] =
                columns_to_twips(static_cast<std::int16_t>(columns), static_cast<std::int16_t>(pitch));
        }
    }
    for (auto entry = first.rbegin(); entry != first.rend(); ++entry) {
        const auto [columns, pitch] = entry->first;
        ASSERT_EQ(columns_to_twips(static_cast<std::int16_t>(columns), static_cast<std::int16_t>(pitch)),
                  entry->second);
    }
    EXPECT_EQ((first[{13, 10}]), "1871");
    EXPECT_EQ((first[{-3, 10}]), "-433");
    EXPECT_EQ((first[{99, 12}]), "11880");
    EXPECT_EQ((first[{141, 17}]), "11943");
}

}  // namespace
}  // namespace brasko
