#include "console/conversion_screen.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "brasko/brasko.h"
#include "console/screen.h"
#include "convert/conversion.h"
#include "frame/console_port.h"
#include "frame/dos_names.h"
#include "frame/file_opening.h"
#include "frame/file_reasons.h"
#include "frame/keys.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// Where "Processing" and, below it, the progress figure and in its place the
// success line stand.
constexpr int processing_column = 5;
constexpr int processing_row = 4;
constexpr int figure_column = 5;
constexpr int figure_row = 5;

// ---- the conversion through libbrasko ----

// What the library's functions are given on the program's behalf.
struct ProgramCall {
    ConversionScreen& screen;
};

int show_progress(void* context, const brasko_progress* progress) {
    static_cast<ProgramCall*>(context)->screen.progress_changed(0, progress->rtf_written, progress->document_consumed,
                                                                progress->figure);
    return 0;
}

int look_at_keyboard(void* context) {
    try {
        return static_cast<ProgramCall*>(context)->screen.key_answer();
    } catch (const ProgramExit&) {
        // A signal noted while the keyboard was looked at: the next safe point ends the run.
        return BRASKO_GO_ON;
    }
}

// The program's signal handler notes the signal; the library asks here, after every line.
int signal_noted(void*) { return noted_signal != 0 ? 1 : 0; }

void keep_warning(void* context, const char* message) { static_cast<ProgramCall*>(context)->screen.warning(message); }

// The RTF on standard output, as it is made; a pipe whose reader has gone
// ends the program as its SIGPIPE does.
int write_standard_output(void*, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR && !signal_pending()) continue;
            if (errno == EPIPE) note_signal(SIGPIPE);
            return -errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int library_charset(Charset charset) {
    switch (charset) {
        case Charset::atari:
            return BRASKO_CHARSET_ATARI;
        case Charset::pc:
            return BRASKO_CHARSET_PC;
        case Charset::raw:
            break;
    }
    return BRASKO_CHARSET_RAW;
}

// Converts through the library function `convert` calls, given the options
// the program's settings and screen make; a failure, a stop or a signal ends
// through the program's way out. A failure's file `read_from` is named `shown`.
template <typename Convert>
void convert_through_library(const LibrarySettings& values, NameRule rtf_rule, ConversionScreen& screen,
                             const ConversionOptions& conversion, std::string_view read_from, std::string_view shown,
                             Convert&& convert) {
    ProgramCall call{screen};
    brasko_options options;
    brasko_options_init(&options);
    options.flags = BRASKO_DOS_NAMES | BRASKO_PARTIAL_NEW_RTF;
    if (rtf_rule == NameRule::dos) options.flags |= BRASKO_DOS_RTF_NAME;
    if (conversion.keep_layout) options.flags |= BRASKO_KEEP_LAYOUT;
    if (conversion.pictures) options.flags |= BRASKO_PICTURES;
    if (conversion.as_shown) options.flags |= BRASKO_AS_SHOWN;
    if (conversion.light == LightText::grey) options.flags |= BRASKO_LIGHT_GREY;
    options.charset = library_charset(conversion.charset);
    options.settings = values.get();
    // The document's own folder, which for standard input is the current one.
    const std::string folder = conversion.document_folder.empty() ? "." : conversion.document_folder;
    options.picture_folder = folder.c_str();
    options.progress = show_progress;
    // Keys from a file or pipe are answers to questions, never a space bar.
    if (!console().keyboard_redirected()) options.may_stop = look_at_keyboard;
    options.interrupted = signal_noted;
    options.warning = keep_warning;
    brasko_result result;
    const int code = convert(&call, &options, &result);
    screen.show_last_figure();
    if (code == BRASKO_OK) return;
    // A signal noted on the way ends the program as it always did.
    check_for_signal();
    FailedFile file{result.file, result.reason};
    if (file.name == read_from) file.name = shown;
    if (code == BRASKO_STOPPED) report_ending(ProgramExit{exit_stop, result.message, result.address});
    if (code == BRASKO_ERROR) report_ending(ProgramExit{exit_error, result.message, result.address, file});
    stop_with_error("Internal error");
}

}  // namespace

LibrarySettings library_settings(const Settings& settings) {
    LibrarySettings made(brasko_settings_new(), brasko_settings_free);
    if (made == nullptr) throw std::bad_alloc();
    const std::pair<int, const std::string*> fields[] = {
        {BRASKO_FONT_TABLE, &settings.font_table},       {BRASKO_PICA_FONT, &settings.pica_font},
        {BRASKO_ELITE_FONT, &settings.elite_font},       {BRASKO_CONDENSED_FONT, &settings.condensed_font},
        {BRASKO_EXPANDED_FONT, &settings.expanded_font}, {BRASKO_LEFT_MARGIN, &settings.left_margin},
        {BRASKO_TOP_MARGIN, &settings.top_margin},       {BRASKO_BOTTOM_MARGIN, &settings.bottom_margin},
        {BRASKO_HEADER_MARGIN, &settings.header_margin}, {BRASKO_FOOTER_MARGIN, &settings.footer_margin},
        {BRASKO_FORCE_PLAIN, &settings.force_plain},
    };
    for (const auto& [field, value] : fields) {
        if (brasko_settings_set(made.get(), field, value->data(), value->size()) != BRASKO_OK) throw std::bad_alloc();
    }
    return made;
}

void convert_on_screen(const Settings& settings, std::string_view input_name, std::string_view output_name,
                       ConversionScreen& screen, const ConversionOptions& conversion) {
    const std::string read_from(document_read_from(input_name, conversion));
    const bool to_standard_output = conversion.output_file == "-";
    const std::string rtf(output_name);
    convert_through_library(
        library_settings(settings), conversion.output_file ? NameRule::exact : NameRule::dos, screen, conversion,
        read_from, conversion.standard_input_copy ? std::string("standard input") : read_from,
        [&](ProgramCall* call, const brasko_options* options, brasko_result* result) {
            return brasko_convert_file(read_from.c_str(), to_standard_output ? nullptr : rtf.c_str(),
                                       write_standard_output, call, options, result);
        });
}

OpenDocument::~OpenDocument() {
    if (handle >= 0) ::close(handle);
}

void convert_open_on_screen(const LibrarySettings& settings, OpenDocument& document, std::string_view output_name,
                            NameRule rtf_rule, ConversionScreen& screen, const ConversionOptions& conversion) {
    const std::string rtf(output_name);
    convert_through_library(settings, rtf_rule, screen, conversion, document.path, document.name,
                            [&](ProgramCall* call, const brasko_options* options, brasko_result* result) {
                                // The library takes the handle, and closes it.
                                return brasko_convert_descriptor(std::exchange(document.handle, -1),
                                                                 document.path.c_str(), rtf.c_str(),
                                                                 write_standard_output, call, options, result);
                            });
}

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

ConversionScreen::ConversionScreen(int column, int row, bool line_end_after)
        : column_(column),
          row_(row),
          line_end_after_(line_end_after),
          unseen_while_converting_(!line_end_after && console().screen_redirected() &&
                                   console().keyboard_redirected()) {}

void ConversionScreen::progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view figure) {
    if (unseen_while_converting_) {
        figure_not_shown_.assign(figure);
        return;
    }
    show_last_figure();
    show_figure(figure);
}

void ConversionScreen::show_last_figure() {
    if (figure_not_shown_.empty()) return;
    show_figure(figure_not_shown_);
    figure_not_shown_.clear();
}

void ConversionScreen::show_figure(std::string_view figure) {
    console().locate(column_, row_);
    // A document's line keeps its figure on its own row: past the row's end
    // it would wrap, on the bottom row scroll the screen, and the result
    // would then be written where the line no longer is.
    if (!line_end_after_) figure = figure.substr(0, static_cast<std::size_t>(std::max(0, screen_columns + 1 - column_)));
    console().write(figure);
    if (line_end_after_) console().new_line();
}

AtTabFill ConversionScreen::at_tab_fill(std::int64_t document_consumed, std::int64_t) {
    // Keys that come from a file or pipe are answers to questions, never a
    // space bar: a conversion does not read them.
    if (console().keyboard_redirected()) {
        tab_fills_quiet_until = std::numeric_limits<std::int64_t>::max();
        return AtTabFill::go_on;
    }
    return pace_.at_tab_fill(*this, document_consumed);
}

bool ConversionScreen::stop_requested() {
    if (console().keyboard_redirected()) return false;
    const int answer = key_answer();
    if (answer != BRASKO_GO_ON) pace_.look_again_at_once(*this);
    return answer == BRASKO_STOP;
}

int ConversionScreen::key_answer() {
    const std::string key = poll_key();
    if (key.empty()) return BRASKO_GO_ON;
    return key == " " ? BRASKO_STOP : BRASKO_ASK_AGAIN;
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

DocumentOutcome convert_document(const Settings& settings, std::string_view input_name, std::string_view output_name,
                                 const ConversionOptions& options) {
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
        convert_on_screen(settings, input_name, output_name, screen, conversion);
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
