#pragma once
// One document's translation: the run that holds the state, the settings,
// the two files and the observer, and the loop over the document's lines.

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/conversion_observer.h"
#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/progress.h"
#include "frame/settings.h"
#include "frame/text_file.h"

namespace brasko {

// What one translation works with. The references must outlive the run.
struct ConversionRun {
    ConversionState& state;
    const Settings& settings;
    TextFile& document;
    TextFile& rtf;
    ConversionObserver& observer;
    ConversionOptions options = {};
    ProgressFigure progress = {};
    // The last ruler line translated and the tab-stop words it gave.
    std::string ruler_stops_line = {};
    std::string ruler_stops_text = {};
    // A paragraph end's bytes, built for the alignment they were made with.
    std::string paragraph_end_text = {};
    std::string paragraph_end_alignment = {};
    std::int32_t paragraph_end_right_indent = 0;
    // While lines read ahead are translated: the document bytes consumed once
    // the line being translated had been read; -1 otherwise.
    std::int64_t held_line_consumed = -1;
    // With the page as First Word showed it: the empty lines still to come
    // under the last picture that are its room and write nothing. (The block
    // path is never taken with pictures, so no block starts inside a room.)
    int picture_room_lines = 0;
    // Every line by translate_line alone, none taken together with the
    // lines after it (for comparing the two).
    bool each_line_alone = false;
    // Every text line by the byte-by-byte reference, each alone (for
    // comparing it with the fast translator).
    bool text_lines_bytewise = false;
};

// The whole translation: prologue, every remaining line (by blocks on helper
// threads where that pays), the closing "}".
void translate_document(ConversionRun& run);

// Translates every line left in the document, one after another.
void translate_lines(ConversionRun& run);

// Translates one line read after the prologue.
void translate_line(ConversionRun& run, PaddedLine line);

// The document bytes consumed once the line being translated was read.
inline std::int64_t consumed_at_line(const ConversionRun& run) {
    return run.held_line_consumed >= 0 ? run.held_line_consumed : bytes_consumed(run.document);
}

// Tells the observer of the figure at the read position where it may have
// changed (the rest of note_progress).
void note_progress_change(ConversionRun& run, std::int64_t position);

// Tells the observer of the figure at the read position where it has changed.
inline void note_progress(ConversionRun& run, std::int64_t position) {
    // Asked at every text line; the figure changes about a hundred times.
    if (position >= run.progress.recheck_position) note_progress_change(run, position);
}

// Converts the named document into the named RTF file: opens both, sets the
// progress base, translates and closes, telling `observer` as it goes.
void convert_file(ConversionState& state, const Settings& settings, std::string_view input_name,
                  std::string_view output_name, ConversionObserver& observer, const ConversionOptions& options);

// What the observer is told of a document whose lines end in LF alone.
inline constexpr std::string_view line_feed_warning = "lines end in LF alone, not in CR LF as First Word ends them";

// Has the document read with the line ends it holds (frame/line_ends),
// telling the observer when they are not First Word's.
void read_with_line_ends_held(TextFile& document, ConversionObserver& observer);

// The set a conversion writes the bytes 0x80-0xFF in: the one chosen, or for
// the automatic choice the one the named document's lines speak for (read
// once through, in constant memory).
Charset choose_charset(CharsetChoice choice, std::string_view document_name);

// The user's stop: closes both files, keeping every byte written, and ends
// the program with the stop report.
[[noreturn]] void stop_run_on_request(ConversionRun& run);

}  // namespace brasko
