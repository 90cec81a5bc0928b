#pragma once
// The program's ways out. Every failure ends in stop_with_error, which shows
// the error report, closes every open file and ends the program; the logic
// never threads error codes. Ending is done by throwing ProgramExit, which only
// the entry (and tests) catch, after the report and the closing are done.

#include <csignal>
#include <string>
#include <string_view>

namespace brasko {

inline constexpr int exit_normal = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_stop = 2;

// Where a report was called from. std::source_location would do, but clang 14
// cannot build libstdc++'s; the builtins behind it work in both compilers.
struct CallSite {
    const char* file = "";
    unsigned line = 0;
    // The call site of the function whose default argument this is.
    static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
        return CallSite{file, line};
    }
    constexpr const char* file_name() const noexcept { return file; }
    constexpr unsigned line_number() const noexcept { return line; }
};

// The file a failure concerns, and the system's own words for it ("Is a
// directory"; empty where the system said nothing), for the line on
// standard error that names them.
struct FailedFile {
    std::string name;
    std::string reason;
};

// What the entry turns into the exit status; message is empty on a signal.
struct ProgramExit {
    int status = exit_normal;
    std::string message;
    // The report's address ("XXXX:XXXX"); empty on a signal.
    std::string address = {};
    FailedFile file = {};  // empty when the failure concerns no one file
};

// A failure met on a helper thread, carried to the program's own thread to
// be reported there.
struct DeferredFailure {
    std::string message;
    CallSite where;
    FailedFile file = {};
};

// From now on, on the calling thread, stop_with_error throws DeferredFailure
// without reporting or closing anything, and check_for_signal leaves the
// signal to the program's own thread.
void defer_failures_on_this_thread() noexcept;

// Defers failures on the calling thread, as defer_failures_on_this_thread
// does, for as long as it lives; then they are as they were before.
struct DeferFailuresHere {
    DeferFailuresHere() noexcept;
    ~DeferFailuresHere();
    DeferFailuresHere(const DeferFailuresHere&) = delete;
    DeferFailuresHere& operator=(const DeferFailuresHere&) = delete;
    bool deferred_before;
    bool watched_before;
};

// What a safe point asks while the ways out are quiet: the caller's own
// function (not 0: end now), in place of the signal the program notes.
struct Interruption {
    int (*interrupted)(void* context) = nullptr;
    void* context = nullptr;
};

// The status of the ProgramExit thrown when an Interruption asks to end.
inline constexpr int exit_interrupted = 128;

// For a conversion inside another program (the library): for as long as it
// lives, on the calling thread, stop_with_error and stop_on_request throw
// ProgramExit at once, showing nothing, waiting for no key and closing no
// file (the caller closes its own), and no noted signal is looked at: the
// process and its signals are the other program's. A safe point asks
// `interruption` instead, when given. Failures deferred on a thread stay
// deferred.
struct QuietWaysOut {
    explicit QuietWaysOut(Interruption interruption = {}) noexcept;
    ~QuietWaysOut();
    QuietWaysOut(const QuietWaysOut&) = delete;
    QuietWaysOut& operator=(const QuietWaysOut&) = delete;
    bool quiet_before;
    bool watched_before;
    Interruption interruption_before;
};

// True while a QuietWaysOut lives on this thread.
bool ways_out_quiet() noexcept;

// The error report for `message`, then closes every open file, waits for a key
// (unless keyboard or screen is redirected) and ends the program with status 1.
[[noreturn]] void stop_with_error(std::string_view message, CallSite where = CallSite::current());

// While one lives, an error report whose message `goes_on` answers true for
// tells the user that the run goes on after the key ("Hit any key to go
// on"), not that it returns to the system: for a run of several documents.
class RunGoesOnAfterErrors {
public:
    explicit RunGoesOnAfterErrors(bool (*goes_on)(std::string_view message)) noexcept;
    ~RunGoesOnAfterErrors();
    RunGoesOnAfterErrors(const RunGoesOnAfterErrors&) = delete;
    RunGoesOnAfterErrors& operator=(const RunGoesOnAfterErrors&) = delete;

private:
    bool (*before_)(std::string_view);
};

// stop_with_error for a failure of one file: the report as ever, and the line
// for standard error names the file and the system's reason
// ("brasko: LUIGI.RTF: Is a directory").
[[noreturn]] void stop_with_file_error(std::string_view message, FailedFile file, CallSite where = CallSite::current());

// The system's words for an error number (strerror's).
std::string system_reason(int error);

// Memory running out is a failure like any other: the error report "Out of
// string space" (files closed), and the way out it would take, for the caller
// that caught std::bad_alloc to take.
ProgramExit report_out_of_memory(CallSite where = CallSite::current());

// Closes every open file and ends the program with `status`, without a
// report: for a refusal that the caller has already explained.
[[noreturn]] void end_program(int status, std::string_view message);

// The stop report ("STOP") for the user's stop; ends the program with status 2.
[[noreturn]] void stop_on_request(CallSite where = CallSite::current());

// The report's address: a stable code of the call site, "XXXX:XXXX".
std::string report_address(const CallSite& where);

// The report of an ending that another part met quietly (a QuietWaysOut),
// shown now as report_and_end would have shown it there: `status` exit_error
// or exit_stop, the message and address it gave. Ends with that ProgramExit.
[[noreturn]] void report_ending(const ProgramExit& ending);

// Called from a signal handler: only records the signal.
void note_signal(int signal_number) noexcept;

// The signal a handler has noted and no safe point has acted on yet; 0 for none.
extern volatile std::sig_atomic_t noted_signal;

// check_for_signal once a signal is noted.
void act_on_noted_signal();

// Whether this thread's safe points look at the noted signal: on every
// thread but while failures are deferred there (helper threads act on
// none) or the ways out are quiet (another program's signals are its own).
extern constinit thread_local bool signals_watched;

// A safe point while signals are not watched: asks the quiet ways out's
// Interruption, if any, and ends with exit_interrupted when it says so.
void ask_for_interruption();

// The Interruption a safe point on this thread asks while signals are not
// watched (none while failures are deferred), for a loop that passes over
// many safe points of its own and asks it at each.
Interruption interruption_to_ask() noexcept;

// Asks `asked`, when it is one, as ask_for_interruption does.
inline void ask_interruption(Interruption asked) {
    if (asked.interrupted != nullptr && asked.interrupted(asked.context) != 0) throw ProgramExit{exit_interrupted, ""};
}

// At a safe point: when a signal was noted, closes every open file and ends
// the program with status 128 plus the signal number. Inline: it is asked
// after every line.
inline void check_for_signal() {
    if (signals_watched) {
        if (noted_signal != 0) act_on_noted_signal();
    } else {
        ask_for_interruption();
    }
}

// True once a signal has been noted (for loops that wait).
bool signal_pending() noexcept;

}  // namespace brasko
