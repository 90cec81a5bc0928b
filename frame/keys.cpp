/*
 * Turns console key reads into the program's key codes, with a signal check before each read, and
 * joins the arguments into one upper-case line.
 */
#include "frame/keys.h"

#include "frame/console_port.h"
#include "frame/key_wait.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

unsigned char wait_key() { return wait_key_on(console(), check_for_signal); }

std::string poll_key() {
    check_for_signal();
    const std::optional<KeyPress> key = console().read_key(false);
    if (!key) return {};
    if (key->character != 0) return std::string(1, static_cast<char>(key->character));
    // An unknown extended key answers like no key, where wait_key reads on.
    if (!is_known_scan_code(key->scan)) return {};
    // Two bytes by length, so the 0 survives: Up gives 0, 72.
    return std::string{'\0', static_cast<char>(key->scan)};
}

std::string command_line_text(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    const std::size_t first = text.find_first_not_of(' ');
    // With no arguments or only blanks, first is npos, on which substr would throw.
    return upper_case(first == std::string::npos ? std::string_view{} : std::string_view(text).substr(first));
}

}  // namespace brasko
