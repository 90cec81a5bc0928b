#include "console/conversion_screen.h"

#include <limits>
#include <string>

#include "console/screen.h"
#include "convert/conversion.h"
#include "frame/console_port.h"
#include "frame/dos_names.h"
#include "frame/keys.h"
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
    for_document.charset = choose_charset(options.charset_choice, document_name);
    for_document.document_folder = folder_of(document_name);
    return for_document;
}

std::string letters_note(Charset charset) {
    if (charset == Charset::raw) return {};
    return std::string(" (").append(charset_name(charset)).append(" letters)");
}

DocumentOutcome convert_document(ConversionState& state, const Settings& settings, std::string_view input_name,
                                 std::string_view output_name, const ConversionOptions& options) {
    if (!file_exists(input_name)) return DocumentOutcome::not_found;
    const ConversionOptions conversion = conversion_options_for(input_name, options);
    print_at(processing_column, processing_row,
             std::string("Processing ").append(input_name).append(letters_note(conversion.charset)));
    if (file_exists(output_name) && !may_overwrite(output_name, options.overwrite)) return DocumentOutcome::skipped;
    ConversionScreen screen(figure_column, figure_row, true);
    convert_file(state, settings, input_name, output_name, screen, conversion);
    // The message takes the progress figure's place.
    console().locate(figure_column, figure_row);
    console().write(std::string("Successfully created new file : ").append(output_name));
    console().new_line();
    for (const std::string& warning : screen.warnings()) {
        console().locate(figure_column, console().cursor_row());
        console().write(std::string("Warning: ").append(warning));
        console().new_line();
    }
    return DocumentOutcome::converted;
}

}  // namespace brasko
