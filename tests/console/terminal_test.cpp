#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/screen_model.h"
#include "frame/console_port.h"

namespace brasko {
namespace {

// A pseudo-terminal in the user's place: while it lives, standard input and
// output are its far end, standard error goes to a file, TERM names the type
// given, and whatever is drawn is read and dropped.
class PseudoTerminal {
public:
    explicit PseudoTerminal(const char* type) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (terminal_ < 0) return;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(terminal_, TIOCSWINSZ, &size);
        errors_ = std::tmpfile();
        if (errors_ == nullptr) return;
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) saved_[fd] = dup(fd);
        dup2(terminal_, STDIN_FILENO);
        dup2(terminal_, STDOUT_FILENO);
        dup2(fileno(errors_), STDERR_FILENO);
        if (const char* old = std::getenv("TERM")) saved_type_ = old;
        setenv("TERM", type, 1);
        drawing_reader_ = std::thread([fd = master_] {
            char bytes[4096];
            while (read(fd, bytes, sizeof bytes) > 0) {}
        });
        open_ = true;
    }

    ~PseudoTerminal() {
        if (open_) {
            std::fflush(stdout);
            std::fflush(stderr);
            for (int fd = 0; fd < 3; ++fd) {
                dup2(saved_[fd], fd);
                close(saved_[fd]);
            }
            if (saved_type_) {
                setenv("TERM", saved_type_->c_str(), 1);
            } else {
                unsetenv("TERM");
            }
        }
        if (terminal_ >= 0) close(terminal_);  // the reader's read then fails
        if (drawing_reader_.joinable()) drawing_reader_.join();
        if (master_ >= 0) close(master_);
        if (errors_ != nullptr) std::fclose(errors_);
    }

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool is_open() const { return open_; }

    // Sends bytes as the terminal's keyboard would.
    void type(std::string_view bytes) const {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    }

    termios modes() const {
        termios modes{};
        tcgetattr(terminal_, &modes);
        return modes;
    }

    // What was written on standard error so far.
    std::string errors() const {
        std::fflush(errors_);
        std::string text;
        std::rewind(errors_);
        for (int c; (c = std::fgetc(errors_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    FILE* errors_ = nullptr;
    int saved_[3] = {-1, -1, -1};
    std::optional<std::string> saved_type_;
    std::thread drawing_reader_;
    bool open_ = false;
};

// A key as text: "c27" for an ordinary key, "s83" for an extended one.
std::string key_text(const KeyPress& key) {
    return key.character != 0 ? "c" + std::to_string(key.character) : "s" + std::to_string(key.scan);
}

// The keys that the bytes typed give, up to a "z" typed behind them.
std::vector<std::string> keys_of(const PseudoTerminal& terminal, ScreenModel& model, std::string_view bytes) {
    terminal.type(std::string(bytes) + "z");
    std::vector<std::string> keys;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::optional<KeyPress> key = model.read_key(false);
        if (!key) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (key->character == 'z') return keys;
        keys.push_back(key_text(*key));
    }
    keys.push_back("no z");
    return keys;
}

// Known types, the VT100 shown for an unknown one, and one that cannot place the cursor.
constexpr const char* terminal_types[] = {"xterm-256color", "no-such-terminal", "dumb"};

// What xterm sends, decoded alike whatever TERM says, and the glyphs that
// code page 437 shows for control bytes, which are no keys.
TEST(Terminal, DecodesTodaysKeysAndDropsGlyphsOfControlBytes) {
    struct Case {
        std::string_view typed;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"\x1b[3~", {"s83"}},
        {"\x1b[2~", {"s82"}},
        {"\x1bOH", {"s71"}},
        {"\x1bOF", {"s79"}},
        {"\x1b[5~", {"s73"}},
        {"\x1b[6~", {"s81"}},
        {"\x1bOD", {"s75"}},
        {"\x1b[15~", {"s63"}},
        {"\x1b[21~", {"s68"}},
        {"\x1b[24~", {"s134"}},
        {"\x1b[1;2P", {"s84"}},
        {"\x1b[1;5D", {"s115"}},
        {"\x1b[Z", {"s15"}},
        {"\u2190", {}},
        {"\u266A", {}},
        {"\u25D8", {}},
        {"\u2302", {}},
        {"\u00E9", {"c130"}},
        {"\u2593", {"c178"}},
        {"\x13\x11", {"c19", "c17"}},
        {"\r\x7f", {"c13", "c8"}},
    };
    for (const char* type : terminal_types) {
        SCOPED_TRACE(type);
        std::vector<std::vector<std::string>> decoded;
        {
            PseudoTerminal terminal(type);
            ASSERT_TRUE(terminal.is_open());
            ScreenModel model;
            start_terminal(model);
            for (const Case& c : cases) decoded.push_back(keys_of(terminal, model, c.typed));
            stop_terminal();
        }
        ASSERT_EQ(decoded.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(decoded[i], cases[i].keys) << "case " << i;
    }
}

// Ctrl-S is a key, not flow control, while the program holds the terminal;
// afterwards every mode is as it was. A type that cannot place the cursor is named at the end.
TEST(Terminal, TurnsFlowControlOffAndGivesTheModesBack) {
    for (const char* type : terminal_types) {
        SCOPED_TRACE(type);
        termios before{};
        termios held{};
        termios after{};
        std::string errors;
        {
            PseudoTerminal terminal(type);
            ASSERT_TRUE(terminal.is_open());
            before = terminal.modes();
            ScreenModel model;
            start_terminal(model);
            held = terminal.modes();
            stop_terminal();
            after = terminal.modes();
            errors = terminal.errors();
        }
        EXPECT_NE(before.c_iflag & IXON, 0u);
        EXPECT_EQ(held.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_NE(held.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
        EXPECT_EQ(errors.find("cannot place the cursor") != std::string::npos, std::string_view(type) == "dumb")
            << errors;
    }
}

}  // namespace
}  // namespace brasko
