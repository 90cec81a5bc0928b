#include "entry/startup.h"

#include <new>

#include "console/options_screen.h"
#include "console/screen.h"
#include "console/conversion_screen.h"
#include "frame/console_port.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"
#include "frame/settings.h"
#include "frame/text_file.h"

namespace brasko {

std::string document_name_from(std::string_view command_line) {
    return trim_leading_blanks(trim_trailing_blanks(command_line));
}

std::string output_name_for(std::string_view document_name) {
    // Only the file-name part's first "." counts: a "." in a directory name
    // must not send the RTF file elsewhere under an unrelated name.
    const std::size_t last_separator = document_name.find_last_of("\\/:");
    const std::size_t name_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
    const std::size_t dot = document_name.find('.', name_start);
    std::string output(document_name.substr(0, dot));
    output += ".RTF";
    return output;
}

namespace {

// Memory running out is a failure like any other: it gets the error report.
int report_out_of_memory() {
    try {
        stop_with_error("Out of string space");
    } catch (const ProgramExit& exit) {
        return exit.status;
    }
}

}  // namespace

int run_program(std::string_view command_line) {
    Settings settings;
    ConversionState state;
    try {
        // The disk reset: nothing of ours is open yet; our own files are
        // written out whenever they are closed.
        close_all_files();
        console().clear_screen();
        load_settings(settings);
        print_at(5, 2, program_title);
        const std::string document_name = document_name_from(command_line);
        if (file_exists(document_name)) {
            convert_document(state, settings, document_name, output_name_for(document_name));
        } else {
            options_screen(settings);
        }
        check_for_signal();
        return exit_normal;
    } catch (const ProgramExit& exit) {
        return exit.status;
    } catch (const std::bad_alloc&) {
        return report_out_of_memory();
    }
}

}  // namespace brasko
