// What the page's worker calls: one document at a time, converted as the
// program converts it, in the worker's in-memory file system (the page puts
// the document, its pictures and any BRASKO.inf there first). The progress
// figure goes to the page as it changes.

#include <emscripten/emscripten.h>

#include <new>
#include <string>
#include <vector>

#include "convert/charset.h"
#include "convert/conversion.h"
#include "convert/written_rtf_files.h"
#include "frame/dos_names.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"
#include "frame/settings.h"

// Hands the figure ("nn% Completed") to the worker's script, which posts it on.
EM_JS(void, page_progress, (const char* figure, int length), {
    Module.onProgress(UTF8ToString(figure, length));
});

namespace {

struct PageResult {
    std::string rtf_name;
    std::string line;  // the program's line for the document: "NAME : what happened"
    int status = 0;
};

PageResult last;
// What the page has written: each job has a folder of its own.
brasko::WrittenRtfFiles written;

class PageObserver : public brasko::ConversionObserver {
public:
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view figure) override {
        page_progress(figure.data(), static_cast<int>(figure.size()));
    }
    brasko::AtTabFill at_tab_fill(std::int64_t, std::int64_t) override { return brasko::AtTabFill::go_on; }
    bool stop_requested() override { return false; }
    void warning(std::string_view message) override { warnings.emplace_back(message); }
    std::vector<std::string> warnings;
};

std::string letters_note(brasko::Charset charset) {
    if (charset == brasko::Charset::raw) return {};
    return std::string(" (").append(brasko::charset_name(charset)).append(" letters)");
}

}  // namespace

extern "C" {

// Converts the named document of the current folder into the RTF file the
// program would write beside it. `letters` is "raw", "atari", "pc" or "auto";
// `as_shown` is the faithful page. Returns the exit status the program would
// end this document with.
EMSCRIPTEN_KEEPALIVE int page_convert(const char* document_name, const char* letters, int pictures, int keep_layout,
                                      int as_shown) {
    using namespace brasko;
    last = {};
    const std::string name = trim_leading_blanks(trim_trailing_blanks(upper_case(document_name)));
    try {
        last.rtf_name = output_name_for(name);
        // As the program's run of several documents: none overwrites another's RTF file.
        if (const std::optional<std::string_view> earlier = written_from(written, last.rtf_name)) {
            last.line = name + " : " + written_before_text(last.rtf_name, *earlier);
            last.status = exit_error;
            return last.status;
        }
        Settings settings;
        load_settings(settings);
        const std::optional<CharsetChoice> choice = charset_choice_named(letters);
        ConversionOptions options;
        options.charset = choose_charset(choice.value_or(CharsetChoice::raw), name);
        options.pictures = pictures != 0;
        options.document_folder = folder_of(name);
        options.keep_layout = keep_layout != 0;
        // As the command line takes --as-shown with the letters given: the
        // pictures, the kept layout and grey light text go with it.
        if (as_shown != 0) {
            options.as_shown = true;
            options.pictures = true;
            options.keep_layout = true;
            options.light = LightText::grey;
        }
        ConversionState state;
        PageObserver observer;
        convert_file(state, settings, name, last.rtf_name, observer, options);
        note_written(written, last.rtf_name, name);
        last.line = name + " : Successfully created new file : " + last.rtf_name + letters_note(options.charset);
        for (const std::string& warning : observer.warnings) last.line += "; warning: " + warning;
    } catch (const ProgramExit& exit) {
        last.line = name + " : not converted, " + exit.message;
        last.status = exit.status;
    } catch (const std::bad_alloc&) {
        const ProgramExit exit = report_out_of_memory();
        last.line = name + " : not converted, " + exit.message;
        last.status = exit.status;
    }
    return last.status;
}

EMSCRIPTEN_KEEPALIVE const char* page_rtf_name() { return last.rtf_name.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* page_line() { return last.line.c_str(); }

}
