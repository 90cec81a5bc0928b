#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/conversion_screen.h"
#include "console/run_fixture.h"
#include "convert/blocks/block_path.h"
#include "convert/blocks/block_reader.h"
#include "convert/conversion.h"
#include "convert/conversion_observer.h"
#include "convert/line_loop.h"
#include "convert/memory_conversion.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "frame/program_exit.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;
using test::escape;
using test::unescape;

// Everything a conversion shows and leaves: the RTF bytes, the progress
// figures, the screen, how the program ended, and the state after the last line.
struct Outcome {
    std::string rtf;
    std::vector<std::string> figures;
    std::string screen;
    std::string ending = "normal";
    int looks = 0;
    ConversionState state;
};

// The document converted in memory, its lines one after another or, with a
// plan, by blocks on helper threads; `keys` are typed before it starts.
Outcome convert(const std::string& document, const std::optional<BlockPlan>& plan, const std::string& keys = "",
                const ConversionOptions& conversion_options = {}, bool each_line_alone = false) {
    test::TestScreen screen;  // for the error and stop reports
    const Settings settings;
    MemoryConversionOptions options{plan, false, keys};
    options.conversion = conversion_options;
    options.each_line_alone = each_line_alone;
    const MemoryConversion conversion = convert_in_memory(document, settings, options);
    Outcome outcome;
    outcome.rtf = conversion.rtf;
    outcome.figures = conversion.figures;
    outcome.looks = conversion.key_looks;
    outcome.state = conversion.state;
    if (conversion.ending)
        outcome.ending = std::to_string(conversion.ending->status) + " " + conversion.ending->message;
    // The error and stop reports; the figures are the conversion's own.
    for (int row = 1; row <= screen_rows; ++row) outcome.screen += screen.row(row) + "\n";
    return outcome;
}

// The layout kept.
ConversionOptions kept_layout() {
    ConversionOptions options;
    options.keep_layout = true;
    return options;
}

// Every option that changes the bytes, as the faithful page sets them.
ConversionOptions faithful_page() {
    ConversionOptions options = kept_layout();
    options.as_shown = true;
    options.light = LightText::grey;
    options.pictures = true;
    return options;
}

// What each document of the tables below is converted with.
const std::vector<std::pair<std::string, ConversionOptions>> option_sets = {
    {"", {}}, {", layout kept", kept_layout()}, {", the faithful page", faithful_page()}};

void expect_same(const std::string& document, const BlockPlan& plan, const std::string& keys = "",
                 const ConversionOptions& conversion = {}, const std::string& options_named = "") {
    const Outcome lines = convert(document, std::nullopt, keys, conversion);
    const Outcome blocks = convert(document, plan, keys, conversion);
    if (blocks.rtf != lines.rtf) {
        std::size_t at = 0;
        while (at < blocks.rtf.size() && at < lines.rtf.size() && blocks.rtf[at] == lines.rtf[at]) ++at;
        const std::size_t from = at < 80 ? 0 : at - 80;
        FAIL() << "block " << plan.block_bytes << ", helpers " << plan.helpers << options_named
               << ": the RTF differs from byte " << at << "\n blocks: " << escape(blocks.rtf.substr(from, 200))
               << "\n  lines: " << escape(lines.rtf.substr(from, 200)) << "\n endings " << blocks.ending << " / "
               << lines.ending;
    }
    EXPECT_EQ(blocks.ending, lines.ending);
    EXPECT_EQ(blocks.figures, lines.figures);
    // The report of a failure part-way too, where the figure stood.
    EXPECT_EQ(blocks.screen, lines.screen);
    if (lines.ending == "normal") {
        EXPECT_TRUE(blocks.state == lines.state);
    }
}

const std::vector<BlockPlan> plans = {{64, 1, 2}, {100, 3, 5}, {333, 2, 3}, {4096, 4, 6}};

std::vector<std::string> shipped_documents() {
    std::vector<std::string> documents;
    for (const fs::path& folder : {test::source_dir() / "examples", test::realdocs_dir()}) {
        if (folder.empty()) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".DOC" || extension == ".doc") documents.push_back(test::read_file(entry.path()));
        }
    }
    return documents;
}

// The examples and the real documents: the same bytes, figures and state
// from blocks as from the line loop, at every block size, with every set of options.
TEST(BlockLines, ShippedDocumentsGiveTheSameConversion) {
    const std::vector<std::string> documents = shipped_documents();
    ASSERT_GE(documents.size(), 4u);
    for (const std::string& document : documents) {
        for (const BlockPlan& plan : plans) {
            for (const auto& [named, options] : option_sets) expect_same(document, plan, "", options, named);
        }
    }
}

// A document whose CR LF line ends lost their CRs reads as it did with
// them, with a warning, by the line loop and by blocks, the layout kept or
// not; and the real document that came so.
TEST(BlockLines, DocumentsWithLineFeedsAloneGiveTheConversionOfTheirLines) {
    std::size_t compared = 0;
    for (const std::string& document : shipped_documents()) {
        std::string fed;
        for (std::size_t at = 0; at < document.size(); ++at) {
            if (document.compare(at, 2, "\r\n") == 0) continue;
            fed += document[at];
        }
        // Only where the CRs were all in CR LF pairs and no LF stood alone.
        const auto feeds = static_cast<std::size_t>(std::count(document.begin(), document.end(), '\n'));
        if (fed.find('\r') != std::string::npos || document.size() - fed.size() != feeds) continue;
        ++compared;
        for (const auto& [named, options] : option_sets) {
            const Outcome original = convert(document, std::nullopt, "", options);
            EXPECT_EQ(convert(fed, std::nullopt, "", options).rtf, original.rtf) << named;
            EXPECT_EQ(convert(fed, plans[1], "", options).rtf, original.rtf) << named;
            expect_same(fed, plans[0], "", options, named);
        }
    }
    EXPECT_GE(compared, 4u);
    test::TestScreen screen;
    const std::string fed =
        "\x1F"
        "0660010030058000\n\x1F"
        "9[....\x7F....]011\nOne\x1E\ntwo.\n\nThree\n";
    const MemoryConversion conversion = convert_in_memory(fed, Settings{});
    EXPECT_FALSE(conversion.ending.has_value());
    EXPECT_EQ(conversion.warnings, std::vector<std::string>{std::string(line_feed_warning)});
    EXPECT_NE(conversion.rtf.find("One two.\\par \r\n"), std::string::npos) << escape(conversion.rtf);
    const fs::path virus = test::realdocs_dir() / "lf-only" / "VIRUS.DOC";
    if (test::realdocs_dir().empty() || !fs::exists(virus)) GTEST_SKIP() << "no ../shared/realdocs/lf-only";
    const std::string document = test::read_file(virus);
    for (const BlockPlan& plan : plans) expect_same(document, plan);
    const MemoryConversion real = convert_in_memory(document, Settings{});
    EXPECT_FALSE(real.ending.has_value());
    EXPECT_NE(real.rtf.find("VIRUSES ON THE ATARI ST"), std::string::npos);
}

// Random lines made of the bytes that matter: line ends in every order,
// NULs, style pairs, fills, soft spaces, format lines, page breaks, escapes,
// keep pairs whose count is a style mark, a soft space or a CR, line-end hyphens,
// justification pads, rulers with codes of every length, one-byte lines,
// later rulers wider than the paper leaves room for.
std::string random_document(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "<0D><0A><1F>9[" + std::string(150, '.') + "]0110<0D><0A>",
        "<0D><0A><1F>9[" + std::string(298, '.') + "]<0D><0A>",
        "a",
        "word",
        "<0D><0A>",
        "<0D>",
        "<0A>",
        "<0A><0D>",
        "<00>",
        "<1B><81>",
        "<1B><80>",
        "<1B>",
        "<1C>",
        "<1D>",
        "<1E>",
        "<1E><0D><0A>",
        "<0C>",
        "\\",
        "{",
        "}",
        "<1F>9[....<7F>...#..]0110",
        "<1F>9[..]1110",
        "<1F>F0110",
        "<0C><1F>9[......]0011",
        "<88>",
        "<1B><1B>",
        "<0D><0A><0B><1B>",
        "<0D><0A><0B><1E>",
        "<0D><0A><0B><19>",
        "<0D><0A><0B><0D>",
        "<19><0D><0A>",
        "<1B><19><0D><0A>",
        "<1E><1C><1C>",
        "<1F>9[....]1",
        "<1F>9[..]021",
        "<0D><0A>;<0D><0A>",
        "<0D><0A><0D><0A>",
        " <1E><0D><0A>",
        "abcdefghijklmnopqrstuvwxyz",
    };
    std::string document = test::document_head;
    const int count = static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) document += unescape(pieces[random() % pieces.size()]);
    return document;
}

TEST(BlockLines, RandomDocumentsGiveTheSameConversion) {
    std::mt19937 random(20261221);
    for (int round = 0; round < 150; ++round) {
        const std::string document = random_document(random);
        SCOPED_TRACE(escape(document));
        for (const auto& [named, options] : option_sets) {
            expect_same(document, plans[static_cast<std::size_t>(round) % plans.size()], "", options, named);
        }
    }
}

// With the layout kept, blocks end only where no paragraph stands open, and
// a document of many paragraphs is still translated by blocks.
TEST(BlockLines, KeptLayoutGoesByBlocks) {
    std::string document = test::document_head;
    for (int i = 0; i < 400; ++i) document += "line " + std::to_string(i) + (i % 3 == 2 ? "\r\n" : "\x1E\r\n");
    std::atomic<int> translated = 0;
    BlockPlan plan{256, 2, 3};
    plan.before_step = [&](std::size_t, BlockStep step) { translated += step == BlockStep::translating ? 1 : 0; };
    expect_same(document, plan, "", kept_layout());
    EXPECT_GT(translated, 10);
}

// Where no line end is clear enough to cut a block at (a NUL or an LF right
// before every CR), the rest goes line by line, to the same bytes.
TEST(BlockLines, DocumentWithoutClearLineEndsGoesLineByLine) {
    std::string document = test::document_head + "plain line<0D><0A>";
    for (int i = 0; i < 200; ++i) document += i % 2 == 0 ? "text<00><0D><0A>" : "more<0A><0D>x<00><0D>";
    expect_same(unescape(document), {64, 2, 3});
}

// A 0x1A that is a keep pair's count ends no data: the line loop reads on
// past it, from the block it stands in, to the same bytes.
TEST(BlockLines, KeepCountMarksGoOnByTheLineLoop) {
    std::string document = test::document_head;
    for (int i = 0; i < 300; ++i) {
        document += i % 50 == 7 ? "\x0B\x1A"
                                  "kept "
                                : "line ";
        document += std::to_string(i) + (i % 3 == 2 ? "\r\n" : "\x1E\r\n");
    }
    document +=
        "the end\x1A"
        "never\r\n";
    for (const BlockPlan& plan : plans) {
        expect_same(document, plan);
        expect_same(document, plan, "", kept_layout());
    }
    const Outcome lines = convert(document, std::nullopt);
    EXPECT_NE(lines.rtf.find("kept 257"), std::string::npos);
    EXPECT_NE(lines.rtf.find("the end"), std::string::npos);
    EXPECT_EQ(lines.rtf.find("never"), std::string::npos);
}

// A failure inside a block is reported after exactly the bytes the line
// loop writes before it; a stop at a tab fill comes at the same place.
TEST(BlockLines, FailuresAndStopsComeAtTheSamePlace) {
    std::string document = test::document_head;
    for (int i = 0; i < 300; ++i)
        document += "line " + std::to_string(i) +
                    "\x1D"
                    "tab\x1E\r\n";
    const std::string with_long_line = document + std::string(40000, 'x') + "\r\nafter\r\n";
    for (const BlockPlan& plan : plans) {
        expect_same(with_long_line, plan);
        expect_same(document, plan, " ");
        expect_same(document, plan, "ab ");
    }
    EXPECT_EQ(convert(with_long_line, plans[1]).ending, "1 Illegal function call");
    EXPECT_EQ(convert(document, plans[1], "ab ").ending, "2 STOP");
}

// An observer that keeps quiet for a while after each tab fill it is told
// (as the screen's pace does) is told the same tab fills by blocks as line
// by line: those played back from a block keep its quiet too.
TEST(BlockLines, AQuietObserverIsToldTheSameTabFills) {
    std::string document = test::document_head;
    for (int i = 0; i < 3000; ++i)
        document += "line " + std::to_string(i) +
                    "\x1D"
                    "tab\x1D"
                    "tab\r\n";
    const Settings settings;
    MemoryConversionOptions options;
    options.quiet_after_tab_fill = 1000;
    const MemoryConversion lines = convert_in_memory(document, settings, options);
    ASSERT_GT(lines.key_looks, 10);
    ASSERT_LT(lines.key_looks, 1000);
    for (const BlockPlan& plan : plans) {
        options.blocks = plan;
        const MemoryConversion blocks = convert_in_memory(document, settings, options);
        EXPECT_EQ(blocks.key_looks, lines.key_looks);
        EXPECT_TRUE(blocks.rtf == lines.rtf);
    }
}

// Reading a block ahead fails (a read error, say): the blocks before it are
// written and the line loop reads on from there, so that the failure, if it
// stays, is met where reading line by line meets it; one that goes away
// leaves the line loop's whole conversion.
TEST(BlockLines, AFailedReadAheadLeavesTheRestToTheLineLoop) {
    std::mt19937 random(11);
    std::string document = test::document_head;
    while (document.size() < 20000) document += random_document(random).substr(test::document_head.size());
    for (const std::size_t failing : {std::size_t{0}, std::size_t{5}}) {
        BlockPlan plan{333, 2, 3};
        plan.before_step = [failing](std::size_t number, BlockStep step) {
            if (step == BlockStep::reading && number == failing) stop_with_error("Device I/O error");
        };
        expect_same(document, plan);
    }
}

// The RTF of a document on disk that is cut short once opened, as another
// program might cut it: line by line, or by blocks (whose threads read the
// blocks at their places in the file, past its new end).
// With `cut_late`, the file is cut short only once the plan's hook runs.
std::string convert_cut_short(const std::string& document, std::size_t cut_to, const std::optional<BlockPlan>& plan,
                              bool cut_late = false) {
    test::write_file("CUT.DOC", document);
    DocumentReader input;
    open_for_reading(input, "CUT.DOC", NameRule::exact);
    read_lines_ending_in(input, line_ends_held(input));
    if (!cut_late) fs::resize_file("CUT.DOC", cut_to);
    std::string rtf;
    OutputFile output;
    open_memory_for_writing(output, rtf);
    ConversionState state;
    const Settings settings;
    SilentObserver observer;
    ConversionRun run{state, settings, input, output, observer, {}};
    if (plan) {
        translate_lines_by_blocks(run, *plan);
    } else {
        translate_lines(run);
    }
    close_file(output);
    close_file(input);
    return rtf;
}

// Blocks that come short, or lie wholly past the end, leave the rest to the
// line loop, which reads on to the file's new end: the same bytes. What the
// file's buffer held already (its first 64 KB) is converted as held.
TEST(BlockLines, AFileCutShortOnceOpenedGivesTheLineLoopsBytes) {
    test::ScratchDirectory scratch;
    std::mt19937 random(5);
    std::string document = test::document_head;
    while (document.size() < 300000) document += random_document(random).substr(test::document_head.size());
    for (const std::size_t cut_to :
         {std::size_t{30000}, std::size_t{70000}, std::size_t{150001}, document.size() - 1}) {
        SCOPED_TRACE(cut_to);
        const std::string lines = convert_cut_short(document, cut_to, std::nullopt);
        ASSERT_GT(lines.size(), std::size_t{30000});
        for (const BlockPlan& plan : {BlockPlan{4096, 3, 5}, BlockPlan{64 * 1024, 2, 6}}) {
            EXPECT_TRUE(convert_cut_short(document, cut_to, plan) == lines);
        }
    }
}

// A block whose RTF outgrows its bound leaves the rest of its lines to the
// program's own thread, which reads them again from the file: where the file
// was cut short since, the line loop reads on from there, to the same bytes
// as line by line over the file as cut.
TEST(BlockLines, TheRestOfABlockReadAgainFromAFileCutShort) {
    test::ScratchDirectory scratch;
    std::string document = test::document_head;
    for (int i = 0; i < 1000; ++i) document += "line " + std::to_string(i) + std::string(150, '\x1d') + "\r\n";
    // In block 30, past the lines its helper translated, and past the bytes
    // the file's own buffer held when the blocks began.
    const std::size_t cut_to = 31 * 4096 - 100;
    BlockPlan plan{4096, 2, 6, 8192};
    std::atomic<bool> cut = false;
    plan.before_step = [&](std::size_t number, BlockStep step) {
        if (number == 30 && step == BlockStep::translating && !cut.exchange(true)) fs::resize_file("CUT.DOC", cut_to);
    };
    const std::string lines = convert_cut_short(document, cut_to, std::nullopt);
    ASSERT_LT(lines.size(), 7 * cut_to);
    EXPECT_TRUE(convert_cut_short(document, 0, plan, true) == lines);
    EXPECT_TRUE(cut);
}

// A document over 2 MB on disk goes by blocks on helper threads (where the
// program has two processors or more), read straight into the blocks and
// written by the background writer: the file holds the line loop's bytes.
TEST(BlockLines, LargeDocumentOnDiskGivesTheLineLoopsBytes) {
    test::ScratchDirectory scratch;
    std::mt19937 random(7);
    std::string document = test::read_file(test::source_dir() / "examples" / "LAYOUT.DOC");
    while (document.size() < 3 * 1024 * 1024) document += random_document(random).substr(test::document_head.size());
    // Data ends at the first 0x1A that is no keep pair's count, also in a
    // block read straight from the file.
    document +=
        "\r\n\x0B\x1A"
        "kept\r\nlast line\x1A" +
        std::string(100000, 'z');
    test::write_file("LARGE.DOC", document);
    const Outcome lines = convert(document, std::nullopt);
    ASSERT_EQ(lines.ending, "normal");
    EXPECT_NE(lines.rtf.find("kept\\par"), std::string::npos);
    EXPECT_EQ(lines.rtf.find("zzz"), std::string::npos);
    {
        test::RecordingScreen screen;
        ConsolePort& previous = install_console(screen);
        ConversionState state;
        Settings settings;
        convert_document(settings, "LARGE.DOC", "LARGE.RTF");
        install_console(previous);
    }
    const std::string rtf = test::read_file("LARGE.RTF");
    EXPECT_TRUE(rtf == lines.rtf) << rtf.size() << " bytes, not " << lines.rtf.size();
}

// The lines of an open paragraph, taken together from the document's buffer,
// give what each line translated alone gives: bytes, figures, looks at the
// keyboard, the way the run ends and the state after it.
TEST(OpenParagraph, LinesTakenTogetherGiveWhatEachLineAloneGives) {
    std::vector<std::pair<std::string, std::string>> runs;  // document, keys
    for (const std::string& document : shipped_documents()) runs.emplace_back(document, "");
    std::mt19937 random(20261222);
    for (int round = 0; round < 150; ++round) runs.emplace_back(random_document(random), round % 5 == 0 ? "ab " : "");
    // One paragraph of tab fills and escapes over several buffers and many
    // figures, stopped part-way or not; then one whose long line fails.
    std::string paragraph = test::document_head;
    for (int i = 0; i < 6000; ++i) paragraph += "word " + std::to_string(i) + "\x1D{x}\x1E\r\n";
    paragraph += "end\r\n";
    runs.emplace_back(paragraph, "");
    runs.emplace_back(paragraph, std::string(3000, 'a') + " ");
    runs.emplace_back(paragraph.substr(0, paragraph.size() - 5) + std::string(40000, 'x') + "\r\n", "");
    for (const auto& [document, keys] : runs) {
        const Outcome together = convert(document, std::nullopt, keys);
        const Outcome alone = convert(document, std::nullopt, keys, {}, true);
        ASSERT_TRUE(together.rtf == alone.rtf) << escape(document.substr(0, 400));
        EXPECT_EQ(together.figures, alone.figures);
        EXPECT_EQ(together.looks, alone.looks);
        EXPECT_EQ(together.ending, alone.ending);
        EXPECT_EQ(together.screen, alone.screen);
        EXPECT_TRUE(together.state == alone.state);
    }
    EXPECT_EQ(convert(runs[runs.size() - 2].first, std::nullopt, runs[runs.size() - 2].second).ending, "2 STOP");
    EXPECT_EQ(convert(runs.back().first, std::nullopt).ending, "1 Illegal function call");
}

// Paragraphs whose lines the text loop takes many at a time, with each byte
// it looks at in the middle of a line and at its end: the same bytes,
// figures, looks at the keyboard, ending and state as the byte-by-byte
// reference translating each line alone, under each set and in grey.
TEST(OpenParagraph, LinesTakenTogetherGiveWhatTheByteByByteLoopGives) {
    const std::string soft = "<1E><0D><0A>";
    const std::vector<std::string> paragraphs = {
        "one<1E>two" + soft + "three<1E><1C>four" + soft + "end<0D><0A>",
        // RTF's own bytes and indent fills, alone and in runs, at the ends of windows.
        "a\\b{c}d" + soft + "<1C><1C>" + std::string(60, 'x') + "\\{" + soft + std::string(63, 'y') + "}" + soft +
            "z<0D><0A>",
        // Style pairs: one, several in a row, a lone mark before the line's end,
        // a pair whose style byte is 0x19 or a byte above 0x7F, two marks in a row.
        "<1B><81>bold<1B><80>" + soft + "<1B><85><1B><8C>x<1B>" + soft + "y<1B><19>" + soft + "<1B><1B>z<1B><9F>w" +
            soft + "<1B><A0>sub<1B><B1>" + soft + "lone<1B><0D><0A>first" + soft + "<1B>" + soft + "end<0D><0A>",
        // Words broken at the line's end, a hyphen that is a style byte, one inside a line.
        "hyph<19><0D><0A>enated<1E><0D><0A>not<1B><19><0D><0A>in<19>side" + soft + "end<0D><0A>",
        // Control bytes that mean nothing to a text line, an LF alone, LF CR, a page break.
        "a<0A>b<0B>c<1F>d<01>e" + soft + "f<0A><0D>g" + soft + "p<0C>q" + soft + "end<0D><0A>",
        // A tab fill in the middle of a paragraph, where the keyboard is looked at.
        "first" + soft + "item<1D>value" + soft + "<1D><1D>more" + soft + "end<0D><0A>",
        // Letters above 0x7F, which a set writes as escapes.
        "gr<81><94>e" + soft + "<E1><9E><FF>" + soft + "end<0D><0A>",
        // Lines that end the paragraph's run otherwise: an empty line, a ruler, a keep pair.
        "a" + soft + "<0D><0A>b" + soft + "<1F>9[......]0011<0D><0A>c" + soft + "<0B>5kept<0D><0A>",
        // A line end without its LF, and the document's last line without any.
        "a<1E><0D>b<1E><0D>c<1E>",
    };
    std::vector<std::string> documents;
    // Each behind a first line (the lines after it are the ones taken
    // together), and many times over: a progress figure, every hundredth of
    // the document, leaves its line to the loop line by line.
    for (const std::string& paragraph : paragraphs) {
        std::string document = test::document_head;
        for (int i = 0; i < 300; ++i) document += unescape("first" + soft + paragraph);
        documents.push_back(document);
    }
    // Many lines: over buffers and progress figures; and with LF line ends alone.
    std::string many = test::document_head;
    for (int i = 0; i < 3000; ++i) many += "w<1C>" + std::to_string(i) + "\\<1B><81>{x}<1B><80>" + soft;
    documents.push_back(unescape(many + "end<0D><0A>"));
    std::string fed = test::document_head;
    fed.erase(std::remove(fed.begin(), fed.end(), '\r'), fed.end());
    documents.push_back(fed + unescape("a<1E><0A>b<1C>\\<1E><0A>c<1E><0A><0A>d<0A>"));
    std::vector<ConversionOptions> option_sets(4);
    option_sets[1].charset = Charset::atari;
    option_sets[2].charset = Charset::pc;
    option_sets[3].light = LightText::grey;
    const Settings settings;
    test::TestScreen screen;  // for the stop reports
    for (const std::string& document : documents) {
        SCOPED_TRACE(escape(document.substr(0, 300)));
        for (const ConversionOptions& conversion : option_sets) {
            MemoryConversionOptions options;
            options.conversion = conversion;
            options.keys = "a ";  // the space bar at the second tab fill
            const MemoryConversion together = convert_in_memory(document, settings, options);
            options.text_lines_bytewise = true;
            const MemoryConversion bytewise = convert_in_memory(document, settings, options);
            ASSERT_EQ(escape(together.rtf), escape(bytewise.rtf));
            EXPECT_EQ(together.figures, bytewise.figures);
            EXPECT_EQ(together.key_looks, bytewise.key_looks);
            EXPECT_EQ(together.ending.has_value(), bytewise.ending.has_value());
            EXPECT_TRUE(together.state == bytewise.state);
        }
    }
}

// A stop by the space bar at a tab fill deep in a large document on disk,
// whose blocks' RTF the file was borrowed rather than copied: the file keeps
// every byte the line loop writes up to the stop, and nothing after it.
TEST(BlockLines, StopInALargeDocumentOnDiskKeepsEveryByteBeforeIt) {
    test::ScratchDirectory scratch;
    std::string document = test::document_head;
    for (int i = 0; document.size() < 3 * 1024 * 1024; ++i)
        document += "Line " + std::to_string(i) + " of a large document.\r\n";
    document +=
        "marker\x1D"
        "after\r\n";
    for (int i = 0; i < 20000; ++i) document += "More of it.\r\n";
    test::write_file("LARGE.DOC", document);
    const std::string reference = convert(document, std::nullopt).rtf;
    const std::string stop_point = "marker\\tab ";
    ASSERT_NE(reference.find(stop_point), std::string::npos);
    {
        test::TestScreen screen;
        screen.keys().set_redirected(false);  // the space bar, typed at the keyboard
        screen.keys().type(" ");
        ConversionState state;
        Settings settings;
        EXPECT_EQ(test::expect_program_exit([&] { convert_document(settings, "LARGE.DOC", "LARGE.RTF"); }).message,
                  "STOP");
    }
    const std::string rtf = test::read_file("LARGE.RTF");
    EXPECT_TRUE(rtf == reference.substr(0, reference.find(stop_point) + stop_point.size()))
        << rtf.size() << " bytes, the stop point at " << reference.find(stop_point) + stop_point.size();
}

// Where a block of bytes may be cut: after the last CR that ends a line
// whatever came before it, with its LF; never before a CR that an LF or a
// NUL in front could keep in its line, nor at the last byte (its LF unseen),
// nor at the first (what stands before it is unknown).
TEST(SureLineEnd, Table) {
    const std::vector<std::pair<const char*, std::size_t>> cases = {
        {"ab<0D><0A>cd<0D><0A>ef", 8}, {"ab<0D>cd", 3},   {"ab<0D><0A>", 4},  {"a<0A><0D>b", 0}, {"a<00><0D>b", 0},
        {"x<0D>a<0A><0D>bc", 2},       {"<0D><0A>xy", 0}, {"ab<0D><0D>c", 4}, {"", 0},           {"a", 0},
        {"a<0D><0B><0D>b", 2},         {"<0B><0D>b", 0},
    };
    for (const auto& [escaped, expected] : cases) {
        const std::string bytes = unescape(escaped);
        EXPECT_EQ(last_sure_line_end(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     first_word_line_ends),
                  expected)
            << escaped;
    }
    // With LF line ends nothing follows the LF, and a CR is a byte like any.
    const std::vector<std::pair<const char*, std::size_t>> feed_cases = {
        {"ab<0A>cd<0A>ef", 6}, {"ab<0A>", 0}, {"a<00><0A>b", 0}, {"ab<0A><0A>c", 4},
        {"a<0A><0B><0A>b", 2}, {"a<0D>b", 0}, {"a<0D><0A>b", 3},
    };
    for (const auto& [escaped, expected] : feed_cases) {
        const std::string bytes = unescape(escaped);
        EXPECT_EQ(
            last_sure_line_end(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), line_feed_line_ends),
            expected)
            << escaped;
    }
}

// Where a block may be cut when the layout is kept: after a sure line end
// behind a line that ends its paragraph (a hard text line, a short line, a
// soft one that shows nothing), with format lines only between; never where
// a soft-ended line, or one not looked at (a NUL, a CR in it), comes last.
TEST(ParagraphEnd, Table) {
    // Where the bytes need not start at a line's start (`from_line_start`
    // false), those before the first sure line end may be the tail of a
    // soft-ended line, and are never taken for a line of their own.
    struct Case {
        const char* escaped;
        bool from_line_start;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"ab<0D><0A>cd<0D><0A>ef", true, 8},
        {"ab<0D><0A>cd<1E><0D><0A>ef", true, 4},
        {"ab<0D><0A>cd<1E><0D><0A><1F>9[..]<0D><0A>ef", true, 4},
        {"ab<0D><0A><1F>9[..]<0D><0A>cd<1E><0D><0A><0C><0D><0A>ef", true, 20},
        {"ab<0D><0A><1F>9[..]<0D><0A>cd<1E><0D><0A><0D><0A>ef", true, 12},  // an empty line's CR is not sure
        {"ab<0D><0A><1F>9[..]<0D><0A>ef", true, 12},
        {"ab<1E><0D><0A> <1E><0D><0A>ef", true, 9},
        {"ab<0D><0A>c<00>d<0D><0A>ef", true, 4},
        {"ab<0D><0A>cd<0A><0D>x<0D><0A>ef", true, 4},
        {"ab<1E><0D><0A>cd<1E><0D><0A>ef", true, 0},
        {"<1F>9[..]<0D><0A>ef", true, 0},
        {"cd<0D><0A>ef", false, 0},
        {"cd<0D><0A>ab<0D><0A>ef", false, 8},
        {"x<1E><0D><0A><1F>9[..]<0D><0A>ef", false, 0},
        {"x<0D><0A>ab<1E><0D><0A>ef", false, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = unescape(c.escaped);
        EXPECT_EQ(last_paragraph_end(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     first_word_line_ends, c.from_line_start),
                  c.expected)
            << c.escaped << (c.from_line_start ? "" : " (not from a line's start)");
    }
}

}  // namespace
}  // namespace brasko
