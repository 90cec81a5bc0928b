#include "frame/key_wait.h"

namespace brasko {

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

unsigned char wait_key_on(ConsolePort& port, void (*before_each_read)()) {
    for (;;) {
        before_each_read();
        const std::optional<KeyPress> key = port.read_key(true);
        if (!key) return escape_character;
        if (key->character != 0) return key->character;
        if (is_known_scan_code(key->scan)) return 0;
        // Unknown extended keys are swallowed and the wait goes on.
    }
}

}  // namespace brasko
