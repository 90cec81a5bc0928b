// The terminal layer. Everything that knows about terminals lives here:
// ncursesw renders the screen model and decodes keys; without a terminal the
// model's rows go out as plain UTF-8 lines and keys are standard-input bytes.

#include "console/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_model.h"
#include "console/screen_text.h"
#include "frame/program_exit.h"

// Last, and without its function-like macros, so that it cannot rewrite our names.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace brasko {

namespace {

using Clock = std::chrono::steady_clock;

// A conversion writes to the screen far more often than anyone can read.
constexpr auto present_interval = std::chrono::milliseconds(30);
// Waits are cut into slices so that a noted signal is acted on promptly.
constexpr int wait_slice_ms = 50;
// Esc must answer at once, yet still be told from the start of a key's sequence.
constexpr int escape_delay_ms = 25;

// ---------------------------------------------------------------- signals

extern "C" void on_stop_signal(int signal_number) { note_signal(signal_number); }

// Every signal that would end the program ends it through the one way out
// that restores the terminal and closes the files: a write to a closed pipe
// (SIGPIPE) and Ctrl-\ (SIGQUIT) too. No call is restarted after one, so
// that no wait outlasts it.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        sigaction(signal_number, &action, nullptr);
}

// ---------------------------------------------------------------- curses

// The screen's bytes are shown as Unicode, so curses must write UTF-8.
void use_utf8_characters() {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr) {
        std::setlocale(LC_CTYPE, "");
    }
}

// A terminal type no description here knows, or one that cannot place the
// cursor, is most likely one that does what a VT100 does: it is shown as one
// rather than not at all (the plain lines would show the options screen only
// once it is left).
constexpr const char* fallback_terminal_type = "vt100";

// What the user is told at the end when the terminal was shown as a VT100
// (empty when it was drawn as its type says).
std::string unknown_terminal_note;

// What the terminal type TERM names can do here.
enum class TerminalType {
    drawable,             // described, and places the cursor
    unknown,              // no description here
    cannot_place_cursor,  // described, but with no cursor addressing (dumb, as Emacs' shell buffers set)
};

// The terminal type TERM names. Asked before newterm, which keeps memory it
// never gives back when it fails.
TerminalType terminal_type(FILE* output);

// The note for a terminal of the type given shown as a VT100, or not at all.
std::string note_for_fallback_terminal(TerminalType kind, bool fallback_opened) {
    const char* type = std::getenv("TERM");
    std::string note = "brasko: the terminal type \"";
    note += type != nullptr ? type : "";
    note += kind == TerminalType::unknown ? "\" is unknown here; " : "\" cannot place the cursor; ";
    note += fallback_opened ? "the screen was shown as for a VT100. "
                            : "the screen could not be shown, and keys needed Enter. ";
    note += "Set TERM to your terminal's type (\"toe -a\" lists the known ones), such as TERM=xterm-256color.\n";
    return note;
}

// Ctrl-S and Ctrl-Q are keys here: left as flow control, Ctrl-S would hold
// every write to the terminal, and the program with it, until Ctrl-Q. Curses
// takes the result as its own mode; the shell's, saved by newterm, stays as it was.
void stop_flow_control(int terminal) {
    termios modes{};
    if (tcgetattr(terminal, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    // At once, not after the output drains: output held by an earlier Ctrl-S never would.
    if (tcsetattr(terminal, TCSANOW, &modes) == 0) def_prog_mode();
}

// Key codes of our own for the sequences taught to the fallback, one a scan
// code, above every code curses gives.
constexpr int taught_key_base = KEY_MAX + 256;

// The modifier numbers xterm puts in a key's sequence (";2" for Shift) and
// where the scan codes of each form of F1-F10 and of F11 start.
struct FunctionKeyForm {
    const char* modifier;
    unsigned char f1_scan;
    unsigned char f11_scan;
};
constexpr FunctionKeyForm function_key_forms[] = {{"", 59, 133}, {"2", 84, 135}, {"5", 94, 137}, {"3", 104, 139}};

// What today's terminals send for the keys that a VT100's description lacks
// or names otherwise: xterm's forms (its cursor keys in either mode, Home and
// End, the editing keys, F1-F12 and their Shift, Ctrl and Alt forms, the Ctrl
// cursor keys, Shift+Tab), with the Home and End of rxvt and the Linux console
// and the F1-F4 of rxvt and PuTTY.
std::vector<std::pair<std::string, unsigned char>> xterm_key_sequences() {
    std::vector<std::pair<std::string, unsigned char>> sequences = {
        {"\x1b[A", 72},     {"\x1b[B", 80},     {"\x1b[C", 77},     {"\x1b[D", 75},     {"\x1b[H", 71},
        {"\x1bOH", 71},     {"\x1b[1~", 71},    {"\x1b[7~", 71},    {"\x1b[F", 79},     {"\x1bOF", 79},
        {"\x1b[4~", 79},    {"\x1b[8~", 79},    {"\x1b[2~", 82},    {"\x1b[3~", 83},    {"\x1b[5~", 73},
        {"\x1b[6~", 81},    {"\x1b[Z", 15},     {"\x1b[1;5D", 115}, {"\x1b[1;5C", 116}, {"\x1b[1;5F", 117},
        {"\x1b[6;5~", 118}, {"\x1b[1;5H", 119}, {"\x1b[5;5~", 132}, {"\x1b[11~", 59},   {"\x1b[12~", 60},
        {"\x1b[13~", 61},   {"\x1b[14~", 62},
    };
    static constexpr int f5_to_f12_numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
    for (const FunctionKeyForm& form : function_key_forms) {
        const std::string modifier = *form.modifier == '\0' ? "" : std::string(";") + form.modifier;
        for (int n = 1; n <= 12; ++n) {
            const auto scan = static_cast<unsigned char>(n <= 10 ? form.f1_scan + n - 1 : form.f11_scan + n - 11);
            const std::string sequence =
                n <= 4 ? (modifier.empty() ? "\x1bO" : "\x1b[1" + modifier) + static_cast<char>('P' + n - 1)
                       : "\x1b[" + std::to_string(f5_to_f12_numbers[n - 5]) + modifier + "~";
            sequences.emplace_back(sequence, scan);
        }
    }
    return sequences;
}

// A VT100 has no Delete, Home, End or F5-F12, yet the terminal that is shown
// as one most likely sends xterm's sequences for them.
void teach_xterm_keys() {
    for (const auto& [sequence, scan] : xterm_key_sequences()) {
        // A sequence the description has keeps its meaning.
        if (key_defined(sequence.c_str()) == 0) define_key(sequence.c_str(), taught_key_base + scan);
    }
}

// The one place where the terminal's modes are changed (newterm saves them)
// and given back (endwin restores them).
class CursesSession {
public:
    bool open(FILE* output, FILE* input) {
        use_utf8_characters();
        const TerminalType type = terminal_type(output);
        if (type == TerminalType::drawable) {
            screen_ = newterm(nullptr, output, input);
        } else {
            screen_ = newterm(fallback_terminal_type, output, input);
            unknown_terminal_note = note_for_fallback_terminal(type, screen_ != nullptr);
        }
        if (screen_ == nullptr) return false;
        set_term(screen_);
        cbreak();  // not raw: Ctrl-C must still raise SIGINT
        noecho();
        nonl();  // Enter must arrive as 13
        stop_flow_control(fileno(output));
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        if (type != TerminalType::drawable) teach_xterm_keys();
        meta(stdscr, TRUE);
        scrollok(stdscr, FALSE);
        set_escdelay(escape_delay_ms);
        if (has_colors()) start_color();
        return true;
    }

    void close() {
        if (screen_ == nullptr) return;
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
    }

private:
    SCREEN* screen_ = nullptr;
};

// ---------------------------------------------------------------- standard error

// True when standard error is the terminal the screen is drawn on: the
// screen alone speaks there, and a line of its own would be drawn over.
bool standard_error_shows_screen = false;

bool same_terminal(int one, int other) {
    struct stat first {
    }, second{};
    return fstat(one, &first) == 0 && fstat(other, &second) == 0 && S_ISCHR(first.st_mode) &&
           first.st_rdev == second.st_rdev;
}

void write_standard_error_line(std::string_view line) {
    if (standard_error_shows_screen) return;
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Text-mode colour numbers 0 to 7 as curses colours.
constexpr std::array<short, 8> curses_colour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class CursesDisplay final : public Display {
public:
    // `watch_resize`: no key reader calls curses, so the display looks for resizes itself.
    explicit CursesDisplay(bool watch_resize) : watch_resize_(watch_resize) {}

    void present(const ScreenModel& model, bool urgent) override {
        const Clock::time_point now = Clock::now();
        if (!urgent && now - last_look_ < present_interval) return;
        last_look_ = now;
        if (watch_resize_) notice_resize();
        if (!stale_ && model.version() == shown_version_ && model.cursor_column() == shown_column_ &&
            model.cursor_row() == shown_row_ && model.cursor_visible() == shown_visible_) {
            return;
        }
        render(model);
    }

    bool redirected() const override { return false; }

    void tell_standard_error(const ScreenModel&, std::string_view line) override { write_standard_error_line(line); }

    // The terminal changed size: everything is drawn again at the next present.
    void resized() {
        stale_ = true;
        clearok(stdscr, TRUE);
    }

private:
    void notice_resize() {
        wtimeout(stdscr, 0);
        wint_t ignored = 0;
        int kind;
        while ((kind = wget_wch(stdscr, &ignored)) != ERR) {
            if (kind == KEY_CODE_YES && ignored == KEY_RESIZE) resized();
        }
    }

    short pair_for(int foreground, int background) {
        const auto index = static_cast<std::size_t>((foreground & 7) * 8 + (background & 7));
        if (pairs_[index] == 0 && next_pair_ < COLOR_PAIRS) {
            init_pair(next_pair_, curses_colour[foreground & 7], curses_colour[background & 7]);
            pairs_[index] = next_pair_++;
        }
        return pairs_[index];
    }

    void render(const ScreenModel& model) {
        const bool colours = has_colors();
        const int rows = std::min(LINES, screen_rows);
        const int columns_shown = std::min(COLS, screen_columns);
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns_shown; ++column) {
                const ScreenModel::Cell& cell = model.cell(column, row);
                const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.byte)), L'\0'};
                attr_t attributes = A_NORMAL;
                short pair = 0;
                if (colours) {
                    pair = pair_for(cell.foreground, cell.background);
                    if (cell.foreground > 7) attributes |= A_BOLD;
                } else if (cell.background != colour_black) {
                    attributes |= A_REVERSE;
                }
                cchar_t shown{};
                setcchar(&shown, text, attributes, pair, nullptr);
                mvwadd_wch(stdscr, row - 1, column - 1, &shown);
            }
        }
        // A cursor outside a small terminal is hidden rather than drawn in the wrong place.
        const bool cursor_fits = model.cursor_row() <= rows && model.cursor_column() <= columns_shown;
        const int wanted_cursor = model.cursor_visible() && cursor_fits ? 1 : 0;
        if (wanted_cursor != cursor_state_) {
            curs_set(wanted_cursor);
            cursor_state_ = wanted_cursor;
        }
        if (cursor_fits) wmove(stdscr, model.cursor_row() - 1, model.cursor_column() - 1);
        wrefresh(stdscr);
        shown_version_ = model.version();
        shown_column_ = model.cursor_column();
        shown_row_ = model.cursor_row();
        shown_visible_ = model.cursor_visible();
        stale_ = false;
    }

    bool watch_resize_;
    bool stale_ = true;
    Clock::time_point last_look_{};
    std::uint64_t shown_version_ = 0;
    int shown_column_ = 0;
    int shown_row_ = 0;
    bool shown_visible_ = false;
    int cursor_state_ = -1;
    std::array<short, 64> pairs_{};
    short next_pair_ = 1;
};

// The scan code of Alt with a letter, digit, "-" or "=", as the PC keyboard gave it.
std::optional<unsigned char> alt_scan_code(wint_t character) {
    static constexpr std::string_view letter_rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr unsigned char row_starts[] = {16, 30, 44};
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    for (int row = 0; row < 3; ++row) {
        const std::size_t at = letter_rows[row].find(static_cast<char>(character));
        if (character < 0x80 && at != std::string_view::npos) {
            return static_cast<unsigned char>(row_starts[row] + at);
        }
    }
    static constexpr std::string_view digit_row = "1234567890-=";
    const std::size_t at = character < 0x80 ? digit_row.find(static_cast<char>(character)) : std::string_view::npos;
    if (at != std::string_view::npos) return static_cast<unsigned char>(120 + at);
    return std::nullopt;
}

class CursesKeys final : public KeySource {
public:
    CursesKeys(CursesDisplay& display, const ScreenModel& model) : display_(display), model_(model) {
        learn_scan_codes();
        erase_ = erasechar();
    }

    std::optional<KeyPress> next_key(bool wait) override {
        // The conversion paces its own looks (about once a millisecond), so
        // that the space bar answers at once and a look costs nothing in between.
        if (peeked_) return std::exchange(peeked_, std::nullopt);
        if (pending_) return std::exchange(pending_, std::nullopt);
        for (;;) {
            wtimeout(stdscr, wait ? wait_slice_ms : 0);
            wint_t character = 0;
            const int kind = wget_wch(stdscr, &character);
            if (kind == ERR) {
                check_for_signal();
                if (!wait) return std::nullopt;
                continue;
            }
            if (kind == KEY_CODE_YES && character == KEY_RESIZE) {
                display_.resized();
                display_.present(model_, true);
                continue;
            }
            if (kind == OK && character == escape_character) {
                if (const std::optional<KeyPress> key = escape_or_alt()) return key;
                if (!wait) return std::nullopt;
                continue;
            }
            if (const std::optional<KeyPress> key = decode(kind, character)) return key;
            // A key the old keyboard had no code for counts as not pressed.
        }
    }

    std::optional<KeyPress> peek() override {
        if (!peeked_) peeked_ = next_key(false);
        return peeked_;
    }

    void discard() override {
        peeked_.reset();
        pending_.reset();
        flushinp();
    }

    bool redirected() const override { return false; }

private:
    void learn_scan_codes() {
        for (int n = 1; n <= 10; ++n) {
            add(KEY_F(n), 58 + n);        // F1-F10: 59-68
            add(KEY_F(12 + n), 83 + n);   // Shift: 84-93
            add(KEY_F(24 + n), 93 + n);   // Ctrl: 94-103
            add(KEY_F(48 + n), 103 + n);  // Alt: 104-113
        }
        // F11 and F12 came later and got codes of their own; terminfo numbers
        // the modified function keys in blocks of twelve.
        add(KEY_F(11), 133);
        add(KEY_F(12), 134);
        add(KEY_F(23), 135);
        add(KEY_F(24), 136);
        add(KEY_F(35), 137);
        add(KEY_F(36), 138);
        add(KEY_F(59), 139);
        add(KEY_F(60), 140);
        add(KEY_HOME, 71);
        add(KEY_A1, 71);
        add(KEY_UP, 72);
        add(KEY_PPAGE, 73);
        add(KEY_A3, 73);
        add(KEY_LEFT, 75);
        add(KEY_RIGHT, 77);
        add(KEY_END, 79);
        add(KEY_C1, 79);
        add(KEY_DOWN, 80);
        add(KEY_NPAGE, 81);
        add(KEY_C3, 81);
        add(KEY_IC, 82);
        add(KEY_DC, 83);
        add(KEY_BTAB, 15);
        // The Ctrl forms have no fixed curses codes; terminfo names them.
        static constexpr std::pair<const char*, unsigned char> control_keys[] = {
            {"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118}, {"kHOM5", 119}, {"kPRV5", 132},
        };
        for (const auto& [name, scan] : control_keys) {
            const char* sequence = tigetstr(name);
            if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
            const int code = key_defined(sequence);
            if (code > 0) add(code, scan);
        }
    }

    void add(int code, int scan) { scan_codes_.emplace_back(code, static_cast<unsigned char>(scan)); }

    std::optional<KeyPress> decode(int kind, wint_t character) const {
        if (kind == KEY_CODE_YES) {
            if (character >= taught_key_base && character < taught_key_base + 256) {
                return KeyPress{0, static_cast<unsigned char>(character - taught_key_base)};
            }
            if (character == KEY_BACKSPACE) return KeyPress{8, 0};
            if (character == KEY_ENTER) return KeyPress{13, 0};
            for (const auto& [code, scan] : scan_codes_) {
                if (static_cast<wint_t>(code) == character) return KeyPress{0, scan};
            }
            return std::nullopt;
        }
        // The terminal's erase key is Backspace, whether it sends DEL or something else.
        if (character == 127 || (erase_ > 0 && character == static_cast<wint_t>(erase_))) return KeyPress{8, 0};
        if (character == 0) return KeyPress{0, 3};  // Ctrl+2 sends NUL
        if (character < 0x80) return KeyPress{static_cast<unsigned char>(character), 0};
        // A glyph of the control range (the arrow that shows 27) is no Esc, and no key at all.
        if (const std::optional<unsigned char> byte = typed_character_byte(static_cast<char32_t>(character))) {
            return KeyPress{*byte, 0};
        }
        return std::nullopt;
    }

    // Terminals send Alt with a key as Esc followed at once by that key. A
    // control sequence that terminfo did not describe is a key the old
    // keyboard did not have: swallowed whole, so that it cannot read as Esc.
    std::optional<KeyPress> escape_or_alt() {
        wtimeout(stdscr, 0);
        wint_t next = 0;
        const int kind = wget_wch(stdscr, &next);
        if (kind == OK && next == '[') {
            swallow_control_sequence();
            return std::nullopt;
        }
        if (kind == OK && next == 'O') {
            wint_t final_byte = 0;
            if (wget_wch(stdscr, &final_byte) != ERR) return std::nullopt;
        }
        if (kind == OK) {
            if (const std::optional<unsigned char> scan = alt_scan_code(next)) return KeyPress{0, *scan};
            pending_ = next == escape_character ? std::optional<KeyPress>(escape_key) : decode(kind, next);
        } else if (kind == KEY_CODE_YES) {
            if (next == KEY_RESIZE) {
                display_.resized();
            } else {
                pending_ = decode(kind, next);
            }
        }
        return escape_key;
    }

    // Parameters and intermediates up to the final byte (0x40 to 0x7E), all already arrived.
    void swallow_control_sequence() {
        wint_t byte = 0;
        int kind;
        while ((kind = wget_wch(stdscr, &byte)) != ERR) {
            if (kind == OK && byte >= 0x40 && byte <= 0x7E) return;
        }
    }

    CursesDisplay& display_;
    const ScreenModel& model_;
    std::vector<std::pair<int, unsigned char>> scan_codes_;
    std::optional<KeyPress> pending_;  // the key that came with an Esc
    std::optional<KeyPress> peeked_;   // a key looked at and left
    int erase_ = -1;
};

// ---------------------------------------------------------------- no terminal

// Output that is not a terminal gets the rows as plain lines, each once it is
// complete: when it scrolls away, before the screen is cleared, when the
// program says the rows are complete, and at the end.
class PlainLines final : public Display {
public:
    PlainLines(ScreenModel& model, FILE* output, Display* mirror) : model_(model), output_(output), mirror_(mirror) {}

    void present(const ScreenModel& model, bool urgent) override {
        if (mirror_ != nullptr) mirror_->present(model, urgent);
    }
    void row_scrolled_off(const ScreenModel&) override { emit(); }
    void before_clear(const ScreenModel&) override { emit(); }
    void rows_complete(const ScreenModel&) override { emit(); }
    bool redirected() const override { return true; }
    // After the rows before it, so that a log of both streams reads in order.
    void tell_standard_error(const ScreenModel&, std::string_view line) override {
        emit();
        std::fflush(output_);
        write_standard_error_line(line);
    }

    // A line that a scroll cut is written out with its rest, once that comes
    // (a document's line that goes on past column 80: one write, not two).
    void emit() {
        const std::string text = changed_rows_text(model_, line_open_);
        model_.mark_rows_seen();
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), output_);
        if (!line_open_) std::fflush(output_);
    }

private:
    ScreenModel& model_;
    FILE* output_;
    Display* mirror_;
    bool line_open_ = false;  // a scroll cut the last line written; its rest comes next
};

// Shows nothing; only the lines for standard error go out (--quiet).
class LinesForStandardErrorOnly final : public Display {
public:
    void present(const ScreenModel&, bool) override {}
    bool redirected() const override { return true; }
    void tell_standard_error(const ScreenModel&, std::string_view line) override { write_standard_error_line(line); }
};

// Keys from standard input when it is not a terminal: one key a byte, read
// a byte at a time and only when a key is wanted, so that every byte after
// the answers stays for whoever reads standard input next (the rest of a
// shell loop's list, say).
class StdinKeys final : public KeySource {
public:
    std::optional<KeyPress> next_key(bool wait) override {
        if (held_) return std::exchange(held_, std::nullopt);
        for (;;) {
            // The end of input answers Esc to a wait, so that no script hangs.
            if (ended_) return wait ? std::optional<KeyPress>(escape_key) : std::nullopt;
            if (readable(wait ? wait_slice_ms : 0)) {
                if (const std::optional<KeyPress> key = read_one()) return key;
            } else {
                check_for_signal();
                if (!wait) return std::nullopt;
            }
        }
    }

    std::optional<KeyPress> peek() override {
        if (!held_ && !ended_ && readable(0)) held_ = read_one();
        return held_;
    }

    // Keys not yet read are not the program's to drop.
    void discard() override { held_.reset(); }

    bool redirected() const override { return true; }

private:
    static bool readable(int timeout_ms) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, timeout_ms) > 0;
    }

    std::optional<KeyPress> read_one() {
        unsigned char byte = 0;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) return KeyPress{byte, 0};
        if (count == 0 || errno != EINTR) ended_ = true;
        return std::nullopt;
    }

    std::optional<KeyPress> held_;  // a key looked at and left
    bool ended_ = false;
};

// ---------------------------------------------------------------- the session

struct Terminal {
    ScreenModel* model = nullptr;
    ConsolePort* previous_console = nullptr;
    CursesSession curses;
    std::optional<CursesDisplay> curses_display;
    std::optional<CursesKeys> curses_keys;
    std::optional<PlainLines> plain_lines;
    std::optional<LinesForStandardErrorOnly> quiet_lines;
    std::optional<StdinKeys> stdin_keys;
    FILE* terminal_output = nullptr;  // the keyboard's terminal when standard output goes elsewhere
    FILE* null_input = nullptr;       // curses' input when keys come from standard input
    bool rows_to_normal_screen = false;
};

Terminal session;

void open_screen_on_standard_output(bool keys_from_terminal) {
    FILE* input = stdin;
    if (!keys_from_terminal) {
        session.null_input = std::fopen("/dev/null", "r");
        input = session.null_input;
    }
    if (input == nullptr || !session.curses.open(stdout, input)) return;
    // Curses' input is then no keyboard: nothing typed there may hold back a refresh.
    if (!keys_from_terminal) typeahead(-1);
    session.curses_display.emplace(!keys_from_terminal);
    session.rows_to_normal_screen = true;
}

// Output goes elsewhere, but the person at the keyboard must still see what
// they answer: the screen is shown on the keyboard's terminal.
void open_screen_on_keyboard_terminal() {
    const char* name = ttyname(STDIN_FILENO);
    if (name == nullptr) return;
    session.terminal_output = std::fopen(name, "w");
    if (session.terminal_output == nullptr || !session.curses.open(session.terminal_output, stdin)) return;
    session.curses_display.emplace(false);
}

}  // namespace

void start_terminal(ScreenModel& model, bool standard_output_taken, bool quiet) {
    if (session.model != nullptr) return;
    catch_stop_signals();
    session.model = &model;
    if (quiet || standard_output_taken) {
        standard_error_shows_screen = false;
        if (quiet) {
            model.set_display(&session.quiet_lines.emplace());
        } else {
            model.set_display(&session.plain_lines.emplace(model, stderr, nullptr));
        }
        model.set_keys(nullptr);
        session.previous_console = &install_console(model);
        return;
    }
    const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
    const bool keys_from_terminal = isatty(STDIN_FILENO) == 1;

    if (output_is_terminal) {
        open_screen_on_standard_output(keys_from_terminal);
    } else if (keys_from_terminal) {
        open_screen_on_keyboard_terminal();
    }

    Display* display = nullptr;
    if (output_is_terminal && session.curses_display) {
        display = &*session.curses_display;
    } else {
        Display* mirror = session.curses_display ? &*session.curses_display : nullptr;
        display = &session.plain_lines.emplace(model, stdout, mirror);
    }

    KeySource* keys = nullptr;
    if (keys_from_terminal && session.curses_display) {
        keys = &session.curses_keys.emplace(*session.curses_display, model);
    } else {
        keys = &session.stdin_keys.emplace();
    }

    int screen_terminal = -1;
    if (session.curses_display) screen_terminal = output_is_terminal ? STDOUT_FILENO : fileno(session.terminal_output);
    standard_error_shows_screen = screen_terminal >= 0 && same_terminal(STDERR_FILENO, screen_terminal);

    model.set_display(display);
    model.set_keys(keys);
    session.previous_console = &install_console(model);
}

void stop_terminal() {
    if (session.model == nullptr) return;
    ScreenModel& model = *session.model;
    model.set_display(nullptr);
    model.set_keys(nullptr);
    session.curses.close();
    if (session.rows_to_normal_screen) {
        const std::string text = screen_text(model);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    if (session.plain_lines) session.plain_lines->emit();
    std::fflush(stdout);
    // Said last, so that it stays in sight once the program has ended.
    if (!unknown_terminal_note.empty()) std::fputs(unknown_terminal_note.c_str(), stderr);
    unknown_terminal_note.clear();
    if (session.terminal_output != nullptr) std::fclose(session.terminal_output);
    if (session.null_input != nullptr) std::fclose(session.null_input);
    install_console(*session.previous_console);
    session.curses_keys.reset();
    session.curses_display.reset();
    session.plain_lines.reset();
    session.quiet_lines.reset();
    session.stdin_keys.reset();
    session.terminal_output = nullptr;
    session.null_input = nullptr;
    session.rows_to_normal_screen = false;
    session.model = nullptr;
    standard_error_shows_screen = false;
}

}  // namespace brasko

// Last, because its capability macros (lines, columns, tab and hundreds more)
// would rewrite names anywhere below it.
#include <term.h>

namespace brasko {
namespace {

TerminalType terminal_type(FILE* output) {
    int found = 0;
    if (setupterm(nullptr, fileno(output), &found) != OK) return TerminalType::unknown;
    const char* const cursor_to = tigetstr("cup");
    const bool places_cursor = cursor_to != nullptr && cursor_to != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return places_cursor ? TerminalType::drawable : TerminalType::cannot_place_cursor;
}

}  // namespace
}  // namespace brasko
