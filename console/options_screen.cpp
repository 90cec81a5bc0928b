/*
 * Draws the settings form from a constant table of rows, lays the current values over it, and runs
 * the key loop that changes them. A digit from 0 to 8 picks both a member of Settings and the
 * screen row its value stands on, so drawing and editing must keep using the same table and the
 * same first row. Edits go into the caller's Settings at once, field by field. S also writes them
 * to the given place, while Esc just returns, leaving the changes in the object.
 */
#include "console/options_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "convert/line_rules.h"
#include "frame/console_port.h"
#include "frame/keys.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr char dark_shade = '\xB2';
constexpr char light_shade = '\xB0';

// Each kind picks the frame ends, the filling and the tail that template_row puts together.
enum class RowKind { dark, top, text, single_rule, double_rule, bottom, shadow };

struct TemplateRow {
    RowKind kind;
    std::string_view text;  // for text rows: columns 4 to 76, padded with blanks
};

// Entry n is drawn on screen row n + 1. The PICA line at index 8 therefore lands on row 9, which
// first_option_row has to match, and the last option at index 17 lands on row 18, as
// force_plain_row says. Moving an option line means moving those constants too.
constexpr std::array<TemplateRow, screen_rows> form_rows = {{
    {RowKind::dark, ""},
    {RowKind::dark, ""},
    {RowKind::top, ""},
    {RowKind::text, " BRASKO - First Word to RTF Conversion Utility"},
    {RowKind::single_rule, ""},
    {RowKind::text, " USAGE :- BRASKO <filename.doc>  (makes an RTF file called FILENAME.RTF)"},
    {RowKind::double_rule, ""},
    {RowKind::text, " TOGGLE OR EDIT OPTIONS USING THE NUMBERS BELOW :"},
    {RowKind::text, "  0.     PICA font               :"},
    {RowKind::text, "  1.     ELITE font              :"},
    {RowKind::text, "  2.     CONDENSED font          :"},
    {RowKind::text, "  3.     EXPANDED font           :"},
    {RowKind::text, "  4.     Left Margin Setting     :"},
    {RowKind::text, "  5.     TOP MARGIN              :"},
    {RowKind::text, "  6.     BOTTOM MARGIN           :"},
    {RowKind::text, "  7.     HEADER MARGIN           :"},
    {RowKind::text, "  8.     FOOTER MARGIN           :"},
    {RowKind::text, "  9.     Force '\\plain '         :"},
    {RowKind::text, ""},
    {RowKind::text, ""},
    {RowKind::text, " <S> to SAVE, <ESC> to QUIT WITHOUT SAVING"},
    {RowKind::bottom, ""},
    {RowKind::shadow, ""},
    {RowKind::dark, ""},
    {RowKind::dark, ""},
}};

// The cells between the frame's ends: 2 dark + 1 end + 73 inside + 1 end + 3 tail = 80, a whole
// screen row. With another width the rows would wrap or fall short.
constexpr int inner_width = 73;

// A framed row: two dark cells, the frame's left end, the inside, its right end, the shadow.
std::string framed(char left, std::string_view inside, char right, std::string_view tail) {
    std::string row(2, dark_shade);
    row += left;
    row += inside;
    row += right;
    row += tail;
    return row;
}

// Builds the 80 bytes of one row. The frame, rules and shades are code-page-437 bytes, one to a
// cell.
std::string template_row(const TemplateRow& entry) {
    const std::string shadow_tail = {light_shade, light_shade, dark_shade};
    switch (entry.kind) {
        case RowKind::dark:
            return std::string(screen_columns, dark_shade);
        case RowKind::top:
            // The top row's tail is all dark, so the shadow on the right begins one row below the
            // frame's top.
            return framed('\xC9', std::string(inner_width, '\xCD'), '\xBB', std::string(3, dark_shade));
        case RowKind::text: {
            std::string inside(entry.text);
            // Pads a short text and cuts a long one, so the right end of the frame stays in column
            // 77.
            inside.resize(inner_width, ' ');
            return framed('\xBA', inside, '\xBA', shadow_tail);
        }
        case RowKind::single_rule:
            return framed('\xC7', std::string(inner_width, '\xC4'), '\xB6', shadow_tail);
        case RowKind::double_rule:
            return framed('\xCC', std::string(inner_width, '\xCD'), '\xB9', shadow_tail);
        case RowKind::bottom:
            return framed('\xC8', std::string(inner_width, '\xCD'), '\xBC', shadow_tail);
        case RowKind::shadow:
            // 4 + 75 + 1 = 80 cells: the shadow runs from column 5 to 79, two columns right of the
            // frame's left end, and meets the tails above it in columns 78 and 79.
            return std::string(4, dark_shade) + std::string(75, light_shade) + dark_shade;
    }
    return {};
}

constexpr int value_column = 40;
constexpr int first_option_row = 9;
// A field covers columns 40 to 74. The blank edit_field writes after a full value falls on column
// 75, still inside the frame, whose right end is in column 77.
constexpr int field_width = 35;
constexpr int force_plain_row = 18;

// The settings of the digit keys 0 to 9, one a row from row 9.
constexpr std::array<std::string Settings::*, 10> option_fields = {
    &Settings::pica_font,     &Settings::elite_font,  &Settings::condensed_font, &Settings::expanded_font,
    &Settings::left_margin,   &Settings::top_margin,  &Settings::bottom_margin,  &Settings::header_margin,
    &Settings::footer_margin, &Settings::force_plain,
};

// Keys whose first byte opens a format line are a First Word document sent
// to the wrong place (`cat X.DOC | brasko`): taken as keys its letters would
// edit and save the settings. Nothing is saved; the user is told the way.
[[noreturn]] void refuse_document_as_keys() {
    console().clear_screen();
    print_at(5, 2, "The keys come from a First Word document: nothing is saved.");
    print_at(5, 3, "To convert a document from standard input: brasko - <FILE");
    console().new_line();
    console().tell_standard_error(
        "brasko: standard input is a First Word document, not keys; nothing saved (to convert it: brasko - <FILE)");
    end_program(exit_error, "standard input is a document");
}

void toggle_force_plain(Settings& settings) {
    // Anything but exactly "YES" counts as off, so an empty value or "yes" becomes "YES" at the
    // first toggle.
    settings.force_plain = settings.force_plain == "YES" ? "NO" : "YES";
    // The trailing blank wipes the last letter of "YES" when "NO" replaces it.
    print_at(value_column, force_plain_row, settings.force_plain + " ");
}

}  // namespace

void draw_options_screen(const Settings& settings) {
    console().clear_screen();
    for (int row = 1; row <= screen_rows; ++row)
        print_at(1, row, template_row(form_rows[static_cast<std::size_t>(row - 1)]));
    // The values go on after the template rows, which would otherwise blank them out.
    for (std::size_t option = 0; option < option_fields.size(); ++option) {
        print_at(value_column, first_option_row + static_cast<int>(option), settings.*option_fields[option]);
    }
}

void options_screen(Settings& settings, const SettingsPlace& save_to) {
    draw_options_screen(settings);
    for (bool first_key = true;; first_key = false) {
        const unsigned char key = wait_key();
        // Only the first key is looked at, and only when the keyboard is redirected; at a real
        // keyboard, or later in the input, the same byte goes on to the ordinary choices below.
        if (first_key && key == format_mark && console().keyboard_redirected()) refuse_document_as_keys();
        if (key >= '0' && key <= '8') {
            // Key '4' gives option 4, which is left_margin, edited on row 9 + 4 = 13.
            const int option = key - '0';
            std::string& setting = settings.*option_fields[static_cast<std::size_t>(option)];
            setting = edit_field(value_column, first_option_row + option, setting, field_width);
        } else if (key == '9') {
            toggle_force_plain(settings);
        } else if (key == 's' || key == 'S') {
            save_settings(settings, save_to);
            return;
        } else if (key == escape_character) {
            return;
        }
    }
}

}  // namespace brasko
