/*
 * Drives the options form with scripted keys and checks the results in three places: the cells of
 * the screen model, the Settings passed in, and the settings file on disk. A test queues its keys
 * before it calls options_screen, which reads them until S or Esc ends the form or the keys run
 * out. Edits go into the caller's Settings as they are made, while the file changes only on S, so
 * the tests check the two separately.
 */
#include "console/options_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_model.h"
#include "console/screen_text.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko {
namespace {

const std::string default_file = test::default_settings_file();

TEST(OptionsScreen, DrawsTheFormWithTheDefaultsRowForRow) {
    test::TestScreen screen;
    draw_options_screen(Settings{});
    // The captured screen in the documentation is the reference, glyph for glyph.
    EXPECT_EQ(screen_text(screen.model()), test::read_file(test::source_dir() / "docs" / "options-screen.txt"));

    const ScreenModel& model = screen.model();
    struct Cell {
        int column, row;
        unsigned char byte;
    };
    // Columns and rows count from 1, so {80, 25} is the last cell. Column 40 is where the values
    // start: the '0' on row 13 begins the left margin "0.8".
    const std::vector<Cell> cells = {
        {1, 1, 0xB2},  {80, 25, 0xB2}, {3, 3, 0xC9},   {77, 3, 0xBB}, {78, 3, 0xB2}, {3, 5, 0xC7},
        {4, 5, 0xC4},  {77, 5, 0xB6},  {78, 5, 0xB0},  {80, 5, 0xB2}, {3, 7, 0xCC},  {77, 7, 0xB9},
        {3, 22, 0xC8}, {76, 22, 0xCD}, {77, 22, 0xBC}, {4, 23, 0xB2}, {5, 23, 0xB0}, {79, 23, 0xB0},
        {3, 12, 0xBA}, {77, 12, 0xBA}, {37, 9, ':'},   {37, 18, ':'}, {40, 13, '0'}, {40, 18, 'N'},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(model.cell(c.column, c.row).byte, c.byte) << c.column << "," << c.row;
    }
    // ASSERT stops at the first wrong cell, where EXPECT would report each one of a wrongly
    // coloured screen.
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            ASSERT_EQ(model.cell(column, row).foreground, colour_light_grey);
            ASSERT_EQ(model.cell(column, row).background, colour_black);
        }
    }
    // The last cell of row 25 was written without scrolling the form away.
    EXPECT_EQ(model.row_text(1), std::string(80, '\xB2'));
}

TEST(OptionsScreen, AValueLongerThanTheFieldShowsWholeOverTheFrame) {
    test::TestScreen screen;
    Settings settings;
    settings.footer_margin = std::string(45, 'F');
    draw_options_screen(settings);
    // row_text counts from 0, so 39 is column 40. Of the 45 letters, 41 fill columns 40 to 80 and
    // the other 4 run on into row 18, over its frame.
    EXPECT_EQ(screen.model().row_text(17).substr(39, 41), std::string(41, 'F'));
    EXPECT_EQ(screen.model().row_text(18).substr(0, 4), "FFFF");
}

TEST(OptionsScreen, NineTogglesForcePlain) {
    struct Case {
        std::string before;
        std::string after_one;
        std::string after_two;
    };
    // Only "YES" turns into "NO"; "no" and an empty value both become "YES", and a second toggle
    // gives "NO" in capitals, not the text before.
    const std::vector<Case> cases = {{"NO", "YES", "NO"}, {"YES", "NO", "YES"}, {"no", "YES", "NO"}, {"", "YES", "NO"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        test::ScratchDirectory directory;
        test::TestScreen screen;
        Settings settings;
        settings.force_plain = c.before;
        screen.keys().type("9");
        options_screen(settings);  // the keys run out: Esc
        EXPECT_EQ(settings.force_plain, c.after_one);
        // Padded to four columns, so the blank after the value is checked too: "YES" is compared
        // as "YES ", "NO" as "NO" and two blanks.
        EXPECT_EQ(screen.model().row_text(18).substr(39, 4), (c.after_one + "    ").substr(0, 4));

        screen.keys().type("9");
        options_screen(settings);
        EXPECT_EQ(settings.force_plain, c.after_two);
        // No stray "S" from "YES" is left behind.
        EXPECT_EQ(screen.model().row_text(18).substr(39, 4), (c.after_two + "    ").substr(0, 4));
        EXPECT_FALSE(std::filesystem::exists(settings_file_name));
    }
}

TEST(OptionsScreen, SavesTheSixLineFileWithSOrS) {
    for (const std::string key : {"S", "s"}) {
        SCOPED_TRACE(key);
        // A new directory for each key, so the file saved by "S" cannot make "s" pass.
        test::ScratchDirectory directory;
        test::TestScreen screen;
        Settings settings;
        screen.keys().type(key);
        screen.keys().type("9");  // must never be read: the screen has ended
        options_screen(settings);
        EXPECT_EQ(test::read_file(settings_file_name), default_file);
        EXPECT_EQ(screen.keys().pending(), 1u);
        EXPECT_EQ(screen.model().row_text(4).substr(3, 7), " BRASKO");  // the form stays up
    }
}

TEST(OptionsScreen, EditsAreStoredAndSaved) {
    test::ScratchDirectory directory;
    test::TestScreen screen;
    Settings settings;
    settings.font_table = "{\\f0 Keep;}";
    // 4: replace "0.8" by "1.5"; 5: F1 stores "?"; 6: Esc keeps "-1";
    // 0: Enter after emptying; 9: toggle; then Enter, blank, x, digits that do nothing.
    screen.keys().type("4\b\b\b1.5\r");
    screen.keys().type("5\b");
    screen.keys().press_extended(59);
    screen.keys().type("6\b\x1b");
    // Enter on an emptied field stores the empty string; the earlier value does not come back.
    screen.keys().type("0\b\b\b\b\b\b\b\b\b\b\r");
    screen.keys().type("9 \rxq");
    screen.keys().press_extended(72);
    screen.keys().type("S");
    options_screen(settings);

    EXPECT_EQ(settings.left_margin, "1.5");
    EXPECT_EQ(settings.top_margin, "?");
    EXPECT_EQ(settings.bottom_margin, "-1");
    EXPECT_EQ(settings.pica_font, "");
    EXPECT_EQ(settings.force_plain, "YES");
    // F1 leaves the field showing the earlier value.
    EXPECT_EQ(screen.model().row_text(14).substr(39, 4), "-1  ");
    EXPECT_EQ(screen.model().row_text(13).substr(39, 4), "1.5 ");
    // The emptied font is still written, as a pair of quotes, so the other three keep their places
    // on the line.
    EXPECT_EQ(test::read_file(settings_file_name),
              test::unescape("\"BRASKO - Status File\"<0D><0A>"
                             "\"{\\f0 Keep;}\"<0D><0A>"
                             "\"\",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"<0D><0A>"
                             "\"1.5\"<0D><0A>"
                             "\"?\",\"-1\",\"-1\",\"-1\"<0D><0A>"
                             "\"YES\"<0D><0A>"));
}

TEST(OptionsScreen, EscLeavesTheSettingsFileUntouched) {
    test::ScratchDirectory directory;
    // The title and the trailing "extra" differ from what a save writes, so any rewriting would
    // show.
    const std::string earlier = test::unescape(
        "\"old\"<0D><0A>\"ft\"<0D><0A>\"a\",\"b\",\"c\",\"d\"<0D><0A>\"2\"<0D><0A>\"1\",\"2\",\"3\",\"4\"<0D><0A>"
        "\"NO\"<0D><0A>extra");
    test::write_file(settings_file_name, earlier);
    test::TestScreen screen;
    Settings settings;
    screen.keys().type("4\b\x1b");  // Esc inside the editor only ends the editing
    screen.keys().type("9\x1b");
    options_screen(settings);
    EXPECT_EQ(test::read_file(settings_file_name), earlier);
    // The file says "2" here: the form works on the Settings it is given and does not load the
    // file.
    EXPECT_EQ(settings.left_margin, "0.8");
    // Esc does not undo the toggle in memory.
    EXPECT_EQ(settings.force_plain, "YES");
    EXPECT_EQ(screen.keys().pending(), 0u);
}

}  // namespace
}  // namespace brasko
