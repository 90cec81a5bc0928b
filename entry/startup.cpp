#include "entry/startup.h"

#include <new>
#include <optional>

#include "console/batch_screen.h"
#include "console/conversion_screen.h"
#include "console/options_screen.h"
#include "console/screen.h"
#include "frame/console_port.h"
#include "frame/dos_names.h"
#include "frame/file_opening.h"
#include "frame/file_reasons.h"
#include "frame/number_text.h"
#include "frame/open_files.h"
#include "frame/program_exit.h"
#include "frame/settings.h"

namespace brasko {

std::string document_name_from(std::string_view command_line) {
    return trim_leading_blanks(trim_trailing_blanks(command_line));
}

namespace {

// The start every run makes: the disk reset, the screen cleared, the
// settings loaded, the title on row 2.
void start_run(Settings& settings, const std::optional<std::string>& settings_file = std::nullopt) {
    // Nothing of ours is open yet; our own files are written out whenever
    // they are closed.
    close_all_files();
    console().clear_screen();
    load_settings(settings, settings_to_read(settings_file));
    print_at(5, 2, program_title);
}

// Runs `job` with the program's ways out turned into the exit status.
template <typename Job>
int exit_status_of(Job job) {
    try {
        const int status = job();
        check_for_signal();
        return status;
    } catch (const ProgramExit& exit) {
        return exit.status;
    } catch (const std::bad_alloc&) {
        return report_out_of_memory().status;
    }
}

// A name that opens no file, on the screen and for standard error.
void report_not_found(const std::string& name) {
    print_at(5, 4, not_found_text(name).append(" : ").append(name));
    console().new_line();
    console().tell_standard_error(standard_error_line(name, reason_no_file_opens(name)));
}

// Where one document's RTF goes: the file -o names, into -o's folder, or beside it.
std::string output_name_of(const std::string& name, const ConversionOptions& options) {
    if (options.output_file) return *options.output_file;
    return options.output_dir ? output_name_in(*options.output_dir, name) : output_name_for(name);
}

// One document named with options: the one-document screen; a name that opens
// no file is reported, not taken for a wish to see the options screen, and so
// is an RTF file left alone.
int convert_one_document(const std::string& name, const Settings& settings, const ConversionOptions& options) {
    const std::string output = output_name_of(name, options);
    switch (convert_document(settings, name, output, options)) {
        case DocumentOutcome::converted:
            break;
        case DocumentOutcome::not_found:
            report_not_found(name);
            return exit_error;
        case DocumentOutcome::skipped:
            print_at(5, 5, std::string("skipped, ").append(output).append(" exists"));
            console().new_line();
            if (options.quiet)
                console().tell_standard_error(standard_error_line(name, "skipped, " + output + " exists"));
            break;
    }
    return exit_normal;
}

}  // namespace

int run_program(std::string_view command_line) {
    Settings settings;
    return exit_status_of([&] {
        start_run(settings);
        const std::string document_name = document_name_from(command_line);
        if (file_exists(document_name)) {
            convert_document(settings, document_name, output_name_for(document_name));
        } else if (!document_name.empty() && console().keyboard_redirected()) {
            // Without a terminal a script would be shown a form that no one sees.
            report_not_found(document_name);
            return exit_error;
        } else {
            options_screen(settings);
        }
        return exit_normal;
    });
}

int run_job(const std::vector<std::string>& names, const ConversionOptions& options) {
    Settings settings;
    return exit_status_of([&] {
        start_run(settings, options.settings_file);
        if (names.empty()) {
            options_screen(settings, settings_to_save(options.settings_file));
            return exit_normal;
        }
        if (names.size() == 1) return convert_one_document(names.front(), settings, options);
        return convert_documents(names, settings, options);
    });
}

}  // namespace brasko
