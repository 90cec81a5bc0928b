#include "console/batch_screen.h"

#include <new>
#include <string>

#include "convert/conversion_run.h"
#include "frame/console_port.h"
#include "frame/dos_names.h"
#include "frame/program_exit.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

// The documents' lines begin on row 4, below the title, as "Processing" does.
constexpr int first_row = 4;
constexpr std::string_view indent = "    ";
// The widest progress figure ("100% Completed"): a result written over it is
// padded to at least this.
constexpr std::size_t figure_width = 14;

struct Totals {
    int converted = 0;
    int skipped = 0;
    int failed = 0;
};

enum class Result { converted, skipped, failed };

struct DocumentLine {
    Result result;
    std::string text;  // what the line says after the document's name
};

std::string rtf_name_for(const std::string& name, const JobOptions& options) {
    return options.output_dir ? output_name_in(*options.output_dir, name) : output_name_for(name);
}

// One document, its figure at column, row; a failure ends through the way out.
DocumentLine convert_listed_document(const std::string& name, const Settings& settings, const JobOptions& options,
                                     int column, int row) {
    if (!file_exists(name)) return {Result::failed, "File not found"};
    const std::string output = rtf_name_for(name, options);
    const ConversionOptions conversion = conversion_options_for(name, options);
    if (file_exists(output) && !may_overwrite(output, options.overwrite)) {
        return {Result::skipped, "skipped, " + output + " exists"};
    }
    ConversionState state;
    ConversionScreen screen(column, row, false);
    convert_file(state, settings, name, output, screen, conversion);
    return {Result::converted, "Successfully created new file : " + output + letters_note(conversion.charset)};
}

// The failures after which the next document cannot fare better, and the
// user's own stop, end the whole run.
bool ends_the_run(const ProgramExit& exit) {
    return exit.status != exit_error || exit.message == "Disk full";
}

void write_line_at(int column, int row, std::string text) {
    if (text.size() < figure_width) text.resize(figure_width, ' ');
    console().locate(column, row);
    console().write(text);
    console().new_line();
}

std::string totals_text(const Totals& totals) {
    return std::to_string(totals.converted) + " converted, " + std::to_string(totals.skipped) + " skipped, " +
           std::to_string(totals.failed) + " failed";
}

}  // namespace

int convert_documents(const std::vector<std::string>& names, const Settings& settings, const JobOptions& options) {
    Totals totals;
    console().locate(1, first_row);
    for (const std::string& name : names) {
        const std::string lead = std::string(indent) + name + " : ";
        console().write(lead);
        const int column = console().cursor_column();
        const int row = console().cursor_row();
        DocumentLine line{Result::failed, ""};
        std::optional<ProgramExit> failure;
        try {
            line = convert_listed_document(name, settings, options, column, row);
        } catch (const ProgramExit& exit) {
            if (ends_the_run(exit)) throw;
            failure = exit;
        } catch (const std::bad_alloc&) {
            failure = report_out_of_memory();
        }
        if (failure) {
            // The error report stands below the document's line: the result follows it.
            line = {Result::failed, "not converted, " + failure->message};
            console().write(lead);
            write_line_at(console().cursor_column(), console().cursor_row(), line.text);
        } else {
            write_line_at(column, row, line.text);
        }
        totals.converted += line.result == Result::converted;
        totals.skipped += line.result == Result::skipped;
        totals.failed += line.result == Result::failed;
        check_for_signal();
    }
    console().write(std::string(indent) + totals_text(totals));
    console().new_line();
    return totals.failed > 0 ? exit_error : exit_normal;
}

}  // namespace brasko
