#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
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

using LongRun = test::ConversionFixture;
using test::document_head;

// The figure for a read position, by exact whole-number arithmetic: the
// rounded hundredfold share of whole blocks, halves away from zero.
std::string exact_figure(std::int64_t position, std::int64_t total) {
    char text[32];
    std::snprintf(text, sizeof text, "%3lld%% Completed",
                  static_cast<long long>((200 * position + total) / (2 * total)));
    return text;
}

// K.DOC: the head and that many lines, each with one tab fill; gives the document.
std::string write_tab_fill_document(int lines) {
    std::string document = document_head;
    for (int i = 0; i < lines; ++i)
        document +=
            "ab\x1D"
            "cd\r\n";
    test::write_file("K.DOC", document);
    return document;
}

// Every change of the figure is shown, and only a change, over thousands of
// lines of every length: none is skipped by working it out only when it can change.
TEST_F(LongRun, EveryChangeOfTheFigureIsShownOnce) {
    for (const int lines : {40, 20000}) {
        SCOPED_TRACE(lines);
        std::string document = document_head;
        std::vector<std::int64_t> consumed_after;  // bytes read once each text line is taken
        for (int i = 0; i < lines; ++i) {
            document += std::string(2 + (i * 37) % 150, 'x') + "\r\n";
            consumed_after.push_back(static_cast<std::int64_t>(document.size()));
        }
        test::write_file("P.DOC", document);
        const auto total = static_cast<std::int64_t>(document.size() / 128);
        std::vector<std::string> expected;
        for (const std::int64_t consumed : consumed_after) {
            const std::string figure = exact_figure((consumed + 127) / 128, total);
            if (expected.empty() || expected.back() != figure) expected.push_back(figure);
        }
        screen.figures.clear();
        std::filesystem::remove("P.RTF");
        convert_document(settings, "P.DOC", "P.RTF");
        EXPECT_EQ(screen.figures, expected);
    }
}

// Without a key waiting the keyboard is looked at no more than once in 4 KB
// of the document, however many 0x1D bytes it holds.
TEST_F(LongRun, KeyboardIsLookedAtSeldomWhenNoKeyWaits) {
    const std::string document = write_tab_fill_document(20000);
    keys.set_redirected(false);  // typed at the keyboard
    convert_document(settings, "K.DOC", "K.RTF");
    EXPECT_GE(keys.looks, 1);
    EXPECT_LE(keys.looks, static_cast<int>(document.size() / 4096) + 1);
    EXPECT_NE(screen.row_text(5).find("Successfully created new file"), std::string::npos);
}

// Keys typed ahead are taken one at each 0x1D, and the space bar among them stops the run there.
TEST_F(LongRun, KeysTypedAheadAreTakenOneAtEachTabFill) {
    write_tab_fill_document(2000);
    keys.set_redirected(false);  // typed at the keyboard
    keys.type("xyz ");
    const ProgramExit exit = test::expect_program_exit([&] { convert_document(settings, "K.DOC", "K.RTF"); });
    EXPECT_EQ(exit.status, exit_stop);
    const std::string rtf = test::read_file("K.RTF");
    std::size_t tabs = 0;
    for (std::size_t at = rtf.find("ab\\tab "); at != std::string::npos; at = rtf.find("ab\\tab ", at + 1)) ++tabs;
    EXPECT_EQ(tabs, 4u);
    EXPECT_EQ(rtf.substr(rtf.size() - 7), "ab\\tab ");
    EXPECT_EQ(keys.pending(), 0u);
}

// Keys from a file answer the questions in order: a look at a tab fill leaves
// any byte but a space for the next question. Three documents whose RTF files
// exist, answered y, n, y.
TEST_F(LongRun, KeysFromAFileAreLeftForTheQuestionsBehindTheTabFills) {
    write_tab_fill_document(2000);
    keys.type("yny");
    std::vector<DocumentOutcome> outcomes;
    for (const char* rtf : {"A.RTF", "B.RTF", "C.RTF"}) {
        test::write_file(rtf, "old\r\n");
        outcomes.push_back(convert_document(settings, "K.DOC", rtf));
    }
    const std::vector<DocumentOutcome> expected = {DocumentOutcome::converted, DocumentOutcome::skipped,
                                                   DocumentOutcome::converted};
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(test::read_file("B.RTF"), "old\r\n");
    EXPECT_EQ(keys.pending(), 0u);
}

// Keys from a file or pipe are answers, not a space bar: a conversion never
// looks at them, a space among them included, and leaves them all.
TEST_F(LongRun, KeysFromAFileAreNeverReadByAConversion) {
    write_tab_fill_document(2000);
    for (const std::string_view waiting : {" ", "x "}) {
        SCOPED_TRACE(waiting);
        keys.discard();
        keys.type(waiting);
        keys.looks = 0;
        std::filesystem::remove("K.RTF");
        EXPECT_EQ(convert_document(settings, "K.DOC", "K.RTF"), DocumentOutcome::converted);
        EXPECT_EQ(keys.looks, 0);
        EXPECT_EQ(keys.pending(), waiting.size());
        const std::string rtf = test::read_file("K.RTF");
        EXPECT_EQ(rtf.substr(rtf.size() - 3), "}\r\n");
    }
}

}  // namespace
}  // namespace brasko
