/*
 * Checks a text screen of 80 columns by 25 rows held in memory: where text lands, when it wraps or
 * scrolls, which colours the cells keep, and what an attached display is told. The screen tests
 * write through print_at or straight to the model, then read rows, cells and the cursor back, with
 * columns and rows counted from 1. Two Display types record the calls the model makes, so that the
 * order of the hooks and of the plain output lines can be compared. The tests at the end cover
 * scripted keys and the code page 437 tables.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/screen_text.h"
#include "support/test_support.h"

namespace brasko {
namespace {

// Stands for the cells to the left of a text. row() drops trailing blanks but keeps leading ones,
// so a text printed at column 5 is expected after blanks(4).
std::string blanks(std::size_t count) { return std::string(count, ' '); }

// print_at takes no screen argument, so the TestScreen has to exist before the first call. Five
// characters from column 5 fill columns 5 to 9 and leave the cursor at 10; the empty row 5 shows
// that the two numbers were not swapped.
TEST(ScreenModel, PrintAtTakesTheColumnBeforeTheRow) {
    test::TestScreen screen;
    print_at(5, 2, "TITLE");
    EXPECT_EQ(screen.row(2), blanks(4) + "TITLE");
    EXPECT_EQ(screen.row(5), "");
    EXPECT_EQ(screen.model().cursor_column(), 10);
    EXPECT_EQ(screen.model().cursor_row(), 2);
}

// A and B take columns 79 and 80 of row 3, C and D columns 1 and 2 of row 4, which leaves the
// cursor at column 3.
TEST(ScreenModel, TextPastColumn80GoesOnInTheNextRow) {
    test::TestScreen screen;
    print_at(79, 3, "ABCD");
    EXPECT_EQ(screen.row(3), blanks(78) + "AB");
    EXPECT_EQ(screen.row(4), "CD");
    EXPECT_EQ(screen.model().cursor_column(), 3);
    EXPECT_EQ(screen.model().cursor_row(), 4);
}

// After the 80th character the cursor stays at column 80 instead of moving on. The wrap waits
// until more text comes, so a full bottom row does not push row 1 off.
TEST(ScreenModel, WritingTheLastCellOfRow25NeverScrolls) {
    test::TestScreen screen;
    print_at(1, 1, "TOP");
    print_at(1, 25, std::string(80, 'Z'));
    EXPECT_EQ(screen.row(1), "TOP");
    EXPECT_EQ(screen.row(25), std::string(80, 'Z'));
    EXPECT_EQ(screen.model().cursor_column(), 80);
    EXPECT_EQ(screen.model().cursor_row(), 25);
}

// X fills the last cell and Y then forces the wrap that was held back. The screen moves up one row
// before Y is written, so X ends in row 24, Y starts row 25, and TOP is gone.
TEST(ScreenModel, TextGoingOnAfterTheLastCellScrollsFirst) {
    test::TestScreen screen;
    print_at(1, 1, "TOP");
    print_at(1, 2, "SECOND");
    print_at(80, 25, "XY");
    EXPECT_EQ(screen.row(1), "SECOND");
    EXPECT_EQ(screen.row(24), blanks(79) + "X");
    EXPECT_EQ(screen.row(25), "Y");
}

TEST(ScreenModel, LineEndsMoveDownAndScrollFromRow25) {
    test::TestScreen screen;
    ScreenModel& model = screen.model();
    print_at(7, 3, "ABC");
    model.new_line();
    EXPECT_EQ(model.cursor_column(), 1);
    EXPECT_EQ(model.cursor_row(), 4);

    // The line end in row 25 moves every row up by one: FIRST drops off, ABC goes from row 3 to
    // row 2, LAST from 25 to 24, and the cursor stays in the new blank bottom row.
    print_at(1, 1, "FIRST");
    print_at(1, 25, "LAST");
    model.new_line();
    EXPECT_EQ(screen.row(1), "");  // row 2 was blank
    EXPECT_EQ(screen.row(2), blanks(6) + "ABC");
    EXPECT_EQ(screen.row(24), "LAST");
    EXPECT_EQ(screen.row(25), "");
    EXPECT_EQ(model.cursor_row(), 25);
    EXPECT_EQ(model.cursor_column(), 1);
}

// Changing the colours affects later writes only: Q keeps black on cyan after the switch. The
// third cell was not written to and holds a blank in light grey on black.
TEST(ScreenModel, CellsKeepTheColoursTheyWereWrittenIn) {
    test::TestScreen screen;
    ScreenModel& model = screen.model();
    model.set_colours(colour_black, colour_cyan);
    print_at(1, 1, "Q");
    model.set_colours(colour_light_grey, colour_black);
    print_at(2, 1, "R");
    EXPECT_EQ(model.cell(1, 1), (ScreenModel::Cell{'Q', colour_black, colour_cyan}));
    EXPECT_EQ(model.cell(2, 1), (ScreenModel::Cell{'R', colour_light_grey, colour_black}));
    EXPECT_EQ(model.cell(3, 1), (ScreenModel::Cell{' ', colour_light_grey, colour_black}));
}

// The far corner cell is checked because no text was printed there: its new colours can only have
// come from the clear.
TEST(ScreenModel, ClearBlanksInTheCurrentColoursAndHomesTheCursor) {
    test::TestScreen screen;
    ScreenModel& model = screen.model();
    print_at(10, 10, "TEXT");
    model.set_colours(colour_black, colour_light_grey);
    model.clear_screen();
    EXPECT_EQ(screen.row(10), "");
    EXPECT_EQ(model.cell(80, 25), (ScreenModel::Cell{' ', colour_black, colour_light_grey}));
    EXPECT_EQ(model.cursor_column(), 1);
    EXPECT_EQ(model.cursor_row(), 1);
}

// Row 2 is written first, then 4, 1 and 5, and the text comes out in that order, not from top to
// bottom. Only what a row holds at the time of the call counts, so the 43% figure that was written
// over does not appear. Blanks at the start of a row are dropped here.
TEST(ScreenModel, ChangedRowsComeInTheOrderTheyWereFirstWritten) {
    test::TestScreen screen;
    ScreenModel& model = screen.model();
    print_at(5, 2, "BRASKO");
    print_at(5, 4, "Processing A.DOC");
    print_at(1, 1, " OK ? ");
    print_at(1, 1, " OK ? Y");  // the answer rewrites the row; it keeps its place
    print_at(5, 5, " 43% Completed");
    print_at(5, 5, "Successfully created new file : A.RTF");
    EXPECT_EQ(changed_rows_text(model), "BRASKO\nProcessing A.DOC\nOK ? Y\nSuccessfully created new file : A.RTF\n");

    // From here on only rows that differ from what was marked as seen are given. Blanks written on
    // a blank row are no change either, so row 7 adds no empty line.
    model.mark_rows_seen();
    EXPECT_EQ(changed_rows_text(model), "");
    print_at(5, 4, "Processing A.DOC");  // the same bytes again change nothing
    EXPECT_EQ(changed_rows_text(model), "");
    print_at(1, 7, "   ");
    EXPECT_EQ(changed_rows_text(model), "");
}

// Unlike the changed rows, the whole screen keeps the blanks before a text and gives an empty line
// for each blank row above the last one in use: one for row 1 and two for rows 3 and 4.
TEST(ScreenModel, ScreenTextStopsAtTheLastRowThatIsNotBlank) {
    test::TestScreen screen;
    print_at(5, 2, "TITLE   ");
    print_at(5, 5, "DONE");
    EXPECT_EQ(screen_text(screen.model()), "\n    TITLE\n\n\n    DONE\n");
}

// A display that records what the model tells it, to see the plain-line hooks.
struct RecordingDisplay : Display {
    std::vector<std::string> events;
    void present(const ScreenModel&, bool urgent) override { events.push_back(urgent ? "urgent" : "present"); }
    // Reads row 1 during the call, so the recorded letters show whether the row was still there
    // when the hook ran.
    void row_scrolled_off(const ScreenModel& model) override {
        events.push_back("scroll:" + model.row_text(1).substr(0, 3));
    }
    void before_clear(const ScreenModel& model) override {
        events.push_back("clear:" + model.row_text(1).substr(0, 3));
    }
    bool redirected() const override { return true; }
};

// The print gives the first present, and locate records nothing. The line end in row 25 gives
// scroll:ONE and a present. The clear then finds row 1 already blank, hence three blanks after
// clear:, and presents again. Waiting for a key gives the urgent one.
TEST(ScreenModel, TellsTheDisplayBeforeRowsVanishAndPresentsUrgentlyWhenWaiting) {
    test::TestScreen screen;
    ScreenModel& model = screen.model();
    RecordingDisplay display;
    model.set_display(&display);
    print_at(1, 1, "ONE");
    model.locate(1, 25);
    model.new_line();
    model.clear_screen();
    screen.keys().type("k");
    EXPECT_EQ(model.read_key(true)->character, 'k');
    // The display is declared after the screen and so is destroyed first; detaching it keeps the
    // model from holding a pointer to a dead object.
    model.set_display(nullptr);
    EXPECT_EQ(display.events,
              (std::vector<std::string>{"present", "scroll:ONE", "present", "clear:   ", "present", "urgent"}));
}

// Writes the changed rows out as output that is not a terminal does: at each
// scroll, when the rows are complete, and at the end.
struct PlainRecorder : Display {
    explicit PlainRecorder(ScreenModel& model) : model_(model) {}
    std::string text;
    // Kept from one write_out to the next, because a scroll can come in the middle of a long line
    // and the rest of it then belongs to a later call.
    bool line_open = false;
    void present(const ScreenModel&, bool) override {}
    void row_scrolled_off(const ScreenModel&) override { write_out(); }
    void rows_complete(const ScreenModel&) override { write_out(); }
    bool redirected() const override { return true; }
    void write_out() {
        text += changed_rows_text(model_, line_open);
        // Marking the rows after taking their text keeps the next call from giving the same rows
        // again.
        model_.mark_rows_seen();
    }

private:
    ScreenModel& model_;
};

// Each case writes to a fresh screen and names the plain lines that must come out. A row that
// filled up because the text ran on is joined to the next one; a row that was ended or written
// over is not.
TEST(ScreenModel, PlainLinesHoldEachMessageWholeHoweverLongAndInOrder) {
    const std::string long_name(60, 'n');
    struct Case {
        std::string name;
        std::function<void(ScreenModel&)> writes;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"text past column 80 is one line",
         [&](ScreenModel&) { print_at(5, 5, "Successfully created new file : " + long_name); },
         "Successfully created new file : " + long_name + "\n"},
        {"a blank at the cut stays, over three rows",
         [](ScreenModel&) { print_at(1, 6, std::string(79, 'a') + " " + std::string(80, 'b') + "c"); },
         std::string(79, 'a') + " " + std::string(80, 'b') + "c\n"},
        {"a full row and a line end are two lines",
         [](ScreenModel& model) {
             // The row is full and the cursor still waits at column 80, so the line end must count
             // as the end of this line and not as text running on into row 9.
             print_at(1, 8, std::string(80, 'f'));
             model.new_line();
             model.write("next");
         },
         std::string(80, 'f') + "\nnext\n"},
        {"the rest written over from elsewhere is a row of its own",
         [](ScreenModel&) {
             // 80 of the 85 characters fill row 6 and five run on into row 7. The Y at column 10
             // then makes row 7 a row of its own: five x, four blanks and Y.
             print_at(1, 6, std::string(85, 'x'));
             print_at(10, 7, "Y");
         },
         std::string(80, 'x') + "\nxxxxx    Y\n"},
        {"a line that a scroll cuts stays one line",
         [&](ScreenModel& model) {
             print_at(1, 24, "    TOP");
             // 4 blanks, 8 characters and three names of 60 make 192, which is two full rows and
             // 32 more. Starting in row 25 the text scrolls twice while it is being written, so
             // its parts go out in separate calls and must still join up.
             print_at(1, 25, "    D.DOC : " + long_name + long_name + long_name);
             model.new_line();
             model.write("next");
         },
         "TOP\nD.DOC : " + long_name + long_name + long_name + "\nnext\n"},
        {"complete rows go out before row 1 is written again",
         [](ScreenModel& model) {
             print_at(1, 1, " OK to overwrite A.RTF ? Y");
             print_at(1, 4, "    A.DOC : Successfully created new file : A.RTF");
             // Without this call the second question would replace the first in row 1 before the
             // first had been written out.
             model.rows_complete();
             print_at(1, 1, " OK to overwrite B.RTF ? N");
         },
         "OK to overwrite A.RTF ? Y\nA.DOC : Successfully created new file : A.RTF\nOK to overwrite B.RTF ? N\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestScreen screen;
        PlainRecorder plain(screen.model());
        screen.model().set_display(&plain);
        c.writes(screen.model());
        // Takes the rows that no scroll and no rows_complete has sent out yet; for the cases
        // without either, this is the only output.
        plain.write_out();
        screen.model().set_display(nullptr);
        EXPECT_EQ(plain.text, c.lines);
    }
}

// An extended key arrives as character 0 with its code in scan. Once the script is empty a waiting
// read gives Esc (27), so code that waits for a key gets an answer instead of hanging.
TEST(ScriptedKeys, AnswerEscWhenWaitingAndNothingWhenPollingOnceRunOut) {
    ScriptedKeys keys;
    keys.type("a");
    keys.press_extended(59);
    EXPECT_EQ(keys.next_key(false)->character, 'a');
    const KeyPress f1 = *keys.next_key(true);
    EXPECT_EQ(f1.character, 0);
    EXPECT_EQ(f1.scan, 59);
    EXPECT_FALSE(keys.next_key(false).has_value());
    EXPECT_EQ(keys.next_key(true)->character, 27);
}

TEST(CodePage437, EveryByteHasItsOwnGlyph) {
    // 0x00 shows blank like 0x20; every other byte reads back from its glyph.
    EXPECT_EQ(cp437_to_unicode(0x00), U' ');
    // Starts at 1 because 0x00 shares the blank with 0x20 and could not be read back. If two other
    // bytes shared a glyph, the way back could give only one of them and the other would fail
    // here.
    for (int byte = 1; byte < 256; ++byte) {
        const std::optional<unsigned char> back = unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(byte)));
        ASSERT_TRUE(back.has_value()) << byte;
        EXPECT_EQ(*back, byte);
    }
    EXPECT_FALSE(unicode_to_cp437(U'\u20AC').has_value());  // the euro sign came after code page 437
}

// 0x1B and 0x7F are in the table because they must come out as an arrow and a house, not pass
// through as control codes.
TEST(CodePage437, ShowsTheFrameShadesAndLettersAsUnicode) {
    struct Case {
        unsigned char byte;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {0xB2, "\u2593"}, {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"},
        {0xBA, "\u2551"}, {0xC8, "\u255A"}, {0xBC, "\u255D"}, {0xC7, "\u255F"}, {0xC4, "\u2500"},
        {0xB6, "\u2562"}, {0xCC, "\u2560"}, {0xB9, "\u2563"}, {0x82, "\u00E9"}, {0x9E, "\u20A7"},
        {0xE1, "\u00DF"}, {0x1B, "\u2190"}, {0x7F, "\u2302"}, {0xFF, "\u00A0"}, {'A', "A"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_cp437_as_utf8(out, std::string(1, static_cast<char>(c.byte)));
        // The byte is printed as a number, since many of these values would be unreadable as
        // characters in a failure message.
        EXPECT_EQ(out, c.utf8) << int(c.byte);
    }
}

// A typed character is the byte that shows it, unless that byte is a control
// code: the arrow that shows 27 is no Esc, the note that shows 13 no Enter.
TEST(CodePage437, TypedCharactersGiveTheirBytesButNeverAControlCode) {
    // An empty byte means the character cannot be typed. That holds for glyphs of control codes,
    // 0x7F included, for the euro sign, which the code page lacks, and for the control character
    // U+0085, which must not turn into byte 0x85. The no-break space keeps its own byte 0xFF and
    // does not become 0x20.
    struct Case {
        char32_t typed;
        std::optional<unsigned char> byte;
    };
    const std::vector<Case> cases = {
        {U'\u2190', std::nullopt},
        {U'\u266A', std::nullopt},
        {U'\u25D8', std::nullopt},
        {U'\u263A', std::nullopt},
        {U'\u25BC', std::nullopt},
        {U'\u2302', std::nullopt},
        {U'\u20AC', std::nullopt},
        {U'\u0085', std::nullopt},
        {U'A', 'A'},
        {U' ', ' '},
        {U'~', '~'},
        {U'\u00E9', 0x82},
        {U'\u2593', 0xB2},
        {U'\u00A0', 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_character_byte(c.typed), c.byte) << static_cast<std::uint32_t>(c.typed);
    }
}

}  // namespace
}  // namespace brasko
