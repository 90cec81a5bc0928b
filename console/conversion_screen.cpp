#include "console/conversion_screen.h"

#include <string>

#include "console/screen.h"
#include "convert/conversion_run.h"
#include "frame/console_port.h"
#include "frame/keys.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

// Where the progress figure and, in its place, the success line stand.
constexpr int figure_column = 5;
constexpr int figure_row = 5;
constexpr int processing_column = 5;
constexpr int processing_row = 4;

}  // namespace

void ConversionScreen::progress_changed(std::int64_t, std::string_view figure) {
    console().locate(figure_column, figure_row);
    console().write(figure);
    console().new_line();
}

// Looking at the keyboard costs the terminal a system call; a person cannot
// tell a millisecond. The clock itself is read at most once in 4 KB of the
// document, which takes far less than a millisecond to convert.
AtTabFill ConversionScreen::at_tab_fill(std::int64_t document_consumed, std::int64_t) {
    constexpr std::int64_t bytes_between_clock_reads = 4096;
    constexpr auto time_between_looks = std::chrono::milliseconds(1);
    if (document_consumed < key_look_bytes_) return AtTabFill::go_on;
    key_look_bytes_ = document_consumed + bytes_between_clock_reads;
    const auto now = std::chrono::steady_clock::now();
    if (now < key_look_time_) return AtTabFill::go_on;
    key_look_time_ = now + time_between_looks;
    return AtTabFill::look_now;
}

bool ConversionScreen::stop_requested() {
    const std::string key = poll_key();
    // Keys typed ahead are taken one at each 0x1D, as they always were: after
    // a key was found the next 0x1D looks again at once.
    if (!key.empty()) {
        key_look_bytes_ = 0;
        key_look_time_ = {};
    }
    return key == " ";
}

void convert_document(ConversionState& state, const Settings& settings, std::string_view input_name,
                      std::string_view output_name) {
    if (!file_exists(input_name)) return;
    print_at(processing_column, processing_row, std::string("Processing ").append(input_name));
    if (file_exists(output_name) && !ask_yes_no(std::string("OK to overwrite ").append(output_name))) return;
    TextFile document;
    open_for_reading(document, input_name);
    state.progress_total = static_cast<float>(file_length(document) / 128);
    TextFile rtf;
    open_for_writing(rtf, output_name);
    ConversionScreen screen;
    ConversionRun run{state, settings, document, rtf, screen};
    translate_document(run);
    close_file(rtf);
    close_file(document);
    // The message takes the progress figure's place.
    console().locate(figure_column, figure_row);
    console().write(std::string("Successfully created new file : ").append(output_name));
    console().new_line();
}

}  // namespace brasko
