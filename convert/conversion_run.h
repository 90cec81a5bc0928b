#pragma once
// One document's translation: the run that holds the state, the settings,
// the two files and the observer, which each translator of lines is given.
// The loop over the lines is convert/line_loop; the entry that converts a
// document (prologue, then the line loop or the block path) convert/conversion.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/conversion_observer.h"
#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/progress.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "frame/settings.h"

namespace brasko {

// What the pictures of one run have taken, and the last one's PNG while it
// is small, so that a picture placed again is not made again.
struct RunPictures {
    std::int64_t rtf_bytes = 0;  // of the picture groups written
    bool limit_met = false;      // a picture went past the limit: it and the rest are placeholders
    // The last picture made: its file as it was then, its group's head and its PNG.
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, modified_seconds = 0, modified_nanoseconds = 0;
    std::string head;
    std::string png;
    std::uint64_t width_twips = 0, height_twips = 0;  // its size on paper
};

// A few words in a slot of 64 bytes, which may be copied whole.
struct PaddedWords {
    std::array<unsigned char, 64> bytes;
    std::size_t size;
};

// What one translation works with. The references must outlive the run.
struct ConversionRun {
    ConversionState& state;
    const Settings& settings;
    DocumentReader& document;
    OutputFile& rtf;
    ConversionObserver& observer;
    ConversionOptions options = {};
    ProgressFigure progress = {};
    // The last two ruler lines translated and the tab-stop words each gave,
    // the later first.
    std::array<std::string, 2> ruler_stops_line = {};
    std::array<std::string, 2> ruler_stops_text = {};
    // A paragraph end's bytes, built for the alignment they were made with.
    std::string paragraph_end_text = {};
    std::string paragraph_end_alignment = {};
    std::int32_t paragraph_end_right_indent = 0;
    // The same bytes in a slot that is copied whole (size 0 where they do not fit).
    PaddedWords paragraph_end_slot = {};
    // While lines read ahead are translated: the document bytes consumed once
    // the line being translated had been read; -1 otherwise.
    std::int64_t lookahead_line_end = -1;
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
    RunPictures pictures = {};
};

// The document bytes consumed once the line being translated was read.
inline std::int64_t consumed_at_line(const ConversionRun& run) {
    return run.lookahead_line_end >= 0 ? run.lookahead_line_end : bytes_consumed(run.document);
}

// Tells the observer of the figure at the read position where it may have
// changed (the rest of note_progress).
void note_progress_change(ConversionRun& run, std::int64_t position);

// Tells the observer of the figure at the read position where it has changed.
inline void note_progress(ConversionRun& run, std::int64_t position) {
    // Asked at every text line; the figure changes about a hundred times.
    if (position >= run.progress.recheck_position) note_progress_change(run, position);
}

// The user's stop: closes both files, keeping every byte written, and ends
// the program with the stop report.
[[noreturn]] void stop_run_on_request(ConversionRun& run);

}  // namespace brasko
