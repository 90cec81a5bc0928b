// Memory that gives out, and memory that a hostile document would take: the
// block path never aborts. Where a helper thread cannot have the memory for a
// block, the conversion is the line loop's, byte for byte and figure for
// figure; where the program's own thread cannot either, the error report
// "Out of string space" ends it with the files closed. A document of nothing
// but tab fills holds no more memory than an ordinary one.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/run_fixture.h"
#include "convert/blocks/block_path.h"
#include "convert/memory_conversion.h"
#include "faults/fault_support.h"
#include "frame/threads/helper_thread.h"
#include "support/rtf_check.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

constexpr int exit_error = 1;

// Rulers that change the pitch and the tab stops, style pairs left open
// across lines, paragraphs joined by soft spaces, tab fills: blocks whose
// states differ from one another.
std::string varied_document(int lines) {
    std::string document = test::document_head;
    for (int i = 0; i < lines; ++i) {
        if (i % 37 == 0)
            document += i % 74 == 0 ? "\x1f"
                                      "9[....#....\x7f....]0110\r\n"
                                    : "\x1f"
                                      "9[......]1100\r\n";
        document += "Line " + std::to_string(i);
        if (i % 5 == 0) document += "\x1b" + std::string(1, static_cast<char>(0x80 + i % 64));
        document += i % 3 == 0 ? "\x1d"
                                 "after a tab\x1e\r\n"
                               : " and {braces} \\ more text\r\n";
    }
    return document;
}

// Everything a conversion shows and leaves.
struct Outcome {
    std::string rtf;
    std::vector<std::string> figures;
    std::string screen;
    std::string ending = "normal";
};

// The document converted in memory: line by line, or by blocks as the plan says.
Outcome convert(const std::string& document, const std::optional<BlockPlan>& plan) {
    test::TestScreen screen;  // for the error report
    Outcome outcome;
    try {
        const MemoryConversion conversion = convert_in_memory(document, Settings{}, {plan, false, ""});
        outcome.rtf = conversion.rtf;
        outcome.figures = conversion.figures;
        if (conversion.ending)
            outcome.ending = std::to_string(conversion.ending->status) + " " + conversion.ending->message;
    } catch (const std::bad_alloc&) {
        outcome.ending = "out of memory escaped";
    }
    for (int row = 1; row <= screen_rows; ++row) outcome.screen += screen.row(row) + "\n";
    return outcome;
}

// The steps at which memory gives out, block by block.
struct MemoryFault {
    std::string what;
    BlockStep step;
    std::set<std::size_t> blocks;  // empty: every block
};

BlockPlan plan_with(const MemoryFault& fault) {
    BlockPlan plan{2048, 3, 5};
    plan.before_step = [fault](std::size_t block, BlockStep step) {
        if (step == fault.step && (fault.blocks.empty() || fault.blocks.count(block) > 0)) throw std::bad_alloc();
    };
    return plan;
}

TEST(MemoryFaults, HelpersWithoutMemoryGiveTheLineLoopsConversion) {
    const std::string document = varied_document(1500);
    // Also a failure part-way, inside a block whose helper has no memory.
    const std::string failing = varied_document(300) + std::string(40000, 'x') + "\r\n" + varied_document(50);
    const Outcome lines = convert(document, std::nullopt);
    const Outcome failing_lines = convert(failing, std::nullopt);
    ASSERT_EQ(lines.ending, "normal");
    ASSERT_EQ(failing_lines.ending, "1 Illegal function call");
    ASSERT_GE(lines.figures.size(), 50u);
    const std::vector<MemoryFault> faults = {
        {"no block can be summed up", BlockStep::summing_up, {}},
        {"block 3 cannot be summed up", BlockStep::summing_up, {3}},
        {"no block can be translated", BlockStep::translating, {}},
        {"blocks 1, 2 and 9 cannot be translated", BlockStep::translating, {1, 2, 9}},
        {"no memory to read block 6", BlockStep::reading, {6}},
        {"no memory to read any block", BlockStep::reading, {}},
    };
    for (const MemoryFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const Outcome blocks = convert(document, plan_with(fault));
        EXPECT_EQ(blocks.ending, lines.ending);
        EXPECT_TRUE(blocks.rtf == lines.rtf) << blocks.rtf.size() << " RTF bytes, not " << lines.rtf.size();
        EXPECT_EQ(blocks.figures, lines.figures);
        EXPECT_EQ(blocks.screen, lines.screen);
        const Outcome failing_blocks = convert(failing, plan_with(fault));
        EXPECT_EQ(failing_blocks.ending, failing_lines.ending);
        EXPECT_TRUE(failing_blocks.rtf == failing_lines.rtf);
        EXPECT_EQ(failing_blocks.screen, failing_lines.screen);
    }
}

// A 3 MB document of real-looking lines, on disk, as a user would have it.
std::string large_document() {
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; ++i) {
        lines.push_back("Line " + std::to_string(i) + "<1D>of a <1B><81>large<1B><80><1E>document, {with} \\ bytes.");
    }
    return test::unescape(test::first_word_document(lines));
}

// The real program under an address-space limit, from the lowest that it
// starts with up: whatever the limit, it converts the document as without one,
// or ends with "Out of string space" leaving the old RTF as it was; it never
// aborts, never leaves the old RTF empty with nothing said.
TEST(MemoryFaults, AddressSpaceLimitsNeverAbort) {
#ifdef BRASKO_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit any address-space limit";
#endif
    if (usable_processors() < 2) GTEST_SKIP() << "a single processor: no helper threads to run out of memory";
    const std::string document = large_document();
    ASSERT_GT(document.size(), 3u * 1024 * 1024);
    const std::string reference = test::reference_rtf("LARGE.DOC", document);
    test::ScratchDirectory scratch;
    test::write_file("LARGE.DOC", document);
    int converted = 0, out_of_memory = 0;
    for (int megabytes = 8; megabytes <= 48; megabytes += 4) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB, round " + std::to_string(round));
            test::write_file("LARGE.RTF", "the old RTF");
            const test::RunResult run = test::run_shell("cd '" + scratch.path().string() + "' && ulimit -v " +
                                                        std::to_string(megabytes * 1024) + " && printf y | '" +
                                                        test::brasko_binary().string() + "' LARGE.DOC 2>&1");
            if (run.status == 127 && run.output.find("LARGE") == std::string::npos) continue;  // too small to start
            const std::string rtf = test::read_file("LARGE.RTF");
            EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
            if (run.status == 0) {
                ++converted;
                EXPECT_TRUE(rtf == reference) << rtf.size() << " RTF bytes, not " << reference.size();
            } else {
                ++out_of_memory;
                EXPECT_EQ(run.status, exit_error) << run.output;
                EXPECT_TRUE(test::has_error_report(run.output, "Out of string space")) << run.output;
                // An RTF that stood there is replaced whole or not at all.
                EXPECT_EQ(rtf, "the old RTF") << rtf.size() << " RTF bytes";
                EXPECT_FALSE(fs::exists(scratch.path() / "LARGE.RTF.new"));
            }
        }
    }
    std::cout << "converted " << converted << " times, out of string space " << out_of_memory << " times\n";
    EXPECT_GT(converted, 0);
}

// The peak memory of a run of the real program on the document, as
// /usr/bin/time tells it (a process's own peak would count the test's memory
// that it started with); 0 when there is no /usr/bin/time.
long peak_memory_kb(const std::string& name, const std::string& document, const std::string& options = "",
                    const std::vector<std::pair<std::string, std::string>>& files = {}) {
    if (!fs::exists("/usr/bin/time")) return 0;
    test::ScratchDirectory scratch;
    test::write_file(name, document);
    for (const auto& [file_name, bytes] : files) test::write_file(file_name, bytes);
    const test::RunResult run = test::run_shell("/usr/bin/time -f 'peak %M' '" + test::brasko_binary().string() + "' " +
                                                options + name + " </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::size_t at = run.output.rfind("peak ");
    return at == std::string::npos ? 0 : std::stol(run.output.substr(at + 5));
}

// Lines of nothing but tab fills give seven times their bytes in RTF and a
// note for each: the blocks in flight may not hold it all. Peak memory stays
// within 8 MB, as for any document.
TEST(MemoryFaults, TabFillsTakeNoMoreMemoryThanText) {
#ifdef BRASKO_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
    std::string tab_fills = test::first_word_document({});
    while (tab_fills.size() < 3 * 1024 * 1024) tab_fills += std::string(1000, '\x1d') + "\r\n";
    const long text = peak_memory_kb("TEXT.DOC", large_document());
    const long fills = peak_memory_kb("FILLS.DOC", tab_fills);
    if (text == 0) GTEST_SKIP() << "no /usr/bin/time to measure with";
    std::cout << "peak memory: " << text << " kB for text, " << fills << " kB for tab fills\n";
    EXPECT_LT(fills - text, 1024) << fills << " kB for tab fills against " << text << " kB for text";
    EXPECT_LT(fills, 8 * 1024);
}

// Pictures as large as they may be: of random bytes (a PNG as large as the
// pixels, its RTF twice that), of plain runs padded with zeros to the 8 MB a
// picture file may have, and the random one placed twenty times (past the
// 64 MB of pictures a document may take). Peak memory stays within 16 MB.
TEST(MemoryFaults, PicturesTakeBoundedMemory) {
#ifdef BRASKO_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
    const std::string head = test::first_word_document({});
    auto placing = [&](const std::string& picture, int times) {
        std::string document = head;
        for (int i = 0; i < times; ++i)
            document +=
                "Before it\r\n\x1f"
                "8000300001\\" +
                picture + "\r\n";
        return document;
    };
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"NOISY.IMG", test::largest_gem_image(8, true)},
        {"PADDED.IMG", test::largest_gem_image(8, false, 8 * 1024 * 1024)},
    };
    struct Case {
        std::string document;
        int times;
        std::string picture;
    };
    for (const Case& c : std::vector<Case>{
             {"NOISY.DOC", 1, "NOISY.IMG"}, {"PADDED.DOC", 1, "PADDED.IMG"}, {"TWENTY.DOC", 20, "NOISY.IMG"}}) {
        const long peak = peak_memory_kb(c.document, placing(c.picture, c.times), "--pictures ", pictures);
        if (peak == 0) GTEST_SKIP() << "no /usr/bin/time to measure with";
        std::cout << "peak memory: " << peak << " kB for " << c.document << "\n";
        EXPECT_LT(peak, 16 * 1024) << c.document;
    }
}

}  // namespace
}  // namespace brasko
