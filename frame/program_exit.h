#pragma once
// The program's ways out. Every failure ends in stop_with_error, which shows
// the error report, closes every open file and ends the program; the logic
// never threads error codes. Ending is done by throwing ProgramExit, which only
// the entry (and tests) catch, after the report and the closing are done.

#include <source_location>
#include <string>
#include <string_view>

namespace brasko {

inline constexpr int exit_normal = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_stop = 2;

// What the entry turns into the exit status; message is empty on a signal.
struct ProgramExit {
    int status = exit_normal;
    std::string message;
};

// The error report for `message`, then closes every open file, waits for a key
// (unless keyboard or screen is redirected) and ends the program with status 1.
[[noreturn]] void stop_with_error(std::string_view message,
                                  std::source_location where = std::source_location::current());

// The stop report ("STOP") for the user's stop; ends the program with status 2.
[[noreturn]] void stop_on_request(std::source_location where = std::source_location::current());

// The report's address: a stable code of the call site, "XXXX:XXXX".
std::string report_address(const std::source_location& where);

// Called from a signal handler: only records the signal.
void note_signal(int signal_number) noexcept;

// At a safe point: when a signal was noted, closes every open file and ends
// the program with status 128 plus the signal number.
void check_for_signal();

// True once a signal has been noted (for loops that wait).
bool signal_pending() noexcept;

}  // namespace brasko
