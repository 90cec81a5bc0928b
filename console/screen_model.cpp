/*
 * Keeps a grid of 80 by 25 cells as the record of what is on the screen, hands it to a Display and
 * takes keys from a KeySource. Written bytes go one at a time through put_cell, which wraps and
 * scrolls, and the display is offered the result once the whole text is in. A growing version
 * number marks changes and stamps each row with its first one, so a display can tell what is new
 * and in which order. The display and key source are not owned and may be null; a waiting read
 * without keys then answers Esc.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "frame/program_exit.h"

namespace brasko {

namespace {}  // namespace

void ScriptedKeys::type(std::string_view characters) {
    for (const char c : characters) {
        keys_.push_back(KeyPress{static_cast<unsigned char>(c), 0});
    }
}

// A character of 0 marks the key as extended; readers look at the scan code only then.
void ScriptedKeys::press_extended(unsigned char scan) { keys_.push_back(KeyPress{0, scan}); }

std::optional<KeyPress> ScriptedKeys::next_key(bool wait) {
    if (keys_.empty()) {
        // A script that has run out answers like the end of redirected input.
        if (wait) return escape_key;
        return std::nullopt;
    }
    const KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<KeyPress> ScriptedKeys::peek() {
    if (keys_.empty()) return std::nullopt;
    return keys_.front();
}

void ScriptedKeys::discard() { keys_.clear(); }

ScreenModel::ScreenModel() = default;

void ScreenModel::clear_screen() {
    // The display is told first, while the old content can still be read from the model.
    if (display_ != nullptr) display_->before_clear(*this);
    // Blanks take the current colours, so a clear after set_colours paints the whole screen in
    // them.
    const Cell blank{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)};
    for (auto& row : cells_) row.fill(blank);
    row_first_changed_.fill(0);
    row_goes_on_.fill(false);
    cursor_column_ = 1;
    cursor_row_ = 1;
    wrap_pending_ = false;
    went_on_ = false;
    // The rows now count as unchanged, so the version alone shows a display that something
    // happened.
    ++version_;
    refresh();
}

void ScreenModel::locate(int column, int row) {
    cursor_column_ = std::clamp(column, 1, screen_columns);
    cursor_row_ = std::clamp(row, 1, screen_rows);
    // Placing the cursor cancels a scroll still owed by the bottom-right cell, so a full screen
    // can be drawn and then written over without moving up.
    wrap_pending_ = false;
    went_on_ = false;
}

void ScreenModel::set_colours(int foreground, int background) {
    foreground_ = foreground;
    background_ = background;
}

void ScreenModel::show_cursor(bool visible) { cursor_visible_ = visible; }

void ScreenModel::write(std::string_view bytes) {
    for (const char byte : bytes) put_cell(static_cast<unsigned char>(byte));
    refresh();
}

void ScreenModel::new_line() {
    // Dropping the owed scroll makes a line end after a full row 25 scroll once, not twice. Higher
    // up, a full row 10 has already put the cursor on row 11, so a line end goes on to row 12.
    wrap_pending_ = false;
    went_on_ = false;
    cursor_column_ = 1;
    if (cursor_row_ < screen_rows) {
        ++cursor_row_;
    } else {
        scroll_up();
    }
    refresh();
}

std::optional<KeyPress> ScreenModel::read_key(bool wait) {
    // Whoever waits for a key must see the screen as it is now.
    if (display_ != nullptr) display_->present(*this, wait);
    if (keys_ == nullptr) {
        if (wait) return escape_key;
        return std::nullopt;
    }
    return keys_->next_key(wait);
}

std::optional<KeyPress> ScreenModel::peek_key() {
    if (display_ != nullptr) display_->present(*this, false);
    if (keys_ == nullptr) return std::nullopt;
    return keys_->peek();
}

void ScreenModel::discard_keys() {
    if (keys_ != nullptr) keys_->discard();
}

bool ScreenModel::keyboard_redirected() const { return keys_ == nullptr || keys_->redirected(); }

bool ScreenModel::screen_redirected() const { return display_ == nullptr || display_->redirected(); }

void ScreenModel::pause_briefly(int milliseconds) {
    // A pause is for someone to read the screen; without a display there is no one.
    if (display_ == nullptr) return;
    display_->present(*this, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Sleeps in steps of 20 ms so that a signal ends the pause early, and measures by the steady
    // clock so that a change of the system time can't stretch it.
    while (std::chrono::steady_clock::now() < end && !signal_pending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Neither number is checked: column must be 1 to 80 and row 1 to 25.
const ScreenModel::Cell& ScreenModel::cell(int column, int row) const { return cells_[place(row)][place(column)]; }

std::string ScreenModel::row_text(int row) const {
    std::string text(screen_columns, ' ');
    const auto& cells = cells_[place(row)];
    for (std::size_t column = 0; column < cells.size(); ++column) text[column] = static_cast<char>(cells[column].byte);
    return text;
}

// Only the stamps are reset. The version keeps growing, so later stamps still compare with earlier
// ones.
void ScreenModel::mark_rows_seen() { row_first_changed_.fill(0); }

void ScreenModel::tell_standard_error(std::string_view line) {
    if (display_ != nullptr) display_->tell_standard_error(*this, line);
}

void ScreenModel::rows_complete() {
    if (display_ != nullptr) display_->rows_complete(*this);
}

void ScreenModel::refresh() {
    if (display_ != nullptr) display_->present(*this, false);
}

void ScreenModel::put_cell(unsigned char byte) {
    if (wrap_pending_) {
        // Text that goes on after the bottom-right cell scrolls only now; the
        // display learns before the scroll that row 25 goes on.
        wrap_pending_ = false;
        row_goes_on_.back() = true;
        scroll_up();
        cursor_column_ = 1;
        went_on_ = true;
    }
    // Written again with each byte, so text placed by locate clears the mark that an earlier wrap
    // left on the row above.
    if (cursor_row_ > 1) row_goes_on_[place(cursor_row_ - 1)] = went_on_;
    Cell& cell = cells_[place(cursor_row_)][place(cursor_column_)];
    const Cell written{byte, static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)};
    // Rewriting a cell with the same byte and colours changes neither the version nor the row's
    // stamp.
    if (cell != written) {
        cell = written;
        ++version_;
        std::uint64_t& first_changed = row_first_changed_[place(cursor_row_)];
        // The first change since the last reset stays: a row changed at versions 7 and 9 keeps 7.
        // The version has already been raised here, so a stamp is not 0, which means unchanged.
        if (first_changed == 0) first_changed = version_;
    }
    if (cursor_column_ < screen_columns) {
        ++cursor_column_;
    } else if (cursor_row_ < screen_rows) {
        cursor_column_ = 1;
        ++cursor_row_;
        went_on_ = true;
    } else {
        // The bottom-right cell: the cursor stays on it and nothing scrolls.
        wrap_pending_ = true;
    }
}

// The display is told while the top row is still there. Cells, stamps and wrap marks then move up
// together, so each row keeps its own. The cursor is left to the caller.
void ScreenModel::scroll_up() {
    if (display_ != nullptr) display_->row_scrolled_off(*this);
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    std::move(row_first_changed_.begin() + 1, row_first_changed_.end(), row_first_changed_.begin());
    std::move(row_goes_on_.begin() + 1, row_goes_on_.end(), row_goes_on_.begin());
    const Cell blank{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)};
    cells_.back().fill(blank);
    row_first_changed_.back() = 0;
    row_goes_on_.back() = false;
    ++version_;
}

}  // namespace brasko
