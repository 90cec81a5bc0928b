// What the page's worker calls: one document at a time, converted by
// libbrasko from its bytes in memory, the pictures and any BRASKO.inf from
// the worker's in-memory file system, the progress figure handed to the page
// as it changes. The document's line is the program's line for it.

#include <emscripten/emscripten.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brasko/brasko.h"
#include "convert/charset.h"
#include "convert/conversion.h"
#include "convert/written_rtf_files.h"
#include "frame/document_reader.h"
#include "frame/dos_names.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

// Hands the figure ("nn% Completed") to the worker's script, which posts it on.
EM_JS(void, page_progress, (const char* figure), { Module.onProgress(UTF8ToString(figure)); });

namespace {

struct PageResult {
    std::string rtf;
    std::string rtf_name;
    std::string line;  // the program's line for the document: "NAME : what happened"
    int code = BRASKO_OK;
};

PageResult last;
// The RTF files each job has made, by their names in the job's own folder
// (the worker's current folder): as in the program's run of several
// documents, none is made twice.
brasko::WrittenRtfFiles written;

int append_rtf(void* userdata, const char* bytes, size_t size) {
    try {
        static_cast<std::string*>(userdata)->append(bytes, size);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int tell_progress(void*, const brasko_progress* progress) {
    page_progress(progress->figure);
    return 0;
}

// What the program's line tells beyond the conversion and the interface does
// not: the set the automatic choice took, and the warnings (lines that end in
// LF alone). Found by the program's own functions, over the same bytes.
class Warnings : public brasko::ConversionObserver {
public:
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view) override {}
    brasko::AtTabFill at_tab_fill(std::int64_t, std::int64_t) override { return brasko::AtTabFill::go_on; }
    bool stop_requested() override { return false; }
    void warning(std::string_view message) override { told.emplace_back(message); }
    std::vector<std::string> told;
};

struct LineFacts {
    brasko::Charset charset = brasko::Charset::raw;
    std::vector<std::string> warnings;
};

LineFacts line_facts(std::string_view document, brasko::CharsetChoice choice) {
    using namespace brasko;
    LineFacts facts;
    Warnings warnings;
    DocumentReader file;
    open_memory_for_reading(file, document, "PAGE.DOC");
    read_with_line_ends_held(file, warnings);
    facts.charset = choose_charset_reading(choice, file);
    close_file(file);
    facts.warnings = std::move(warnings.told);
    return facts;
}

std::string letters_note(brasko::Charset charset) {
    if (charset == brasko::Charset::raw) return {};
    return std::string(" (").append(brasko::charset_name(charset)).append(" letters)");
}

brasko_charset charset_of(brasko::Charset charset) {
    switch (charset) {
        case brasko::Charset::atari:
            return BRASKO_CHARSET_ATARI;
        case brasko::Charset::pc:
            return BRASKO_CHARSET_PC;
        case brasko::Charset::raw:
            break;
    }
    return BRASKO_CHARSET_RAW;
}

}  // namespace

extern "C" {

// Reads a BRASKO.inf's bytes into `settings`; the error report's message, or "".
EMSCRIPTEN_KEEPALIVE const char* page_settings_problem(brasko_settings* settings, const char* bytes, int size) {
    static brasko_result result;
    brasko_settings_parse(settings, bytes, static_cast<size_t>(size), &result);
    return result.message;
}

EMSCRIPTEN_KEEPALIVE brasko_settings* page_settings_new() { return brasko_settings_new(); }
EMSCRIPTEN_KEEPALIVE void page_settings_free(brasko_settings* settings) { brasko_settings_free(settings); }

// Converts the document of `size` bytes at `bytes`, named `document_name`,
// with the pictures of `folder` and the settings given (null: the defaults).
// `letters` is "raw", "atari", "pc" or "auto".
// Returns the result code (the program's exit status for the document).
EMSCRIPTEN_KEEPALIVE int page_convert(const char* bytes, int size, const char* document_name, const char* letters,
                                      int as_shown, int keep_layout, int pictures, const brasko_settings* settings,
                                      const char* folder) {
    using namespace brasko;
    last = {};
    const std::string_view document(bytes, static_cast<size_t>(size));
    const std::string name = trim_leading_blanks(trim_trailing_blanks(upper_case(document_name)));
    try {
        last.rtf_name = output_name_for(name);
        const RtfFile rtf = look_at_rtf_file(last.rtf_name);
        if (const std::optional<std::string_view> earlier = written_from(written, rtf)) {
            last.line = name + " : " + written_before_text(last.rtf_name, *earlier);
            last.code = BRASKO_ERROR;
            return last.code;
        }
        const LineFacts facts = line_facts(document, charset_choice_named(letters).value_or(CharsetChoice::raw));
        brasko_options options;
        brasko_options_init(&options);
        // The faithful page as the program's --as-shown with the letters given.
        options.flags = (as_shown != 0 ? BRASKO_AS_SHOWN_PAGE : 0u) | (keep_layout != 0 ? BRASKO_KEEP_LAYOUT : 0u) |
                        (pictures != 0 ? BRASKO_PICTURES : 0u);
        options.charset = charset_of(facts.charset);
        options.settings = settings;
        options.picture_folder = folder;
        options.progress = tell_progress;
        brasko_result result;
        last.code = brasko_convert(bytes, static_cast<size_t>(size), append_rtf, &last.rtf, &options, &result);
        if (last.code == BRASKO_OK) {
            note_written(written, rtf, name);
            last.line = name + " : Successfully created new file : " + last.rtf_name + letters_note(facts.charset);
            for (const std::string& warning : facts.warnings) last.line += "; warning: " + warning;
        } else {
            last.line = name + " : not converted, " + result.message;
            last.rtf.clear();
        }
    } catch (const ProgramExit& exit) {
        last.line = name + " : not converted, " + exit.message;
        last.code = exit.status;
    } catch (const std::bad_alloc&) {
        last.line = name + " : not converted, " + report_out_of_memory().message;
        last.code = BRASKO_ERROR;
    }
    return last.code;
}

EMSCRIPTEN_KEEPALIVE const char* page_rtf_name() { return last.rtf_name.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* page_line() { return last.line.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* page_rtf() { return last.rtf.data(); }
EMSCRIPTEN_KEEPALIVE int page_rtf_size() { return static_cast<int>(last.rtf.size()); }
}
