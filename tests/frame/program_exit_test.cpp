/*
 * Makes the program stop inside a test and checks what it leaves behind: the report on the
 * console, the exit status and message, and the files that were open. expect_program_exit turns
 * the end of the program into a value that can be compared. TestScreen serves where the final text
 * on the screen matters, RecordingConsole where the order of the console calls matters. The error
 * and stop reports take their address from a CallSite, while a noted signal waits until
 * check_for_signal acts on it and ends with an empty message.
 */
#include "frame/program_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "frame/console_port.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::expect_program_exit;

// A console that records what the report does with it, in order.
class RecordingConsole : public ConsolePort {
public:
    // Installs itself as the program's console and keeps the one it displaces. previous_ is
    // declared last, so the other fields are already set when the installation happens.
    RecordingConsole(bool keyboard_redirected, bool screen_redirected)
            : keyboard_redirected_(keyboard_redirected),
              screen_redirected_(screen_redirected),
              previous_(&install_console(*this)) {}
    // Puts the displaced console back, so these objects must be destroyed in the reverse order of
    // their creation.
    ~RecordingConsole() override { install_console(*previous_); }

    void clear_screen() override { calls.push_back("clear"); }
    void locate(int column, int row) override {
        calls.push_back("locate " + std::to_string(column) + "," + std::to_string(row));
    }
    int cursor_column() const override { return 1; }
    int cursor_row() const override { return 1; }
    void set_colours(int, int) override { calls.push_back("colours"); }
    void show_cursor(bool) override { calls.push_back("cursor"); }
    void write(std::string_view bytes) override { calls.push_back("write " + std::string(bytes)); }
    void new_line() override { calls.push_back("new line"); }
    std::optional<KeyPress> read_key(bool wait) override {
        calls.push_back(wait ? "wait for key" : "poll key");
        // With no key left a waiting read answers Esc, so a test cannot hang here; a poll answers
        // nothing.
        if (keys.empty()) return wait ? std::optional<KeyPress>(escape_key) : std::nullopt;
        const KeyPress key = keys.front();
        keys.pop_front();
        return key;
    }
    std::optional<KeyPress> peek_key() override {
        calls.push_back("peek key");
        if (keys.empty()) return std::nullopt;
        return keys.front();
    }
    void discard_keys() override {
        calls.push_back("discard keys");
        // Replaces the queue instead of emptying it. A test can thus tell keys typed before the
        // discard, which are lost, from keys typed after it, which the wait must see.
        keys = typed_after_discard;
    }
    bool keyboard_redirected() const override { return keyboard_redirected_; }
    bool screen_redirected() const override { return screen_redirected_; }
    void pause_briefly(int milliseconds) override { calls.push_back("pause " + std::to_string(milliseconds)); }

    std::vector<std::string> calls;
    std::deque<KeyPress> keys;
    std::deque<KeyPress> typed_after_discard;

private:
    bool keyboard_redirected_;
    bool screen_redirected_;
    // Not owned: the displaced console must outlive this object.
    ConsolePort* previous_;
};

// A fixed call site, because the address printed in the expected reports is computed from the
// file's base name and the line. Changing either here changes FF0F:728D in those texts.
const CallSite some_site{"/build/tree/frame/text_file.cpp", 120};

TEST(ErrorReport, ShowsTheMessageModuleAndAddressAndClosesFiles) {
    test::TestScreen screen;
    std::string sink;
    OutputFile output;
    open_memory_for_writing(output, sink);
    // The test never closes the file itself; the bytes must arrive in sink because the report
    // closes it.
    write_text(output, "waiting bytes");
    // Files of every kind are on the one list the report closes.
    DocumentReader input;
    open_memory_for_reading(input, "a line\r");
    test::ScratchDirectory scratch;
    test::write_file("SETTINGS.INF", "\"items\"");
    DocumentReader settings;
    open_for_reading(settings, "SETTINGS.INF");
    const ProgramExit exit = expect_program_exit([] { stop_with_error("Disk full", some_site); });
    EXPECT_EQ(exit.status, exit_error);
    EXPECT_EQ(exit.message, "Disk full");
    EXPECT_EQ(screen.row(1), "");
    // The report begins with a line end, which leaves row 1 empty, and finishes with another,
    // which puts the cursor at the start of row 3.
    EXPECT_EQ(screen.row(2), "Disk full in module BRASKO   at address FF0F:728D");
    EXPECT_EQ(screen.row(3), "");
    EXPECT_EQ(screen.model().cursor_row(), 3);
    EXPECT_EQ(screen.model().cursor_column(), 1);
    EXPECT_EQ(sink, "waiting bytes");
    EXPECT_FALSE(is_open(output));
    EXPECT_FALSE(is_open(input));
    EXPECT_FALSE(is_open(settings));
}

TEST(ErrorReport, WaitsForAKeyOnlyWithAPersonAtKeyboardAndScreen) {
    const std::vector<std::string> report = {"new line", "write Overflow in module BRASKO   at address FF0F:728D",
                                             "new line"};
    std::vector<std::string> with_wait = report;
    // The discard comes after the pause, so keys struck in that half second are dropped too. Two
    // waits are expected because the first key scripted for after the discard is one that the wait
    // swallows.
    with_wait.insert(with_wait.end(), {"new line", "write Hit any key to return to system", "pause 500", "discard keys",
                                       "wait for key", "wait for key", "new line"});
    struct Case {
        bool keyboard_redirected;
        bool screen_redirected;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {false, false, with_wait},
        {true, false, report},
        {false, true, report},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyboard_redirected) + std::to_string(c.screen_redirected));
        RecordingConsole port(c.keyboard_redirected, c.screen_redirected);
        port.keys.push_back(KeyPress{'y', 0});  // typed before the failure: must not answer
        // After the discard an unknown extended key, which the wait swallows, then a key.
        port.typed_after_discard = {KeyPress{0, 1}, KeyPress{'n', 0}};
        EXPECT_EQ(expect_program_exit([] { stop_with_error("Overflow", some_site); }).status, exit_error);
        EXPECT_EQ(port.calls, c.calls);
        // With a wait, the y is discarded and both later keys are read, which leaves none. Without
        // a wait the keyboard is never touched and the y is still queued.
        EXPECT_EQ(port.keys.size(), c.calls == with_wait ? 0u : 1u);
    }
}

// In a run that goes on after an error, the wait says so for the errors it
// goes on after, and only for them; the stop report still returns to the system.
TEST(ErrorReport, SaysTheRunGoesOnWhereItDoes) {
    struct Case {
        bool run_goes_on;
        std::string message;
        std::string wait;
    };
    const std::vector<Case> cases = {
        {false, "Overflow", "write Hit any key to return to system"},
        {true, "Overflow", "write Hit any key to go on"},
        {true, "Disk full", "write Hit any key to return to system"},
        {true, "STOP", "write Hit any key to return to system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + (c.run_goes_on ? ", going on" : ""));
        RecordingConsole port(false, false);
        port.typed_after_discard = {KeyPress{'n', 0}};
        // Held in an optional so that it exists in some cases only, and for one round of the loop.
        // Its predicate names the errors the run goes on after. It would accept "STOP" as well,
        // yet the stop report must still announce the return to the system.
        std::optional<RunGoesOnAfterErrors> goes_on;
        if (c.run_goes_on) goes_on.emplace([](std::string_view message) { return message != "Disk full"; });
        expect_program_exit([&] {
            // Does not return, so the line below is reached only for the error cases.
            if (c.message == "STOP") stop_on_request(some_site);
            stop_with_error(c.message, some_site);
        });
        EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), c.wait), port.calls.end()) << port.calls.size();
    }
}

TEST(ErrorReport, StopReportStartsWithALineEndAndEndsWithStatusTwo) {
    test::TestScreen screen;
    const ProgramExit exit = expect_program_exit([] { stop_on_request(some_site); });
    EXPECT_EQ(exit.status, exit_stop);
    EXPECT_EQ(exit.message, "STOP");
    // One line end more than an error report: the text stands in row 3 here, in row 2 there.
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.row(3), "STOP in module BRASKO   at address FF0F:728D");
}

// The default argument is evaluated where the call is written, so the result carries the caller's
// file and line, not this one's.
CallSite site_of_call(CallSite where = CallSite::current()) { return where; }

TEST(ErrorReport, AddressIsAStableCodeOfTheCallSite) {
    const std::regex form("[0-9A-F]{4}:[0-9A-F]{4}");
    EXPECT_TRUE(std::regex_match(report_address(some_site), form));
    // The base name and the line alone: the build directory does not matter.
    EXPECT_EQ(report_address(CallSite{"text_file.cpp", 120}), report_address(some_site));
    // A backslash separates directories as a slash does, on whatever system the test runs.
    EXPECT_EQ(report_address(CallSite{"C:\\src\\text_file.cpp", 120}), report_address(some_site));
    EXPECT_NE(report_address(CallSite{"text_file.cpp", 121}), report_address(some_site));
    EXPECT_NE(report_address(CallSite{"settings.cpp", 120}), report_address(some_site));

    // This line must stay directly above the call it measures; a line put between them makes the
    // expected number wrong. The same holds for failing_line below.
    const unsigned line = __LINE__ + 1;
    const CallSite here = site_of_call();
    EXPECT_EQ(here.line_number(), line);
    // 21 is the length of the name compared with. What precedes it depends on how the compiler was
    // given the path.
    EXPECT_EQ(std::string(here.file_name()).substr(std::string(here.file_name()).size() - 21), "program_exit_test.cpp");

    test::TestScreen screen;
    const unsigned failing_line = __LINE__ + 1;
    expect_program_exit([] { stop_with_error("Overflow"); });
    EXPECT_EQ(screen.row(2), "Overflow in module BRASKO   at address " +
                                 report_address(CallSite{"x/program_exit_test.cpp", failing_line}));
}

TEST(Signals, ANotedSignalIsActedOnAtTheNextSafePoint) {
    // With no signal noted the call must simply return; an exit here would not be caught by
    // expect_program_exit.
    check_for_signal();  // nothing noted: goes on
    EXPECT_FALSE(signal_pending());
    std::string sink;
    OutputFile output;
    open_memory_for_writing(output, sink);
    write_text(output, "half");
    note_signal(15);
    EXPECT_TRUE(signal_pending());
    const ProgramExit exit = expect_program_exit(check_for_signal);
    EXPECT_EQ(exit.status, 128 + 15);
    EXPECT_EQ(exit.message, "");
    EXPECT_EQ(sink, "half");
    EXPECT_FALSE(is_open(output));
    // Acting on the signal also clears it, so that a later check does not end the program again.
    EXPECT_FALSE(signal_pending());
}

}  // namespace
}  // namespace brasko
