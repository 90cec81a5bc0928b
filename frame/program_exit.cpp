/*
 * Ends the run by throwing, and picks how much is shown first. The stop functions for errors look
 * at two thread-local switches in turn: a deferring thread throws DeferredFailure, a quiet one
 * throws ProgramExit without a report, and otherwise the report is written, the open files are
 * closed, a key is awaited and ProgramExit is thrown. Signals take a second path: the handler
 * stores a number, and a later safe point turns it into a ProgramExit. The scoped objects save the
 * switches and put them back, so they must be destroyed in reverse order on the thread that made
 * them.
 */
#include "frame/program_exit.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

#include <cstring>
#include <utility>

#include "frame/console_port.h"
#include "frame/file_reasons.h"
#include "frame/key_wait.h"
#include "frame/open_files.h"

namespace brasko {

// One slot, of the type a handler may write: a second signal noted before a safe point replaces
// the first.
volatile std::sig_atomic_t noted_signal = 0;

namespace {

constexpr std::string_view program_name = "BRASKO";
constexpr std::size_t module_name_width = 8;
constexpr int report_pause_milliseconds = 500;

// Tested before `quiet` by both error stops, so a deferred failure stays deferred inside a
// QuietWaysOut.
thread_local bool failures_deferred = false;
// The run of several documents sets it on its own thread, where its reports are shown.
thread_local bool (*run_goes_on_after)(std::string_view message) = nullptr;
thread_local bool quiet = false;
thread_local Interruption interruption = {};

// The file's base name only: the same call site must give the same address
// whatever directory the program was built in.
std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a: simple, fixed, and the same on every compiler and platform.
std::uint32_t fnv1a(std::uint32_t hash, std::string_view bytes) {
    for (const char byte : bytes) {
        // Without the cast a byte above 0x7F would be sign-extended where char is signed, and
        // addresses would differ between platforms.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

std::string module_name() {
    std::string name(program_name);
    // Pads with blanks: "BRASKO" has six letters, so two are added.
    name.resize(module_name_width, ' ');
    return name;
}

void wait_for_acknowledgement(ConsolePort& port, bool goes_on) {
    port.new_line();
    port.write(goes_on ? "Hit any key to go on" : "Hit any key to return to system");
    port.pause_briefly(report_pause_milliseconds);
    // Keys typed before the failure must not answer a question they never saw.
    port.discard_keys();
    // The wait is given the safe point; if that throws for a signal, its ProgramExit leaves in
    // place of the report's own.
    wait_key_on(port, check_for_signal);
    port.new_line();
}

// The error report's line for standard error, as today's tools write one.
std::string standard_error_report(std::string_view message, const FailedFile& file) {
    // With a file named but no system reason, the message itself stands as the reason.
    if (file.name.empty()) return "brasko: " + std::string(message);
    return standard_error_line(file.name, file.reason.empty() ? message : std::string_view(file.reason));
}

[[noreturn]] void show_report_and_end(const ProgramExit& ending) {
    const std::string_view message = ending.message;
    const int status = ending.status;
    ConsolePort& port = console();
    port.new_line();
    std::string report(message);
    report += " in module ";
    report += module_name();
    report += " at address ";
    report += ending.address;
    port.write(report);
    port.new_line();
    // The user's own stop is no error to tell a script about: the status says it.
    if (status == exit_error) port.tell_standard_error(standard_error_report(message, ending.file));
    // Closed before the key wait, so that waiting bytes reach their files even if nobody ever
    // answers.
    close_all_files();
    if (!port.keyboard_redirected() && !port.screen_redirected()) {
        // The tests run left to right: a user's stop never asks the callback, and a null one is
        // never called.
        wait_for_acknowledgement(port,
                                 status == exit_error && run_goes_on_after != nullptr && run_goes_on_after(message));
    }
    throw ending;
}

[[noreturn]] void report_and_end(std::string_view message, const CallSite& where, int status,
                                 const FailedFile& file = {}) {
    ProgramExit ending{status, std::string(message), report_address(where), file};
    // The address is already worked out here, so report_ending can later show a quiet ending with
    // its own call site.
    if (quiet) throw ending;
    show_report_and_end(ending);
}

}  // namespace

// constinit promises a constant start value, so check_for_signal can read it from other files
// without a check for first use on the thread. New threads start with true.
constinit thread_local bool signals_watched = true;

void defer_failures_on_this_thread() noexcept {
    // No earlier values are kept, so the thread goes on deferring. Both switches change together:
    // the second sends check_for_signal to ask_for_interruption, which finds nothing to ask while
    // failures are deferred.
    failures_deferred = true;
    signals_watched = false;
}

// The old values are saved by the initialisers, before the body overwrites them, so that nested
// objects restore correctly.
DeferFailuresHere::DeferFailuresHere() noexcept : deferred_before(failures_deferred), watched_before(signals_watched) {
    failures_deferred = true;
    signals_watched = false;
}

DeferFailuresHere::~DeferFailuresHere() {
    failures_deferred = deferred_before;
    signals_watched = watched_before;
}

RunGoesOnAfterErrors::RunGoesOnAfterErrors(bool (*goes_on)(std::string_view message)) noexcept
        : before_(run_goes_on_after) {
    run_goes_on_after = goes_on;
}

RunGoesOnAfterErrors::~RunGoesOnAfterErrors() { run_goes_on_after = before_; }

QuietWaysOut::QuietWaysOut(Interruption asked) noexcept
        : quiet_before(quiet), watched_before(signals_watched), interruption_before(interruption) {
    quiet = true;
    signals_watched = false;
    // Replaces an outer interruption even when `asked` is empty: an inner QuietWaysOut without one
    // asks nothing until it ends.
    interruption = asked;
}

QuietWaysOut::~QuietWaysOut() {
    quiet = quiet_before;
    signals_watched = watched_before;
    interruption = interruption_before;
}

bool ways_out_quiet() noexcept { return quiet; }

Interruption interruption_to_ask() noexcept { return failures_deferred ? Interruption{} : interruption; }

void ask_for_interruption() { ask_interruption(interruption_to_ask()); }

void stop_with_error(std::string_view message, CallSite where) {
    // Carries the call site itself, so the thread that reports can still work out the address of
    // the original failure.
    if (failures_deferred) throw DeferredFailure{std::string(message), where};
    report_and_end(message, where, exit_error);
}

void stop_with_file_error(std::string_view message, FailedFile file, CallSite where) {
    if (failures_deferred) throw DeferredFailure{std::string(message), where, std::move(file)};
    report_and_end(message, where, exit_error, file);
}

// Zero means no system error; strerror would still give words for it, which would then be shown as
// a reason.
std::string system_reason(int error) { return error == 0 ? std::string() : std::string(std::strerror(error)); }

// Runs the usual stop and catches its ProgramExit. On a deferring thread DeferredFailure is thrown
// instead; it is not caught here and goes on to the caller.
ProgramExit report_out_of_memory(CallSite where) {
    try {
        stop_with_error("Out of string space", where);
    } catch (const ProgramExit& exit) {
        return exit;
    }
}

void end_program(int status, std::string_view message) {
    close_all_files();
    throw ProgramExit{status, std::string(message)};
}

void report_ending(const ProgramExit& ending) {
    if (quiet) throw ending;
    // stop_on_request leaves this line out while quiet, so it is made up for here.
    if (ending.status == exit_stop) console().new_line();
    show_report_and_end(ending);
}

void stop_on_request(CallSite where) {
    if (!quiet) console().new_line();
    report_and_end("STOP", where, exit_stop);
}

// Hashes base name, colon and line number as one text, as each call goes on from the previous
// hash. A hash of 0x0012ABCD is written "0012:ABCD". Moving a call to another line changes its
// address.
std::string report_address(const CallSite& where) {
    std::uint32_t hash = fnv1a(2166136261u, base_name(where.file_name()));
    hash = fnv1a(hash, ":");
    hash = fnv1a(hash, std::to_string(where.line_number()));
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                  static_cast<unsigned>(hash & 0xFFFFu));
    return text;
}

void note_signal(int signal_number) noexcept { noted_signal = signal_number; }

void act_on_noted_signal() {
    if (failures_deferred || quiet) return;
    // Read once into a local, as a handler may change it between two reads.
    const int signal_number = noted_signal;
    if (signal_number == 0) return;
    // Cleared before the closing and the throw, so that safe points met on the way out do not act
    // on the same signal again.
    noted_signal = 0;
    close_all_files();
    // SIGINT, number 2, gives status 130; SIGPIPE, number 13, gives 141.
    throw ProgramExit{128 + signal_number, ""};
}

bool signal_pending() noexcept { return noted_signal != 0; }

}  // namespace brasko
