/*
 * Turns the screen's bytes into UTF-8 text and typed characters back into bytes. One glyph table
 * serves both ways: indexed by byte for output, searched for input. For changed rows, changed_runs
 * first gathers them into messages, then changed_rows_text sorts, trims and joins these, while the
 * caller's `line_open` carries an unfinished line from one call to the next. Nothing here marks
 * rows as seen: the caller does that after taking the text, or the same rows come out again.
 * screen_text takes the rows as they stand, changed or not.
 */
#include "console/screen_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/screen_model.h"

namespace brasko {

namespace {

// What the text screen shows for each byte: the PC's glyphs, control range included.
constexpr std::array<char16_t, 256> unicode_of_byte = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// NUL counts because the table shows it as a space. Byte 0xFF, shown as the no-break space 0x00A0,
// does not count and so is never trimmed.
bool shows_blank(char byte) { return byte == ' ' || byte == '\0'; }

// Three bytes are enough because the characters come from the table, whose entries have 16 bits; a
// character above 0xFFFF would need a fourth. For example, 0x2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

void append_line(std::string& out, std::string_view row) {
    append_cp437_as_utf8(out, row);
    out += '\n';
}

// The result is a view into the caller's bytes, so it must not outlive them. A row of blanks alone
// gives an empty view.
std::string_view without_trailing_blanks(std::string_view row) {
    while (!row.empty() && shows_blank(row.back())) row.remove_suffix(1);
    return row;
}

std::string_view without_leading_blanks(std::string_view row) {
    while (!row.empty() && shows_blank(row.front())) row.remove_prefix(1);
    return row;
}

// Rows that hold one message: text written past column 80 went on from
// `first` down to `last`; `cut_by_scroll` when it goes on past row 25, in the
// row a scroll brings. `changed` is the first change among them.
struct RowRun {
    // Rows count from 1, so 0 means that no changed row has been found yet.
    int first = 0;
    int last = 0;
    bool cut_by_scroll = false;
    std::uint64_t changed = 0;
};

// The changed rows as messages: each from its first changed row down to where
// its text stops going on (the rows above that were written out before).
std::size_t changed_runs(const ScreenModel& model, std::array<RowRun, screen_rows>& runs) {
    std::size_t count = 0;
    for (int row = 1; row <= screen_rows; ++row) {
        // Stretches over the rows the text goes on in, changed or not. If row 3 goes on in 4 and 4
        // in 5, and only 4 changed, `last` is 5 and the run becomes 4 to 5: row 3 is left out, the
        // unchanged row 5 is kept.
        int last = row;
        while (last < screen_rows && model.row_goes_on(last)) ++last;
        RowRun run;
        for (int r = row; r <= last; ++r) {
            const std::uint64_t changed = model.row_first_changed(r);
            if (changed == 0) continue;
            if (run.first == 0) run.first = r;
            // The smallest nonzero number is the earliest change, and it decides the run's place
            // in the output.
            if (run.changed == 0 || changed < run.changed) run.changed = changed;
        }
        if (run.first != 0) {
            run.last = last;
            run.cut_by_scroll = last == screen_rows && model.row_goes_on(last);
            // Cannot overflow: a run takes up at least one row, so there are at most screen_rows
            // of them.
            runs[count++] = run;
        }
        // The loop's own step then moves past the whole group, so no row lands in two runs.
        row = last;
    }
    return count;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) { return unicode_of_byte[byte]; }

std::optional<unsigned char> unicode_to_cp437(char32_t character) {
    // Printable ASCII first, so that a typed blank is 0x20 and not the NUL glyph.
    if (character >= 0x20 && character < 0x7F) return static_cast<unsigned char>(character);
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        if (unicode_of_byte[byte] == character) return static_cast<unsigned char>(byte);
    }
    // Starts at 0x01 because the glyph of 0x00 is the blank, already answered as 0x20. These are
    // glyphs, not control codes: 0x266A gives 13, while the character 13 itself is not in the
    // table and gives nothing.
    for (std::size_t byte = 0x01; byte < 0x20; ++byte) {
        if (unicode_of_byte[byte] == character) return static_cast<unsigned char>(byte);
    }
    if (unicode_of_byte[0x7F] == character) return static_cast<unsigned char>(0x7F);
    return std::nullopt;
}

std::optional<unsigned char> typed_character_byte(char32_t character) {
    const std::optional<unsigned char> byte = unicode_to_cp437(character);
    // Without this test a typed 0x266A would come back as 13, the same byte as Enter.
    if (!byte || *byte < 0x20 || *byte == 0x7F) return std::nullopt;
    return byte;
}

void append_cp437_as_utf8(std::string& out, std::string_view bytes) {
    for (const char byte : bytes) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(byte)));
}

std::string changed_rows_text(const ScreenModel& model) {
    // Starts as if at the beginning of a line, and the final state is dropped: a caller of this
    // form is not told when the text ends without "\n".
    bool line_open = false;
    return changed_rows_text(model, line_open);
}

std::string changed_rows_text(const ScreenModel& model, bool& line_open) {
    std::array<RowRun, screen_rows> runs{};
    const std::size_t count = changed_runs(model, runs);
    // A line that a scroll cuts comes last: the text written out next goes on it.
    std::sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(count), [](const RowRun& a, const RowRun& b) {
        // At most one run can be cut, the one that reaches the bottom row, so this puts it last
        // whatever its change number.
        if (a.cut_by_scroll != b.cut_by_scroll) return b.cut_by_scroll;
        return a.changed < b.changed;
    });
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        std::string joined;
        // Rows are joined before trimming, so blanks where one row meets the next stay in the
        // message.
        for (int row = runs[i].first; row <= runs[i].last; ++row) joined += model.row_text(row);
        std::string_view shown = joined;
        // Blanks at the start of a continued line may separate two words, so they are kept; so are
        // those at the end of a cut line, whose rest is still to come.
        if (!line_open) shown = without_leading_blanks(shown);
        if (!runs[i].cut_by_scroll) shown = without_trailing_blanks(shown);
        // A blank row is left out, unless it ends a line begun before.
        if (shown.empty() && !line_open && !runs[i].cut_by_scroll) continue;
        append_cp437_as_utf8(text, shown);
        if (!runs[i].cut_by_scroll) text += '\n';
        // Only the first run can meet the caller's open line, since a cut run comes last. With no
        // runs at all the flag keeps its value.
        line_open = runs[i].cut_by_scroll;
    }
    return text;
}

std::string screen_text(const ScreenModel& model) {
    // Ends at 0 on a blank screen, which gives an empty string. Blank rows above the last filled
    // one still come out as empty lines, so the layout is kept.
    int last = screen_rows;
    while (last > 0 && without_trailing_blanks(model.row_text(last)).empty()) --last;
    std::string text;
    for (int row = 1; row <= last; ++row) append_line(text, without_trailing_blanks(model.row_text(row)));
    return text;
}

}  // namespace brasko
