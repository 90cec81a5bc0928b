#pragma once
// The program's truth of what the user sees: 80x25 cells, each a code-page-437
// byte with its colours, and a cursor. A Display renders it (the terminal, or
// plain lines when output is not a terminal); a KeySource gives its keys.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "frame/console_port.h"

namespace brasko {

class ScreenModel;

// Where keys come from: the terminal, standard-input bytes, or a test script.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next key; with wait false answers at once. When keys have run out:
    // Esc when waiting, nothing when not.
    virtual std::optional<KeyPress> next_key(bool wait) = 0;
    // The key next_key would give next, left waiting; answers at once.
    virtual std::optional<KeyPress> peek() = 0;
    // Drops every key typed so far.
    virtual void discard() = 0;
    // True when keys do not come from a person at a keyboard.
    virtual bool redirected() const = 0;
};

// Keys given in advance, for tests.
class ScriptedKeys : public KeySource {
public:
    // Queues ordinary keys, one a byte.
    void type(std::string_view characters);
    // Queues one extended key by scan code.
    void press_extended(unsigned char scan);
    std::optional<KeyPress> next_key(bool wait) override;
    std::optional<KeyPress> peek() override;
    void discard() override;
    bool redirected() const override { return redirected_; }
    void set_redirected(bool value) { redirected_ = value; }
    // Keys still queued.
    std::size_t pending() const { return keys_.size(); }

private:
    std::deque<KeyPress> keys_;
    bool redirected_ = false;
};

// Shows the model to a person; called when the model should be seen now.
class Display {
public:
    virtual ~Display() = default;
    // Renders the model; `urgent` is false for a refresh that may be skipped when recent.
    virtual void present(const ScreenModel& model, bool urgent) = 0;
    // Called with the top row's content just before it scrolls away.
    virtual void row_scrolled_off(const ScreenModel& model) { (void)model; }
    // Called with the screen's content just before it is cleared.
    virtual void before_clear(const ScreenModel& model) { (void)model; }
    // Called when the rows as they stand are complete and may be written out.
    virtual void rows_complete(const ScreenModel& model) { (void)model; }
    // True when what is shown does not reach a screen.
    virtual bool redirected() const = 0;
    // A line for standard error (ConsolePort::tell_standard_error).
    virtual void tell_standard_error(const ScreenModel& model, std::string_view line) {
        (void)model;
        (void)line;
    }
};

class ScreenModel : public ConsolePort {
public:
    struct Cell {
        unsigned char byte = ' ';
        unsigned char foreground = colour_light_grey;
        unsigned char background = colour_black;
        bool operator==(const Cell&) const = default;
    };

    ScreenModel();

    void set_display(Display* display) { display_ = display; }
    void set_keys(KeySource* keys) { keys_ = keys; }

    // ConsolePort
    void clear_screen() override;
    void locate(int column, int row) override;
    void set_colours(int foreground, int background) override;
    void show_cursor(bool visible) override;
    void write(std::string_view bytes) override;
    void new_line() override;
    std::optional<KeyPress> read_key(bool wait) override;
    std::optional<KeyPress> peek_key() override;
    void discard_keys() override;
    bool keyboard_redirected() const override;
    bool screen_redirected() const override;
    void pause_briefly(int milliseconds) override;
    void rows_complete() override;
    void tell_standard_error(std::string_view line) override;

    // The cell at column, row (1-based).
    const Cell& cell(int column, int row) const;
    // The 80 bytes of a row.
    std::string row_text(int row) const;
    int cursor_column() const override { return cursor_column_; }
    int cursor_row() const override { return cursor_row_; }
    bool cursor_visible() const { return cursor_visible_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    // Grows by one with every write that changes a cell; a display compares it.
    std::uint64_t version() const { return version_; }
    // The version at which a row was first changed since `mark_rows_seen`
    // (0 when unchanged): a plain display emits rows in the order they were written.
    std::uint64_t row_first_changed(int row) const { return row_first_changed_[place(row)]; }
    void mark_rows_seen();
    // True when the text last written into the next row came there by going on
    // past column 80 of this one (for row 25: it goes on in the row a scroll
    // brings, as the scroll is told). One message then stands in both rows.
    bool row_goes_on(int row) const { return row_goes_on_[place(row)]; }
    // Asks the display to show the model (a refresh it may skip when recent).
    void refresh();

private:
    // The index of a 1-based row or column.
    static std::size_t place(int one_based) { return static_cast<std::size_t>(one_based - 1); }
    void put_cell(unsigned char byte);
    void scroll_up();

    std::array<std::array<Cell, screen_columns>, screen_rows> cells_{};
    std::array<std::uint64_t, screen_rows> row_first_changed_{};
    std::array<bool, screen_rows> row_goes_on_{};
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    bool cursor_visible_ = true;
    int foreground_ = colour_light_grey;
    int background_ = colour_black;
    // The last cell of row 25 was just written: the next byte scrolls first.
    bool wrap_pending_ = false;
    // The cursor's row was reached by writing past column 80 of the row above,
    // not by locate or a line end.
    bool went_on_ = false;
    std::uint64_t version_ = 0;
    Display* display_ = nullptr;
    KeySource* keys_ = nullptr;
};

}  // namespace brasko
