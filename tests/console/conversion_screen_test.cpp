#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/conversion_screen.h"
#include "console/run_fixture.h"
#include "console/screen_model.h"
#include "frame/console_port.h"
#include "frame/program_exit.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::unescape;

// A page-layout line and a first ruler of 20 columns, and the RTF they give.
using test::document_head;
const std::string rtf_head =
    "{\\rtf1\\ansi \\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}}\r\n"
    "\\margt1920\\margb1920\\margl1152\\margr7920\\paperh16805\\paperw11952\\sectd\\headery720\\footery720\r\n"
    "{\\header \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }\r\n"
    "{\\footer \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }\r\n"
    "\\f0 \\fs24 \r\n"
    "\\pard \\f0 \\fs24 ";

struct ConversionRunTest : ::testing::Test {
    test::ScratchDirectory scratch;
    test::TestScreen screen;
    ConversionState state;
    Settings settings;

    void convert(std::string_view document, std::string_view rtf) { convert_document(settings, document, rtf); }
};

TEST_F(ConversionRunTest, WritesTheRtfAndReportsOnRowsFourAndFive) {
    test::write_file("A.DOC", document_head + "ab\r\n");
    convert("A.DOC", "A.RTF");
    EXPECT_EQ(test::read_file("A.RTF"), rtf_head + "ab\\par \r\n\\li0 \\fi0 \\ql }\r\n");
    EXPECT_EQ(screen.row(1), "");  // no question when there is nothing to overwrite
    EXPECT_EQ(screen.row(4), "    Processing A.DOC");
    EXPECT_EQ(screen.row(5), "    Successfully created new file : A.RTF");
    EXPECT_EQ(screen.model().cursor_row(), 6);
    EXPECT_EQ(screen.model().cursor_column(), 1);
}

// Lines that end in LF alone are read as lines, and row 6 says so.
TEST_F(ConversionRunTest, LineFeedsAloneAreReadAsLineEndsWithAWarning) {
    std::string head = document_head;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n")) head.erase(at, 1);
    test::write_file("A.DOC", head + "ab\n");
    convert("A.DOC", "A.RTF");
    EXPECT_EQ(test::read_file("A.RTF"), rtf_head + "ab\\par \r\n\\li0 \\fi0 \\ql }\r\n");
    EXPECT_EQ(screen.row(5), "    Successfully created new file : A.RTF");
    EXPECT_EQ(screen.row(6), "    Warning: lines end in LF alone, not in CR LF as First Word ends them");
    EXPECT_EQ(screen.model().cursor_row(), 7);
}

TEST_F(ConversionRunTest, MissingDocumentShowsAndWritesNothing) {
    convert("NONE.DOC", "NONE.RTF");
    EXPECT_EQ(screen.row(4), "");
    EXPECT_FALSE(std::filesystem::exists("NONE.RTF"));
}

TEST_F(ConversionRunTest, ExistingRtfIsOverwrittenOnlyAfterY) {
    struct Case {
        std::string_view key;
        bool overwritten;
    };
    const std::vector<Case> cases = {{"y", true}, {"Y", true}, {"n", false}, {"\r", false}, {"\x1B", false}};
    test::write_file("A.DOC", document_head + "ab\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(test::escape(c.key));
        test::write_file("A.RTF", "old");
        screen.keys().type(c.key);
        convert("A.DOC", "A.RTF");
        EXPECT_EQ(screen.row(1).rfind(" OK to overwrite A.RTF ? ", 0), 0u) << screen.row(1);
        EXPECT_EQ(test::read_file("A.RTF") == "old", !c.overwritten);
        EXPECT_EQ(screen.row(5).find("Successfully created new file : A.RTF") != std::string::npos, c.overwritten);
        screen.model().clear_screen();
    }
}

TEST_F(ConversionRunTest, DocumentNamedLikeItsRtfIsLeftAlone) {
    const std::string document = document_head + "ab\r\n";
    test::write_file("LETTER.RTF", document);
    screen.keys().type("y");
    const ProgramExit exit = test::expect_program_exit([&] { convert("LETTER.RTF", "LETTER.RTF"); });
    EXPECT_EQ(exit.status, exit_error);
    EXPECT_EQ(exit.message, "File already open");
    EXPECT_EQ(test::read_file("LETTER.RTF"), document);
}

// The space bar at a 0x1D ends the run: the RTF file keeps what was written
// up to that byte, its tab included, and gets no closing brace.
TEST_F(ConversionRunTest, SpaceBarAtATabFillStopsTheRun) {
    test::write_file("A.DOC", document_head + unescape("ab<1D>cd<0D><0A>ef<0D><0A>"));
    screen.keys().set_redirected(false);  // typed at the keyboard
    screen.keys().type(" ");
    const ProgramExit exit = test::expect_program_exit([&] { convert("A.DOC", "A.RTF"); });
    EXPECT_EQ(exit.status, exit_stop);
    EXPECT_EQ(exit.message, "STOP");
    EXPECT_EQ(test::read_file("A.RTF"), rtf_head + "ab\\tab ");
    EXPECT_EQ(screen.row(5), "");  // no success message
}

// Keys are looked at only at 0x1D bytes; any key typed but the space bar is taken and lost.
TEST_F(ConversionRunTest, OtherKeysAreDroppedAndOnlyTabFillsLookAtTheKeyboard) {
    screen.keys().set_redirected(false);  // typed at the keyboard
    struct Case {
        std::string_view text_line;
        std::string_view key;
        std::size_t keys_left;
    };
    const std::vector<Case> cases = {{"ab<1D>cd", "x", 0}, {"abcd", " ", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_line);
        test::write_file("A.DOC", document_head + unescape(c.text_line) + "\r\n");
        screen.keys().discard();
        screen.keys().type(c.key);
        convert("A.DOC", "A.RTF");
        EXPECT_EQ(screen.keys().pending(), c.keys_left);
        const std::string rtf = test::read_file("A.RTF");
        EXPECT_EQ(rtf.substr(rtf.size() - 3), "}\r\n");
        std::filesystem::remove("A.RTF");
    }
}

using ProgressTest = test::ConversionFixture;

// 1000 bytes are 7 whole blocks. The head ends at byte 38, then nine text
// lines of 100 bytes and one of 62: read positions 2, 2, 3, 4, 5, 5, 6, 7, 8, 8
// blocks. The text line numbered `tab_line` (from 1) ends with a 0x1D.
std::string thousand_byte_document(int tab_line) {
    std::string document = document_head;
    for (int i = 1; i <= 9; ++i) document += std::string(97, 'x') + (i == tab_line ? '\x1D' : 'x') + "\r\n";
    document += std::string(60, 'y') + "\r\n";
    return document;
}

// A figure is written only when it differs from the one shown.
TEST_F(ProgressTest, FigureOfReadBlocksAgainstWholeBlocksWrittenWhenItChanges) {
    const std::string document = thousand_byte_document(0);
    ASSERT_EQ(document.size(), 1000u);
    test::write_file("P.DOC", document);
    convert_document(settings, "P.DOC", "P.RTF");
    const std::vector<std::string> expected = {" 29% Completed", " 43% Completed", " 57% Completed", " 71% Completed",
                                               " 86% Completed", "100% Completed", "114% Completed"};
    EXPECT_EQ(screen.figures, expected);
    EXPECT_EQ(screen.row_text(5).substr(0, 38), "    Successfully created new file : P.");
}

TEST_F(ProgressTest, StopLeavesTheFigureOnRowFive) {
    test::write_file("P.DOC", thousand_byte_document(3));
    keys.set_redirected(false);  // typed at the keyboard
    keys.type(" ");
    const ProgramExit exit = test::expect_program_exit([&] { convert_document(settings, "P.DOC", "P.RTF"); });
    EXPECT_EQ(exit.status, exit_stop);
    EXPECT_EQ(screen.row_text(5).substr(0, 19), "     43% Completed ");
}

TEST_F(ProgressTest, DocumentUnderOneBlockShowsNoFigureAndConverts) {
    test::write_file("S.DOC", document_head + "ab\r\n");
    convert_document(settings, "S.DOC", "S.RTF");
    EXPECT_TRUE(screen.figures.empty());
    EXPECT_EQ(test::read_file("S.RTF"), rtf_head + "ab\\par \r\n\\li0 \\fi0 \\ql }\r\n");
}

}  // namespace
}  // namespace brasko
