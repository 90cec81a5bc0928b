/*
 * Puts text at a place on the console, asks one-key questions and edits one-line fields. The
 * editor gets each key as a single int, positive for characters and negative for extended keys,
 * changes the text, and redraws it until Enter, Esc or F1. The question and the editor both set
 * colours of their own and leave light grey on black behind, whatever was in force before.
 */
#include "console/screen.h"

#include "frame/console_port.h"
#include "frame/keys.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr int key_backspace = 8;
constexpr int key_enter = 13;
constexpr int key_escape = escape_character;
constexpr int key_delete = -83;
constexpr int key_right = -77;
constexpr int key_left = -75;
constexpr int key_f1 = -59;

// Cuts or pads to exactly `width` bytes, so writing the result covers whatever stood in the field.
std::string fitted(std::string_view text, std::size_t width) {
    std::string line(text.substr(0, width));
    line.resize(width, ' ');
    return line;
}

// The question "Replace" answered with Y gives " Replace ? Y", padded to the full 80 columns.
std::string prompt_line(std::string_view question, std::string_view answer) {
    std::string line = " ";
    line += question;
    line += " ? ";
    line += answer;
    return fitted(line, screen_columns);
}

// The character's code, or minus the scan code of an extended key.
int key_code_of(const std::string& key) {
    // A zero byte followed by 75 gives -75, key_left. The casts to unsigned char matter: a
    // character byte of 0x84 has to give 132, not a negative number that would pass for an
    // extended key.
    if (key.size() == 2 && key[0] == '\0') return -static_cast<unsigned char>(key[1]);
    return static_cast<unsigned char>(key[0]);
}

// The next key as a code. poll_key answers at once; when nothing is waiting,
// block in the console rather than spin, and apply poll_key's rules to what comes.
int next_key_code() {
    for (;;) {
        const std::string key = poll_key();
        if (!key.empty()) return key_code_of(key);
        const std::optional<KeyPress> press = console().read_key(true);
        // A waiting read can come back without a key, so signals are looked at before the loop
        // waits again.
        check_for_signal();
        if (!press) continue;
        if (press->character != 0) return press->character;
        // An unknown scan code is dropped and the wait goes on.
        if (is_known_scan_code(press->scan)) return -press->scan;
    }
}

// Keeps index between 0 and value.size(). With "AB" and index 1, typing X gives "AXB" and index 2.
// A full field takes no more characters but can still be shortened, and the keys that end the edit
// match no branch.
void apply_edit_key(int code, std::string& value, std::size_t& index, std::size_t width) {
    if (code == key_backspace) {
        if (index > 0) {
            value.erase(index - 1, 1);
            --index;
        }
    } else if (code == key_delete) {
        if (index < value.size()) value.erase(index, 1);
    } else if (code == key_right) {
        if (index < value.size()) ++index;
    } else if (code == key_left) {
        if (index > 0) --index;
    } else if (code > 31) {
        if (value.size() < width) {
            value.insert(index, 1, static_cast<char>(code));
            ++index;
        }
    }
}

}  // namespace

void print_at(int column, int row, std::string_view text) {
    ConsolePort& screen = console();
    screen.locate(column, row);
    screen.write(text);
}

bool ask_yes_no(std::string_view question) {
    ConsolePort& screen = console();
    screen.locate(1, 1);
    screen.set_colours(colour_black, colour_cyan);
    screen.write(prompt_line(question, ""));
    // One key decides, without Enter, and any key other than y or Y means no. The answer is then
    // shown by rewriting the whole row.
    const std::string answer = upper_case(std::string(1, static_cast<char>(wait_key())));
    screen.locate(1, 1);
    screen.write(prompt_line(question, answer));
    screen.set_colours(colour_light_grey, colour_black);
    return answer == "Y";
}

std::string edit_field(int column, int row, std::string& value, int width) {
    ConsolePort& screen = console();
    // The copy is taken before the loop, which changes the caller's string at each key.
    const std::string old_value = value;
    // A negative width becomes 0 here; cast directly it would turn into a huge size.
    const std::size_t field_width = width > 0 ? static_cast<std::size_t>(width) : 0;

    screen.locate(column, row);
    screen.show_cursor(true);
    screen.set_colours(colour_black, colour_light_grey);
    screen.write(fitted(value, field_width));
    std::size_t index = value.size();
    screen.locate(column + static_cast<int>(index), row);

    int code = 0;
    do {
        code = next_key_code();
        apply_edit_key(code, value, index, field_width);
        // The trailing blank wipes the character left over when the text got shorter.
        screen.locate(column, row);
        screen.write(value + " ");
        screen.locate(column + static_cast<int>(index), row);
    } while (code != key_enter && code != key_escape && code != key_f1);

    std::string result = value;
    if (code != key_enter) {
        value = old_value;
        result = code == key_escape ? old_value : "?";
    }
    // The last write covers the full width in the normal colours, which removes the highlight.
    screen.locate(column, row);
    screen.show_cursor(false);
    screen.set_colours(colour_light_grey, colour_black);
    screen.write(fitted(value, field_width));
    return result;
}

}  // namespace brasko
