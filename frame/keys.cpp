#include "frame/keys.h"

#include "frame/console_port.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

bool is_extended(const KeyPress& key) { return key.character == 0; }

}  // namespace

bool is_known_scan_code(unsigned char scan) {
    struct Range {
        unsigned char first, last;
    };
    static constexpr Range known[] = {
        {3, 3},      // Ctrl+2
        {15, 15},    // Shift+Tab
        {16, 25},    // Alt with a letter, top row
        {30, 38},    // Alt with a letter, middle row
        {44, 50},    // Alt with a letter, bottom row
        {59, 68},    // F1 to F10
        {71, 73},    // Home, Up, Page Up
        {75, 75},    // Left
        {77, 77},    // Right
        {79, 83},    // End, Down, Page Down, Insert, Delete
        {84, 113},   // Shift, Ctrl, Alt with F1 to F10
        {114, 132},  // Ctrl with cursor keys, Alt with digits, "-", "="
        {133, 140},  // F11, F12 and their forms
    };
    for (const Range& range : known) {
        if (scan >= range.first && scan <= range.last) return true;
    }
    return false;
}

unsigned char wait_key() {
    for (;;) {
        check_for_signal();
        const std::optional<KeyPress> key = console().read_key(true);
        // A console that has run out of keys answers Esc.
        if (!key) return escape_character;
        if (!is_extended(*key)) return key->character;
        if (is_known_scan_code(key->scan)) return 0;
        // Unknown extended keys are swallowed and the wait goes on.
    }
}

std::string poll_key() {
    check_for_signal();
    const std::optional<KeyPress> key = console().read_key(false);
    if (!key) return {};
    if (!is_extended(*key)) return std::string(1, static_cast<char>(key->character));
    if (!is_known_scan_code(key->scan)) return {};
    return std::string{'\0', static_cast<char>(key->scan)};
}

std::string command_line_text(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    const std::size_t first = text.find_first_not_of(' ');
    return upper_case(first == std::string::npos ? std::string_view{} : std::string_view(text).substr(first));
}

}  // namespace brasko
