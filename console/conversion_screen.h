#pragma once
// The conversion as the user sees it, all in one place: "Processing" and the
// document's name on row 4, the overwrite question on row 1, the progress
// figure on row 5, the space bar at tab fills, and the success line.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/charset.h"
#include "convert/conversion_observer.h"
#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "frame/file_opening.h"
#include "frame/settings.h"

struct brasko_settings;

namespace brasko {

// Shows a translation's progress figure at a place of the screen and looks at
// the keyboard at its tab fills, where the space bar stops it.
class ConversionScreen : public ConversionObserver {
public:
    // The figure at column, row; with `line_end_after` the cursor then goes
    // to the next row's start, as the one-document screen has it.
    ConversionScreen(int column, int row, bool line_end_after);
    void progress_changed(std::int64_t position, std::int64_t rtf_written, std::int64_t document_consumed,
                          std::string_view figure) override;
    // Shows the last figure not shown yet: where no one sees the screen while
    // a document converts (plain lines, and keys that are no person's), a
    // figure is only shown once the conversion is done, for each would only
    // be overwritten by the next one unseen.
    void show_last_figure();
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t rtf_written) override;
    bool stop_requested() override;
    // The keyboard looked at for the space bar, as libbrasko's may_stop
    // function answers: BRASKO_STOP, BRASKO_ASK_AGAIN for another key (keys
    // typed ahead are taken one at each look), BRASKO_GO_ON for none.
    int key_answer();
    // Kept for the screen to show once the conversion is done.
    void warning(std::string_view message) override { warnings_.emplace_back(message); }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    void show_figure(std::string_view figure);

    std::vector<std::string> warnings_;
    int column_;
    int row_;
    bool line_end_after_;
    bool unseen_while_converting_;
    std::string figure_not_shown_;
    TabFillPace pace_;
};

// The job's options with the named document's own part filled in: its
// character set (read from the document for the automatic choice) and its folder.
ConversionOptions conversion_options_for(std::string_view document_name, const ConversionOptions& options);

// Where the named document's bytes are read: the copy of standard input for "-".
std::string_view document_read_from(std::string_view document_name, const ConversionOptions& options);

// A document's name as messages give it ("standard input" for "-").
std::string shown_name(std::string_view name);

// The RTF's name as messages give it ("standard output" there).
std::string shown_rtf_name(std::string_view output_name, const ConversionOptions& options);

// The screen's warnings on standard error, each naming the document.
void tell_warnings(const ConversionScreen& screen, std::string_view document_name);

// True when the RTF file exists already (never for standard output); -o's
// file is looked for exactly as spelt.
bool rtf_exists(std::string_view output_name, const ConversionOptions& options);

// How one document's conversion went, when the program goes on after it.
enum class DocumentOutcome {
    converted,
    not_found,  // the name opens no file: nothing shown or written
    skipped,    // the RTF file exists and is left alone
};

// Why a document name opens no file, as the error report would say it:
// "Bad file name" for a name DOS forbids (a control byte, a wildcard),
// "File not found" otherwise.
std::string not_found_text(std::string_view document_name);

// True when the RTF file named may be overwritten: as the rule says, or as
// the user answers the question on row 1.
bool may_overwrite(std::string_view output_name, OverwriteRule rule);

// Converts the document read from `read_from` (the document named
// `input_name`) into the RTF file named through libbrasko's interface, as
// the screen shows it; a failure, a stop or a signal ends through the
// program's way out, as the report the library's result gives.
void convert_on_screen(const Settings& settings, std::string_view input_name, std::string_view output_name,
                       ConversionScreen& screen, const ConversionOptions& conversion);

// A document opened by its name and nothing of it read yet
// (open_readable_handle): closed when dropped, unless handed on.
struct OpenDocument {
    int handle = -1;
    std::string path;  // where it was found
    std::string name;  // as it was named
    OpenDocument() = default;
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;
    ~OpenDocument();
};

// The program's settings as libbrasko takes them: made once for a run of
// many documents, not once a document.
using LibrarySettings = std::unique_ptr<brasko_settings, void (*)(brasko_settings*)>;
LibrarySettings library_settings(const Settings& settings);

// convert_on_screen for a document open already, which it takes: read from
// its handle, not found and opened again. The RTF file's name is found by
// `rtf_rule` (exact: it is the path the DOS rule found a moment ago).
void convert_open_on_screen(const LibrarySettings& settings, OpenDocument& document, std::string_view output_name,
                            NameRule rtf_rule, ConversionScreen& screen, const ConversionOptions& conversion);

// Converts the document into the RTF file named, showing progress and asking
// before an existing RTF file is overwritten (as the options say); a failure
// or a stop ends through the program's way out.
DocumentOutcome convert_document(const Settings& settings, std::string_view input_name, std::string_view output_name,
                                 const ConversionOptions& options = {});

// The words a screen line adds for a character set other than the raw bytes
// (" (atari letters)"); empty for raw.
std::string letters_note(Charset charset);

}  // namespace brasko
