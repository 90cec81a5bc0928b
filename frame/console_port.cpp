#include "frame/console_port.h"

namespace brasko {

namespace {

// Stands in until a real console is installed: nothing is shown and no key
// comes, so a report never waits for a person who is not there.
class SilentConsole final : public ConsolePort {
public:
    void clear_screen() override {}
    void locate(int, int) override {}
    int cursor_column() const override { return 1; }
    int cursor_row() const override { return 1; }
    void set_colours(int, int) override {}
    void show_cursor(bool) override {}
    void write(std::string_view) override {}
    void new_line() override {}
    std::optional<KeyPress> read_key(bool wait) override {
        if (!wait) return std::nullopt;
        return escape_key;
    }
    std::optional<KeyPress> peek_key() override { return std::nullopt; }
    void discard_keys() override {}
    bool keyboard_redirected() const override { return true; }
    bool screen_redirected() const override { return true; }
    void pause_briefly(int) override {}
};

SilentConsole& silent_console() {
    static SilentConsole port;
    return port;
}

ConsolePort* installed_port = nullptr;

}  // namespace

ConsolePort& console() { return installed_port != nullptr ? *installed_port : silent_console(); }

ConsolePort& install_console(ConsolePort& port) {
    ConsolePort& previous = console();
    installed_port = &port;
    return previous;
}

}  // namespace brasko
