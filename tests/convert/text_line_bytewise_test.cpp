#include "convert/text_line_bytewise.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/text_line.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::escape;
using test::unescape;

// One run on memory files, translating lines by the fast path or byte by byte.
struct Side {
    ConversionState state;
    DocumentReader document;
    std::string written;
    OutputFile rtf;
    SilentObserver observer;
    ConversionRun run;

    Side(const Settings& settings, const ConversionState& start, const ConversionOptions& options)
            : state(start), run{state, settings, document, rtf, observer, options} {
        open_memory_for_reading(document, "");
        open_memory_for_writing(rtf, written);
    }

    std::string translate(std::string_view line, const TextLineLayout& layout, bool bytewise) {
        const std::size_t before = written.size();
        if (bytewise) {
            translate_text_line_bytewise(run, line, layout);
        } else {
            const std::string padded = std::string(line) + std::string(line_padding, '\0');
            translate_text_line(run, padded_line_in(padded), layout);
        }
        file_length(rtf);  // writes out what is buffered
        return written.substr(before);
    }
};

struct Start {
    bool paragraph_start = true;
    unsigned char styles = 0;
    Charset charset = Charset::raw;
    bool keep_layout = false;
    bool force_plain = false;
    bool grey = false;  // light text grey
};

// The bytes both write for the lines in turn, and the state both leave.
void expect_same(const Start& start, const std::vector<std::string>& lines, const TextLineLayout& layout = {}) {
    Settings settings;
    if (start.force_plain) settings.force_plain = "YES";
    ConversionState state;
    state.alignment = "\\qj ";
    state.ruler_width = 20;
    state.current_ruler = "  [................]";
    state.first_ruler_width = 18;
    state.at_paragraph_start = start.paragraph_start;
    set_styles(state, start.styles);
    ConversionOptions options;
    options.charset = start.charset;
    options.keep_layout = start.keep_layout;
    if (start.grey) options.light = LightText::grey;
    Side fast(settings, state, options);
    Side reference(settings, state, options);
    for (const std::string& line : lines) {
        SCOPED_TRACE(escape(line));
        ASSERT_EQ(escape(fast.translate(line, layout, false)), escape(reference.translate(line, layout, true)));
        ASSERT_TRUE(fast.state == reference.state);
    }
}

// Lines that show each rule of a text line, as the fast path and the plain
// loop translate them: opening words (block layout, hang, centred, right),
// RTF's own bytes, letters in each set, style pairs (a lone mark, a mark as
// style byte, a soft space as style byte), tab fills before and after text,
// page breaks, keep pairs, line-end hyphens, and the layout kept.
TEST(TextLineBytewise, TableOfLines) {
    struct Case {
        Start start;
        std::vector<std::string> lines;
        TextLineLayout layout = {};
    };
    const std::vector<Case> cases = {
        {{}, {"Hello <1B><81>world<1B><80><1E>", "again."}},
        {{}, {"<1D><1D><1D><1D><1D><1D><1D>Title!"}},
        {{}, {"<1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D>Right!"}},
        {{}, {"1.<1D><1C><1C>Item text<1E>", "<1D><1C><1C><1C><1C>more."}},
        {{}, {"<1D><1C><1C><1C>Tabbed", "<0C><1D>x", "<1D><1D>x", "<1E><1D>x", "<1D><1D><1E>"}},
        {{}, {"a{b}c\\\\d", "{", "}}", "\\\\", "x\\\\"}},
        {{true, 0, Charset::atari}, {"<84>{<9E>}", "<E1><1B><84>a<84>", "<C2><C3>\\\\"}},
        {{true, 0, Charset::pc}, {"<CD><CD><CD>", "<FF>{"}},
        {{true, 0x3F}, {"ab<1B><1E>", "ab<1B>", "<1B><1B>x<1B><80>", "<1B><87>a<1B>"}},
        {{false, 0x05}, {"inside<1E>", "<1D>in<1C>side.", "x<19>", "<1B><19>"}},
        {{}, {"<0B><1A>kept line", "<0B><0D><1D>x", "<0B>", "word<19>", "<0B><19>"}},
        {{true, 0, Charset::raw, false, true}, {"plain end", "soft<1E>", "end."}},
        {{true, 0, Charset::raw, true}, {"layout kept", "<1D><1D>x<1E>"}},
        {{true, 0, Charset::raw, true}, {"right indent<1E>", "end"}, {-720, 288, false, false}},
        {{true, 0, Charset::raw, true}, {"<1D><1C>broken<1E>", "x<1E>"}, {std::nullopt, 144, true, false}},
        {{false, 0, Charset::raw, true}, {"   ", "<1B><81>"}, {std::nullopt, 0, false, true}},
        {{}, {std::string(200, 'w'), "<1C><1D><1E><1B>"}},
        // The page as First Word showed it: lines at their columns, centred
        // or flush right only within the ruler, the paragraph's alignment
        // with the opening words, a kept break ending an RTF paragraph.
        {{true, 0x02, Charset::raw, true, false, true}, {"<1B><82>light<1B><80> text", "<1B><82>x<1E>", "y<1B><80>"}},
        {{true, 0, Charset::raw, true},
         {"<1D><1D><1D><1D><1D><1D>centred", "<1D><1D><1D>at column 4", "plain"},
         {std::nullopt, 0, false, false, true}},
        {{true, 0, Charset::raw, true},
         {"<1D><1D><1D><1D><1D><1D><1D><1D><1D>flush right", "x"},
         {std::nullopt, 144, false, false, true, "\\qj "}},
        {{true, 0, Charset::raw, true},
         {"broken<1E>", "more<1E>"},
         {std::nullopt, 0, true, false, false, "\\qj ", true}},
        {{true, 0, Charset::raw, true},
         {"broken<1E>", "   next"},
         {std::nullopt, 0, true, false, false, {}, false, 432}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) lines.push_back(unescape(line));
        expect_same(c.start, lines, c.layout);
    }
}

// Random lines of the bytes that matter, in random states and every set.
TEST(TextLineBytewise, RandomLines) {
    const std::vector<std::string> pieces = {
        "a",      "word ", "<1B><81>", "<1B><80>", "<1B>", "<1B><1B>", "<1B><1E>",
        "<1C>",   "<1D>",  "<1E>",     "<0C>",     "{",    "}",        "\\\\",
        "<84>",   "<CD>",  "<FF>",     "<19>",     "<0B>", "<09>",     std::string(70, 'x'),
        "      ",
    };
    std::mt19937 random(24);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> lines;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            std::string line;
            const int size = 1 + static_cast<int>(random() % 12);
            for (int j = 0; j < size; ++j) line += unescape(pieces[random() % pieces.size()]);
            lines.push_back(line);
        }
        const Start start{random() % 2 == 0,
                          static_cast<unsigned char>(random() % 64),
                          static_cast<Charset>(random() % 3),
                          random() % 4 == 0,
                          random() % 5 == 0,
                          random() % 3 == 0};
        TextLineLayout layout;
        if (start.keep_layout && random() % 2 == 0) {
            layout.right_indent = static_cast<std::int32_t>(random() % 2000) - 1000;
            layout.left_shift = static_cast<std::int32_t>(random() % 3) * 144;
            layout.soft_end_breaks = random() % 3 == 0;
            layout.empty_line = random() % 5 == 0;
            layout.at_columns = random() % 2 == 0;
            if (random() % 3 == 0) layout.alignment = "\\qj ";
            layout.break_ends_paragraph = random() % 3 == 0;
            if (random() % 4 == 0) layout.next_left_indent = static_cast<std::int32_t>(random() % 5) * 144;
        }
        // The layout keeps a line's break only where the line ends in a soft space.
        if (layout.soft_end_breaks) {
            for (std::string& line : lines) line += unescape("a<1E>");
        }
        expect_same(start, lines, layout);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace brasko
