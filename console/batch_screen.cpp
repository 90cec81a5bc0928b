#include "console/batch_screen.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/written_rtf_files.h"
#include "frame/console_port.h"
#include "frame/document_reader.h"
#include "frame/dos_names.h"
#include "frame/file_opening.h"
#include "frame/file_reasons.h"
#include "frame/program_exit.h"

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

// Where a document's result goes: just after its name on its line.
struct Place {
    int column = 1;
    int row = 1;
};

struct DocumentLine {
    Result result;
    std::string text;  // what the line says after the document's name
    Place place;
};

std::string rtf_name_for(const std::string& name, const ConversionOptions& options) {
    return options.output_dir ? output_name_in(*options.output_dir, name) : output_name_for(name);
}

// The system's words where they say more than the message ("Is a
// directory" behind "Path/File access error"), not where they say the same.
std::string reason_note(const std::string& message, const FailedFile& file) {
    static constexpr std::pair<std::string_view, std::string_view> same_sense[] = {
        {"Disk full", "No space left on device"},
        {"File not found", "No such file or directory"},
        {"Path not found", "No such file or directory"},
        {"Too many files", "Too many open files"},
    };
    if (file.reason.empty() || file.reason == message) return {};
    for (const auto& [said, reason] : same_sense) {
        if (message == said && file.reason == reason) return {};
    }
    return " (" + file.name + ": " + file.reason + ")";
}

// "[ 3/41] ": where the document stands among all named.
std::string place_text(std::size_t number, std::size_t count) {
    const std::string total = std::to_string(count);
    std::string place = std::to_string(number);
    place.insert(0, total.size() - std::min(total.size(), place.size()), ' ');
    return "[" + place + "/" + total + "] ";
}

// The document's name at the start of its line, `row`; where its result goes.
Place write_lead(const std::string& lead, int row) {
    console().locate(1, row);
    console().write(lead);
    return {console().cursor_column(), console().cursor_row()};
}

// One document, its line on `row`: asked about first, so that its line comes
// after the overwrite question and its answer; the progress figure stands on
// it while it converts. A failure ends through the way out.
DocumentLine convert_listed_document(const std::string& name, const LibrarySettings& settings,
                                     const ConversionOptions& options, const std::string& lead, int row,
                                     WrittenRtfFiles& written) {
    // Opened once: to know that it is there, and to convert it.
    OpenDocument document;
    document.name = name;
    document.handle = open_readable_handle(name, NameRule::dos, document.path);
    if (document.handle < 0) {
        const std::string text = not_found_text(name);
        const std::string reason = reason_no_file_opens(name);
        console().tell_standard_error(standard_error_line(name, reason));
        return {Result::failed, text + reason_note(text, {name, reason}), write_lead(lead, row)};
    }
    const std::string output = rtf_name_for(name, options);
    // The RTF name looked at once, for the questions below and for the conversion's own checks.
    const RtfFile rtf = look_at_rtf_file(output);
    // Two documents of one RTF name: the second would overwrite the first's.
    if (const std::optional<std::string_view> earlier = written_from(written, rtf)) {
        return {Result::failed, written_before_text(output, *earlier), write_lead(lead, row)};
    }
    const ConversionOptions conversion = conversion_options_for(name, options);
    // Whether the file is there matters only where overwriting it is no given; a
    // name found above to hold nothing (by the DOS rule, as rtf_exists looks) is not looked at again.
    const bool skipped = options.overwrite != OverwriteRule::always && !(rtf.missing && !options.output_file) &&
                         rtf_exists(output, options) && !may_overwrite(output, options.overwrite);
    // The path just found is the conversion's, by the exact rule, where it is the name
    // as spelt (so that every report names the file as before) and a good DOS name.
    const NameRule rtf_rule =
        options.output_file || (rtf.path == output && !is_bad_file_name(output)) ? NameRule::exact : NameRule::dos;
    const Place place = write_lead(lead, row);
    if (skipped) {
        // Unseen otherwise: quiet shows nothing but what a user must know.
        if (options.quiet) console().tell_standard_error(standard_error_line(name, "skipped, " + output + " exists"));
        return {Result::skipped, "skipped, " + output + " exists", place};
    }
    ConversionScreen screen(place.column, place.row, false);
    try {
        // The document opened above is handed to the library, which looks at
        // what was opened and converts it: it is not found and opened again
        // by its name, as the one-document run has the library do.
        convert_open_on_screen(settings, document, output, rtf_rule, screen, conversion);
    } catch (const ProgramExit&) {
        tell_warnings(screen, name);
        throw;
    }
    note_written(written, rtf, name);
    std::string text = "Successfully created new file : " + output + letters_note(conversion.charset);
    for (const std::string& warning : screen.warnings()) text += "; warning: " + warning;
    tell_warnings(screen, name);
    return {Result::converted, text, place};
}

// The failures after which the next document cannot fare better end the
// whole run (after the document's line and the count); the others let it go on.
bool run_goes_on_after(std::string_view message) { return message != "Disk full"; }

// Those failures and the user's own stop end the whole run.
bool ends_the_run(const ProgramExit& exit) { return exit.status != exit_error || !run_goes_on_after(exit.message); }

// A line is written out once it is complete: without a terminal it then
// stands before the next question, which takes row 1 again.
void write_line_at(Place place, std::string text) {
    if (text.size() < figure_width) text.resize(figure_width, ' ');
    console().locate(place.column, place.row);
    console().write(text);
    console().new_line();
    console().rows_complete();
}

std::string totals_text(const Totals& totals) {
    return std::to_string(totals.converted) + " converted, " + std::to_string(totals.skipped) + " skipped, " +
           std::to_string(totals.failed) + " failed";
}

}  // namespace

int convert_documents(const std::vector<std::string>& names, const Settings& settings,
                      const ConversionOptions& options) {
    const CurrentFolderHeld current_folder;  // the run never changes it
    const LibrarySettings library_values = library_settings(settings);
    Totals totals;
    WrittenRtfFiles written;
    expect_written(written, names.size());
    std::optional<ProgramExit> end_of_run;
    std::vector<std::string> failed;  // repeated at the end, where they cannot scroll away
    console().locate(1, first_row);
    for (std::size_t number = 1; number <= names.size(); ++number) {
        const std::string& name = names[number - 1];
        const std::string lead = std::string(indent) + place_text(number, names.size()) + name + " : ";
        const int row = console().cursor_row();
        DocumentLine line{Result::failed, "", {}};
        std::optional<ProgramExit> failure;
        try {
            // The error report tells that the run goes on, unless it is the last document.
            std::optional<RunGoesOnAfterErrors> goes_on;
            if (&name != &names.back()) goes_on.emplace(run_goes_on_after);
            line = convert_listed_document(name, library_values, options, lead, row, written);
        } catch (const ProgramExit& exit) {
            // A signal ends the run at once: nothing more is written.
            if (exit.message.empty()) throw;
            failure = exit;
        } catch (const std::bad_alloc&) {
            failure = report_out_of_memory();
        }
        if (failure) {
            // The error report stands below the document's line: the result follows it.
            line = {Result::failed, "not converted, " + failure->message + reason_note(failure->message, failure->file),
                    write_lead(lead, console().cursor_row())};
        }
        write_line_at(line.place, line.text);
        if (line.result == Result::failed) failed.push_back(name);
        totals.converted += line.result == Result::converted;
        totals.skipped += line.result == Result::skipped;
        totals.failed += line.result == Result::failed;
        check_for_signal();
        if (failure && ends_the_run(*failure)) {
            end_of_run = failure;
            break;
        }
    }
    console().write(std::string(indent) + totals_text(totals));
    console().new_line();
    if (!failed.empty()) {
        // One message, however many: 41 names fit in a few rows of 80.
        std::string text = std::string(indent) + "Failed: ";
        for (std::size_t at = 0; at < failed.size(); ++at) text += (at == 0 ? "" : ", ") + failed[at];
        console().write(text);
        console().new_line();
    }
    if (end_of_run) throw *end_of_run;
    return totals.failed > 0 ? exit_error : exit_normal;
}

}  // namespace brasko
