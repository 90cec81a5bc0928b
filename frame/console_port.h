#pragma once
// The text console the program was written for: 80 columns by 25 rows of
// code-page-437 bytes with colours, a cursor, and a keyboard that tells
// ordinary keys from extended ones by scan code. The frame and the conversion
// talk to the user only through this port; console/ provides the real one
// (a screen model that a terminal layer renders), tests provide their own.

#include <optional>
#include <string_view>

namespace brasko {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

// Standard text-mode colour numbers used by the program.
inline constexpr int colour_black = 0;
inline constexpr int colour_cyan = 3;
inline constexpr int colour_light_grey = 7;

// One key as the old keyboard reported it: an ordinary key has its character
// and scan 0; an extended key has character 0 and its scan code.
struct KeyPress {
    unsigned char character = 0;
    unsigned char scan = 0;
};

// The Esc key: what a console whose keys have run out answers to a wait.
inline constexpr unsigned char escape_character = 27;
inline constexpr KeyPress escape_key{escape_character, 0};

class ConsolePort {
public:
    virtual ~ConsolePort() = default;

    // Blanks every cell in the current colours and puts the cursor at column 1, row 1.
    virtual void clear_screen() = 0;
    // Places the cursor (1-based, column first); its visibility is unchanged.
    virtual void locate(int column, int row) = 0;
    // Where the cursor stands (1-based).
    virtual int cursor_column() const = 0;
    virtual int cursor_row() const = 0;
    // Sets the colours that the next writes use.
    virtual void set_colours(int foreground, int background) = 0;
    // Shows or hides the cursor.
    virtual void show_cursor(bool visible) = 0;
    // Writes bytes at the cursor, moving it on; past column 80 the text goes on
    // in the next row, and writing the last cell of row 25 never scrolls.
    virtual void write(std::string_view bytes) = 0;
    // A line end (CR LF): column 1 of the next row, scrolling up from row 25.
    virtual void new_line() = 0;
    // The next key; with wait false answers at once (nothing when no key is waiting).
    // A console whose keys have run out answers Esc when waiting and nothing when not.
    virtual std::optional<KeyPress> read_key(bool wait) = 0;
    // The key read_key would give next, left waiting; answers at once (nothing
    // when no key is waiting).
    virtual std::optional<KeyPress> peek_key() = 0;
    // Drops every key typed so far.
    virtual void discard_keys() = 0;
    // True when keys do not come from a person at a keyboard.
    virtual bool keyboard_redirected() const = 0;
    // True when what is written does not reach a screen.
    virtual bool screen_redirected() const = 0;
    // Pauses about the given number of milliseconds (the error report's pause).
    virtual void pause_briefly(int milliseconds) = 0;
    // The rows as they stand are complete: a console that writes its rows out
    // as lines (output that is not a terminal) writes the changed ones now, so
    // that a row written again later keeps what it said; a screen shows no change.
    virtual void rows_complete() {}
    // A line for standard error in the form of today's tools ("brasko: NAME:
    // reason"), without its line end, for the script or log that reads it:
    // written there where standard error is not the terminal the screen is
    // drawn on (after the rows written so far); on that terminal the screen
    // alone speaks, and a console without standard error drops it.
    virtual void tell_standard_error(std::string_view line) { (void)line; }
};

// The console in use; until one is installed, a silent one with no keys.
ConsolePort& console();
// Makes `port` the console in use and returns the one it replaces.
ConsolePort& install_console(ConsolePort& port);

}  // namespace brasko
