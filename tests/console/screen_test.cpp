/*
 * Checks the two prompts that read keys: a yes or no question in row 1 and an editable text field.
 * Each test queues keys on a scripted keyboard, calls the prompt, and compares its answer with
 * what is left on the screen. For the field, the keyboard itself takes a picture of the screen or
 * of the caller's text whenever a key is read, because the states in between are gone when the
 * call returns. A script that runs out answers with Esc, so a prompt still comes to an end.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_model.h"
#include "support/test_support.h"

namespace brasko {
namespace {

// Both ends of the range are included, counted from 1. One cell in other colours is enough for
// false.
bool row_in_colours(const ScreenModel& model, int row, int first, int last, int foreground, int background) {
    for (int column = first; column <= last; ++column) {
        const ScreenModel::Cell& cell = model.cell(column, row);
        if (cell.foreground != foreground || cell.background != background) return false;
    }
    return true;
}

// ---------------------------------------------------------------- ask_yes_no

struct YesNoCase {
    std::string name;
    std::vector<KeyPress> keys;
    bool answer;
    // Kept as a raw byte: Enter and Esc are expected as the bytes 13 and 27 in the cell itself,
    // not as an effect on the cursor.
    std::string shown_answer;  // the byte after " ? "
};

// Up gives character 0, which counts as an answer and means no. The extended key 200 is not taken
// as an answer, so the y behind it decides. With no keys at all, the Esc of the empty script
// answers no.
TEST(AskYesNo, OnlyYAndLowerCaseYMeanYes) {
    const std::vector<YesNoCase> cases = {
        {"y", {{'y', 0}}, true, "Y"},
        {"Y", {{'Y', 0}}, true, "Y"},
        {"n", {{'n', 0}}, false, "N"},
        {"Enter", {{13, 0}}, false, "\r"},
        {"Esc", {{27, 0}}, false, "\x1b"},
        {"Up arrow reads as character 0", {{0, 72}}, false, std::string(1, '\0')},
        {"unknown extended key swallowed", {{0, 200}, {'y', 0}}, true, "Y"},
        {"no keys left", {}, false, "\x1b"},
    };
    for (const YesNoCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestScreen screen;
        for (const KeyPress& key : c.keys) {
            // Character 0 marks an extended key, for which only the scan code matters; the others
            // are queued as plain bytes.
            if (key.character == 0) {
                screen.keys().press_extended(key.scan);
            } else {
                screen.keys().type(std::string(1, static_cast<char>(key.character)));
            }
        }
        EXPECT_EQ(ask_yes_no("OK to overwrite A.RTF"), c.answer);
        std::string expected = " OK to overwrite A.RTF ? " + c.shown_answer;
        // row_text gives all 80 columns, so the expected text is filled up with blanks. The colour
        // check covers the same width: the bar runs to the edge of the screen, not just to the end
        // of the question.
        expected.resize(80, ' ');
        EXPECT_EQ(screen.model().row_text(1), expected);
        EXPECT_TRUE(row_in_colours(screen.model(), 1, 1, 80, colour_black, colour_cyan));
        // The question has to put the normal colours back, or text printed after it would come out
        // in the colours of the bar.
        EXPECT_EQ(screen.model().foreground(), colour_light_grey);
        EXPECT_EQ(screen.model().background(), colour_black);
        EXPECT_EQ(screen.row(2), "");
    }
}

TEST(AskYesNo, TheAnswerShowsInColumn80AfterA75CharacterQuestionAndIsCutAfter76) {
    {
        // One blank, 75 characters and the 3 of the question mark with its blanks make 79, so the
        // answer lands in column 80.
        test::TestScreen screen;
        screen.keys().type("y");
        EXPECT_TRUE(ask_yes_no(std::string(75, 'Q')));
        EXPECT_EQ(screen.model().row_text(1), " " + std::string(75, 'Q') + " ? Y");
        EXPECT_EQ(screen.row(2), "");
    }
    {
        // With 76 characters the row is full before the answer. The Y is not shown and must not
        // run on into row 2, yet the key still counts as yes.
        test::TestScreen screen;
        screen.keys().type("y");
        EXPECT_TRUE(ask_yes_no(std::string(76, 'Q')));
        EXPECT_EQ(screen.model().row_text(1), " " + std::string(76, 'Q') + " ? ");
        EXPECT_EQ(screen.row(2), "");
    }
}

// ---------------------------------------------------------------- edit_field

// What the user saw each time a key was read: the field row and the cursor.
struct Seen {
    std::string row;
    // Holds the cell of column 1 at index 0, so a column needs 1 taken off to find its cell.
    std::vector<ScreenModel::Cell> cells;
    int cursor_column;
    bool cursor_visible;
};

// Black on light grey marks the field while it is being edited, the reverse of the normal colours.
// Both ends of the range are included.
bool highlighted(const Seen& seen, int first, int last) {
    for (int column = first; column <= last; ++column) {
        const ScreenModel::Cell& cell = seen.cells[column - 1];
        if (cell.foreground != colour_black || cell.background != colour_light_grey) return false;
    }
    return true;
}

// Stands in for the keyboard and stores the field row on each read that gives a key. The picture
// is taken before the key is handed back, so it shows the screen as the user saw it when pressing
// that key, not what the key did.
class WatchedKeys : public ScriptedKeys {
public:
    explicit WatchedKeys(const ScreenModel& model) : model_(model) {}
    std::optional<KeyPress> next_key(bool wait) override {
        std::optional<KeyPress> key = ScriptedKeys::next_key(wait);
        // A read that finds no key leaves no picture. The Esc given when the script has run out
        // does leave one.
        if (key) {
            std::vector<ScreenModel::Cell> cells;
            for (int column = 1; column <= screen_columns; ++column) cells.push_back(model_.cell(column, field_row));
            seen.push_back({model_.row_text(field_row), cells, model_.cursor_column(), model_.cursor_visible()});
        }
        return key;
    }
    std::vector<Seen> seen;
    static constexpr int field_row = 9;

private:
    const ScreenModel& model_;
};

constexpr unsigned char scan_delete = 83;
constexpr unsigned char scan_right = 77;
constexpr unsigned char scan_left = 75;
constexpr unsigned char scan_f1 = 59;

// Keys in a line: a byte is an ordinary key; "{D}" Delete, "{R}" Right, "{L}" Left,
// "{1}" F1, "{H}" Home, "{U}" Up, "{I}" Insert, "{2}" F2, "{?}" an unknown extended key.
void queue_keys(ScriptedKeys& keys, std::string_view script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        // The brace form counts only if a closing brace stands exactly two places on; otherwise
        // the brace is typed like any other byte.
        if (script[i] == '{' && i + 2 < script.size() && script[i + 2] == '}') {
            const char name = script[i + 1];
            // A name that is not in the list gives 200, so {?} and a mistyped name both become an
            // unknown key.
            const unsigned char scan = name == 'D'   ? scan_delete
                                       : name == 'R' ? scan_right
                                       : name == 'L' ? scan_left
                                       : name == '1' ? scan_f1
                                       : name == 'H' ? 71
                                       : name == 'U' ? 72
                                       : name == 'I' ? 82
                                       : name == '2' ? 60
                                                     : 200;
            keys.press_extended(scan);
            // Together with the loop's own step this passes over all three bytes of the form.
            i += 2;
        } else {
            keys.type(std::string(1, script[i]));
        }
    }
}

struct EditCase {
    std::string name;
    std::string value;
    int width;
    std::string keys;
    std::string result;
    // Differs from the result for F1: the call gives ? while the caller's text goes back to what
    // it was.
    std::string value_after;
    int last_cursor_index;  // the cursor index when the last key was read
};

// Each line gives a start text, a width and a script. For example, ABC with {L}{L}X starts with
// the cursor index at 3, goes back to 1, puts X there to make AXBC, and Enter is read at index 2.
// The width limits typing only: ABCDEFG in a field of 5 takes no X, but Backspace and Delete still
// shorten it.
TEST(EditField, KeyTable) {
    const std::vector<EditCase> cases = {
        {"typing fills an empty field up to its width", "", 5, "ABCDEFG\r", "ABCDE", "ABCDE", 5},
        {"insert at the cursor", "ABC", 10, "{L}{L}X\r", "AXBC", "AXBC", 2},
        {"Backspace removes before the cursor", "ABC", 10, "\b\r", "AB", "AB", 2},
        {"Backspace at the start changes nothing", "ABC", 10, "{L}{L}{L}\b\r", "ABC", "ABC", 0},
        {"Delete removes at the cursor", "ABC", 10, "{L}{L}{D}\r", "AC", "AC", 1},
        {"Delete at the end changes nothing", "ABC", 10, "{D}\r", "ABC", "ABC", 3},
        {"Right stops at the end", "ABC", 10, "{L}{R}{R}X\r", "ABCX", "ABCX", 4},
        {"Left stops at the start", "ABC", 10, "{L}{L}{L}{L}X\r", "XABC", "XABC", 1},
        {"Enter after emptying gives the empty text", "AB", 10, "\b\b\r", "", "", 0},
        {"Esc cancels", "ABC", 10, "\bZ\x1b", "ABC", "ABC", 3},
        {"F1 cancels and gives ?", "ABC", 10, "\bZ{1}", "?", "ABC", 3},
        {"other keys do nothing", "ABC", 10, "{H}{U}{I}{2}{?}\t\x01\r", "ABC", "ABC", 3},
        {"characters above 127 are typed", "", 10, "\x82\xE1\r", "\x82\xE1", "\x82\xE1", 2},
        {"a text wider than the field takes nothing more", "ABCDEFG", 5, "X\r", "ABCDEFG", "ABCDEFG", 7},
        {"a text wider than the field still shortens", "ABCDEFG", 5, "\b{L}{L}{D}\r", "ABCDF", "ABCDF", 4},
        {"keys that run out end like Esc", "ABC", 10, "\b", "ABC", "ABC", 2},
    };
    constexpr int column = 40;
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestScreen screen;
        WatchedKeys keys(screen.model());
        keys.set_redirected(true);
        screen.model().set_keys(&keys);
        queue_keys(keys, c.keys);
        std::string value = c.value;

        EXPECT_EQ(edit_field(column, WatchedKeys::field_row, value, c.width), c.result);
        EXPECT_EQ(value, c.value_after);

        // Stops the test here if no key was read, because front() and back() need at least one
        // picture.
        ASSERT_FALSE(keys.seen.empty());
        // When editing starts: the field highlighted, the cursor shown just after the text.
        const Seen& first = keys.seen.front();
        EXPECT_TRUE(first.cursor_visible);
        // Follows the whole text, not the part that fits: ABCDEFG in a field of 5 at column 40
        // puts the cursor at 47, although the field ends at 44.
        EXPECT_EQ(first.cursor_column, column + static_cast<int>(c.value.size()));
        // Cutting and then filling up covers both kinds of text: ABCDEFG becomes ABCDE for width
        // 5, and AB becomes AB with eight blanks for width 10.
        std::string field = c.value.substr(0, c.width);
        field.resize(c.width, ' ');
        EXPECT_EQ(first.row.substr(column - 1, c.width), field);
        EXPECT_TRUE(highlighted(first, column, column + c.width - 1));
        // The last picture belongs to the key that ended the editing, which is the Esc of the
        // empty script in the case where the keys run out.
        EXPECT_EQ(keys.seen.back().cursor_column, column + c.last_cursor_index);

        // When it ends: the value padded or cut to the width, in the normal colours, cursor hidden.
        std::string shown = c.value_after.substr(0, c.width);
        shown.resize(c.width, ' ');
        EXPECT_EQ(screen.model().row_text(WatchedKeys::field_row).substr(column - 1, c.width), shown);
        EXPECT_TRUE(row_in_colours(screen.model(), WatchedKeys::field_row, column, column + c.width - 1,
                                   colour_light_grey, colour_black));
        EXPECT_FALSE(screen.model().cursor_visible());
        EXPECT_EQ(screen.model().foreground(), colour_light_grey);
        EXPECT_EQ(screen.model().background(), colour_black);
    }
}

TEST(EditField, ATextWiderThanTheFieldShowsWholeWhileKeysArePressed) {
    test::TestScreen screen;
    WatchedKeys keys(screen.model());
    screen.model().set_keys(&keys);
    keys.type("\b\r");
    std::string value = "ABCDEFG";
    // The result is longer than the field, since the width does not cut a text that was too long
    // from the start; only G is removed.
    EXPECT_EQ(edit_field(1, WatchedKeys::field_row, value, 5), "ABCDEF");
    // At the start cut to the width; after Backspace the whole text and its blank.
    EXPECT_EQ(keys.seen[0].row.substr(0, 8), "ABCDE   ");
    EXPECT_EQ(keys.seen[1].row.substr(0, 8), "ABCDEF  ");
    // Six letters and the blank that wipes out the old G make seven highlighted columns, two more
    // than the field has.
    EXPECT_TRUE(highlighted(keys.seen[1], 1, 7));
    // The end writes only the field's width in the normal colours; the run-over keeps its highlight.
    EXPECT_TRUE(row_in_colours(screen.model(), WatchedKeys::field_row, 1, 5, colour_light_grey, colour_black));
    EXPECT_TRUE(row_in_colours(screen.model(), WatchedKeys::field_row, 6, 7, colour_black, colour_light_grey));
    EXPECT_EQ(screen.model().row_text(WatchedKeys::field_row).substr(0, 8), "ABCDEF  ");
    screen.model().set_keys(nullptr);
}

// Shows that edit_field works directly on the caller's string and puts the old text back on Esc,
// so a caller must not take the string as final while the editing goes on.
TEST(EditField, TheCallersTextChangesWithEveryKey) {
    struct TextWatcher : ScriptedKeys {
        const std::string* text = nullptr;
        std::vector<std::string> seen;
        std::optional<KeyPress> next_key(bool wait) override {
            std::optional<KeyPress> key = ScriptedKeys::next_key(wait);
            // Copied before the key is returned, so each entry lacks that key: A when B is read,
            // AB when C is read, and ABC when Esc is read.
            if (key) seen.push_back(*text);
            return key;
        }
    };
    test::TestScreen screen;
    TextWatcher keys;
    std::string value = "A";
    // Must be set before the first key is read, because next_key follows this pointer for every
    // key it gives.
    keys.text = &value;
    screen.model().set_keys(&keys);
    keys.type("BC\x1b");
    EXPECT_EQ(edit_field(1, 1, value, 10), "A");
    EXPECT_EQ(keys.seen, (std::vector<std::string>{"A", "AB", "ABC"}));
    EXPECT_EQ(value, "A");
    screen.model().set_keys(nullptr);
}

}  // namespace
}  // namespace brasko
