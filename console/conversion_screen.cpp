#include "console/conversion_screen.h"

#include <limits>
#include <string>

#include "console/screen.h"
#include "convert/conversion.h"
#include "frame/console_port.h"
#include "frame/dos_names.h"
#include "frame/file_reasons.h"
#include "frame/keys.h"
#include "frame/program_exit.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

// Where "Processing" and, below it, the progress figure and in its place the
// success line stand.
constexpr int processing_column = 5;
constexpr int processing_row = 4;
constexpr int figure_column = 5;
constexpr int figure_row = 5;

}  // namespace

std::string not_found_text(std::string_view document_name) {
    return is_bad_file_name(document_name) ? "Bad file name" : "File not found";
}

bool may_overwrite(std::string_view output_name, OverwriteRule rule) {
    switch (rule) {
        case OverwriteRule::always:
            return true;
        case OverwriteRule::never:
            return false;
        case OverwriteRule::ask:
            break;
    }
    return ask_yes_no(std::string("OK to overwrite ").append(output_name));
}

void ConversionScreen::progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view figure) {
    console().locate(column_, row_);
    console().write(figure);
    if (line_end_after_) console().new_line();
}

// Looking at the keyboard costs the terminal a system call; a person cannot
// tell a millisecond. The clock itself is read at most once in 4 KB of the
// document, which takes far less than a millisecond to convert.
AtTabFill ConversionScreen::at_tab_fill(std::int64_t document_consumed, std::int64_t) {
    constexpr std::int64_t bytes_between_clock_reads = 4096;
    constexpr auto time_between_looks = std::chrono::milliseconds(1);
    if (document_consumed < tab_fills_quiet_until) return AtTabFill::go_on;
    // Keys that come from a file or pipe are answers to questions, never a
    // space bar: a conversion does not read them.
    if (console().keyboard_redirected()) {
        tab_fills_quiet_until = std::numeric_limits<std::int64_t>::max();
        return AtTabFill::go_on;
    }
    tab_fills_quiet_until = document_consumed + bytes_between_clock_reads;
    const auto now = std::chrono::steady_clock::now();
    if (now < key_look_time_) return AtTabFill::go_on;
    key_look_time_ = now + time_between_looks;
    return AtTabFill::look_now;
}

bool ConversionScreen::stop_requested() {
    if (console().keyboard_redirected()) return false;
    const std::string key = poll_key();
    // Keys typed ahead are taken one at each 0x1D, as they always were: after
    // a key was found the next 0x1D looks again at once.
    if (!key.empty()) {
        tab_fills_quiet_until = 0;
        key_look_time_ = {};
    }
    return key == " ";
}

ConversionOptions conversion_options_for(std::string_view document_name, const ConversionOptions& options) {
    ConversionOptions for_document = options;
    for_document.charset = choose_charset(options.charset_choice, document_read_from(document_name, options));
    // Standard input has no folder of its own: its pictures are looked for in the current one.
    for_document.document_folder = options.standard_input_copy ? "" : folder_of(document_name);
    return for_document;
}

std::string_view document_read_from(std::string_view document_name, const ConversionOptions& options) {
    return options.standard_input_copy ? std::string_view(*options.standard_input_copy) : document_name;
}

std::string shown_name(std::string_view name) { return name == "-" ? "standard input" : std::string(name); }

std::string shown_rtf_name(std::string_view output_name, const ConversionOptions& options) {
    return options.output_file == "-" ? "standard output" : std::string(output_name);
}

void tell_warnings(const ConversionScreen& screen, std::string_view document_name) {
    for (const std::string& warning : screen.warnings()) {
        console().tell_standard_error(standard_error_line(shown_name(document_name), "warning: " + warning));
    }
}

bool rtf_exists(std::string_view output_name, const ConversionOptions& options) {
    if (options.output_file == "-") return false;
    return file_exists(output_name, options.output_file ? NameRule::exact : NameRule::dos);
}

std::string letters_note(Charset charset) {
    if (charset == Charset::raw) return {};
    return std::string(" (").append(charset_name(charset)).append(" letters)");
}

DocumentOutcome convert_document(ConversionState& state, const Settings& settings, std::string_view input_name,
                                 std::string_view output_name, const ConversionOptions& options) {
    const std::string_view read_from = document_read_from(input_name, options);
    if (!file_exists(read_from)) return DocumentOutcome::not_found;
    const ConversionOptions conversion = conversion_options_for(input_name, options);
    print_at(processing_column, processing_row,
             std::string("Processing ").append(shown_name(input_name)).append(letters_note(conversion.charset)));
    if (rtf_exists(output_name, options) && !may_overwrite(output_name, options.overwrite)) {
        return DocumentOutcome::skipped;
    }
    ConversionScreen screen(figure_column, figure_row, true);
    try {
        convert_file(state, settings, read_from, output_name, screen, conversion);
    } catch (const ProgramExit&) {
        // What was noticed before the failure may be why it failed.
        tell_warnings(screen, input_name);
        throw;
    }
    // The message takes the progress figure's place.
    console().locate(figure_column, figure_row);
    console().write(std::string("Successfully created new file : ").append(shown_rtf_name(output_name, options)));
    console().new_line();
    for (const std::string& warning : screen.warnings()) {
        console().locate(figure_column, console().cursor_row());
        console().write(std::string("Warning: ").append(warning));
        console().new_line();
    }
    tell_warnings(screen, input_name);
    return DocumentOutcome::converted;
}

}  // namespace brasko
