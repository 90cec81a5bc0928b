// Long and hostile documents through the real program: the longest line there
// may be and one byte more, 100,000 rulers, 30,000 fill bytes in a line, every
// style byte, a document of nothing but format lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/rtf_check.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

constexpr int exit_error = 1;
constexpr int exit_stop = 2;

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The RTF of a document whose last line is its first ruler, without the closing
// "}": what any later failure must leave in the file at the least.
std::string without_closing_brace(std::string rtf) {
    EXPECT_TRUE(rtf.ends_with("}\r\n"));
    rtf.resize(rtf.size() - 3);
    return rtf;
}

// Converts one document in a fresh place; checks that the document is unchanged.
struct Conversion {
    ProgramRun run;
    std::string rtf;
};

Conversion convert(const std::string& document, std::string_view keys = "") {
    WorkPlace place;
    place.write("HOSTILE.DOC", document);
    const std::uint64_t before = file_checksum(place.work() / "HOSTILE.DOC");
    Conversion result{place.run({"HOSTILE.DOC"}, keys), place.read("HOSTILE.RTF")};
    EXPECT_EQ(file_checksum(place.work() / "HOSTILE.DOC"), before);
    return result;
}

TEST(HostileDocuments, LongestLineConvertsAndOneByteMoreIsRefused) {
    const std::string before = first_word_document({"Before."});
    for (const std::size_t length : {std::size_t{32766}, std::size_t{32767}}) {
        SCOPED_TRACE(length);
        const std::string line(length, 'a');
        const Conversion result = convert(before + line + "\r\nAfter.\r\n");
        if (length == 32766) {
            EXPECT_EQ(result.run.status, 0) << result.run.output;
            EXPECT_EQ(rtf_problems(result.rtf), "");
            EXPECT_NE(result.rtf.find(line + "\\par "), std::string::npos);
            EXPECT_NE(result.rtf.find("After."), std::string::npos);
        } else {
            EXPECT_EQ(result.run.status, exit_error) << result.run.output;
            EXPECT_TRUE(has_error_report(result.run.output, "Illegal function call")) << result.run.output;
            // Everything written before the long line was read is kept, and nothing of it.
            EXPECT_EQ(escape(result.rtf), escape(without_closing_brace(reference_rtf("BEFORE.DOC", before))));
        }
    }
}

TEST(HostileDocuments, HundredThousandRulersInConstantMemory) {
    // The small run first and the large document written straight to disk: a
    // run's peak memory counts what this process held when it started the
    // program, which must be the same for both.
    const Conversion small = convert(first_word_document({"End."}));
    WorkPlace place;
    const fs::path path = place.work() / "HOSTILE.DOC";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string body(150, '.');
        out << first_word_document({});
        for (int i = 0; i < 100000; ++i) {
            out << (i % 2 == 0 ? "\x1f"
                                 "9[....#....\x7f" +
                                     body + "]\r\n"
                               : "\x1f"
                                 "9[....\x7f" +
                                     body + "]1100\r\n");
        }
        out << "End.\r\n";
    }
    place.give(path);
    const std::uint64_t before = file_checksum(path);
    const ProgramRun run = place.run({"HOSTILE.DOC"});
    EXPECT_EQ(file_checksum(path), before);
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 2000);
    const std::string rtf = place.read("HOSTILE.RTF");
    EXPECT_EQ(rtf_problems(rtf), "");
    EXPECT_EQ(count(rtf, "\\pard\\tqdec\\tx720\\tx1440 \\f0 \\fs24 "), 50000u);
    EXPECT_EQ(count(rtf, "\\pard\\tx600 \\f0 \\fs20 "), 50000u);
    EXPECT_NE(rtf.find("End.\\par "), std::string::npos);
#ifndef BRASKO_UNDER_ASAN
    // 15 MB read and 3 MB written a piece at a time: memory as for a small document.
    EXPECT_LT(run.max_rss_kb - small.run.max_rss_kb, 4 * 1024)
        << "peak memory " << run.max_rss_kb << " kB against " << small.run.max_rss_kb << " kB";
#endif
}

TEST(HostileDocuments, ThirtyThousandFillBytesAndTheSpaceBar) {
    const std::string head_only = first_word_document({});
    const std::string document = head_only + std::string(30000, '\x1d') + "\r\n";
    struct Case {
        std::string keys;          // the keys typed at the terminal, or standard input
        bool at_terminal;          // typed at a keyboard: the space bar stops the run
        std::size_t tabs_written;  // one a fill byte, until the space bar stops the run
        int status;
    };
    // Bytes from a pipe are answers, never the space bar; at the terminal any
    // other key typed ahead is taken at a fill byte, and the space after it at the next.
    const std::vector<Case> cases = {{"", false, 30000, 0},
                                     {" ", false, 30000, 0},
                                     {"x ", false, 30000, 0},
                                     {" ", true, 1, exit_stop},
                                     {"x ", true, 2, exit_stop}};
    for (const Case& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys + (c.at_terminal ? "\" at the terminal" : "\" from a pipe"));
        Conversion result;
        if (c.at_terminal) {
            WorkPlace place;
            place.write("HOSTILE.DOC", document);
            result = {place.run_at_terminal({"HOSTILE.DOC"}, c.keys), place.read("HOSTILE.RTF")};
        } else {
            result = convert(document, c.keys);
        }
        EXPECT_EQ(result.run.status, c.status) << result.run.output.substr(0, 2000);
        EXPECT_EQ(count(result.rtf, "\\tab \r\n"), c.tabs_written);
        if (c.status == exit_stop) {
            EXPECT_TRUE(has_error_report(result.run.output, "STOP")) << result.run.output;
            // The stop keeps everything up to that fill byte, its tab included, and no closing brace.
            std::string kept = without_closing_brace(reference_rtf("HEAD.DOC", head_only));
            for (std::size_t i = 0; i < c.tabs_written; ++i) kept += "\\tab \r\n";
            EXPECT_EQ(escape(result.rtf), escape(kept));
        } else {
            EXPECT_EQ(rtf_problems(result.rtf), "");
        }
    }
}

TEST(HostileDocuments, EveryStyleByteKeepsEachStyleOnOffOnOff) {
    std::string document = first_word_document({});
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x1a) continue;  // the end of data: it comes last
        document += "a\x1b" + std::string(1, static_cast<char>(byte)) + "b\x1e\r\n";
    }
    document += "a\x1b\x1a";
    const Conversion result = convert(document);
    EXPECT_EQ(result.run.status, 0) << result.run.output;
    EXPECT_EQ(rtf_problems(result.rtf), "");
    EXPECT_EQ(result.rtf.find('\x1b'), std::string::npos) << "a style pair reached the RTF file";
    // Each style's words alternate, on first: no style is turned on twice or off when off.
    const std::vector<std::pair<std::string, std::string>> styles = {{"\\b ", "\\b0 "},    {"\\strike ", "\\strike0 "},
                                                                     {"\\i ", "\\i0 "},    {"\\ul ", "\\ul0 "},
                                                                     {"\\up6 ", "\\up0 "}, {"\\dn6 ", "\\dn0 "}};
    for (const auto& [on, off] : styles) {
        SCOPED_TRACE(on);
        std::size_t at = 0, turned_on = 0;
        bool is_on = false;
        while (true) {
            const std::size_t next_on = result.rtf.find(on, at), next_off = result.rtf.find(off, at);
            if (next_on == std::string::npos && next_off == std::string::npos) break;
            const bool turning_on = next_on < next_off;
            ASSERT_NE(turning_on, is_on) << "at byte " << std::min(next_on, next_off);
            is_on = turning_on;
            turned_on += turning_on ? 1 : 0;
            at = std::min(next_on, next_off) + 1;
        }
        EXPECT_GE(turned_on, 4u);  // bit 0x20 turns on every 64 style bytes
    }
}

// The RTF text outside control words, escapes, braces and line ends.
std::string text_outside_control_words(const std::string& rtf) {
    static const std::regex control(R"(\\[a-z]+-?[0-9]* ?|\\[^a-z]|[{}\r\n])");
    return std::regex_replace(rtf, control, "");
}

TEST(HostileDocuments, DocumentOfOnlyFormatLinesHasNoText) {
    std::string document =
        "\x1f"
        "06603050503\r\n\x1f"
        "1Head\x1f\x1f\r\n\x1f"
        "2\x1f#\x1f\r\n\x1f"
        "9[....\x07....]\r\n";
    for (int i = 0; i < 250; ++i) {
        document +=
            "\x1f"
            "F01100000001\r\n\x1f"
            "R  [....\x07....]0110\r\n\x1f"
            "80030000001\\PICTURE.IMG\r\n"
            "\x1f"
            "9[...\x07..]0010\r\n";
    }
    const Conversion result = convert(document);
    EXPECT_EQ(result.run.status, 0) << result.run.output;
    ASSERT_EQ(rtf_problems(result.rtf), "");
    // Past the head's header and footer groups nothing but control words.
    std::size_t body = 0;
    for (int line = 0; line < 4; ++line) body = result.rtf.find("\r\n", body) + 2;
    EXPECT_EQ(text_outside_control_words(result.rtf.substr(body)), "");
    EXPECT_EQ(count(result.rtf, "\\pard"), 1u + 250u + 2u) << "the first ruler, the later ones and the two head groups";
}

}  // namespace
