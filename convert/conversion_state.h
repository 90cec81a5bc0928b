#pragma once
// One document's conversion: the translator's running state, the run that
// owns the two files, and the measure conversions into twips.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings.h"
#include "frame/text_file.h"

namespace brasko {

// The translator's state, shared by the prologue, the rulers and the text lines.
struct ConversionState {
    std::int16_t pitch = 10;         // characters per inch of the current ruler
    std::string current_font;        // the Settings' font words for that pitch
    std::string current_ruler;       // the last ruler's body, without prefix and code
    std::int16_t ruler_width = 0;    // its length in columns
    std::string alignment;           // "\ql " or "\qj ", written behind each paragraph end
    bool at_paragraph_start = true;  // the next text line opens a paragraph
    bool bold_on = false;
    bool strike_on = false;
    bool italic_on = false;
    bool underline_on = false;
    bool superscript_on = false;
    bool subscript_on = false;
    float progress_total = 0;        // the document's length in whole 128-byte blocks
    std::string header_left, header_centre, header_right;
    std::string footer_left, footer_centre, footer_right;
};

// What a block of lines translated away from the screen leaves for the
// screen: a changed progress figure, shown at a text line's start, or a tab
// fill, where the keyboard may be looked at. Offsets count from the block's
// start: the RTF bytes written before it, the document bytes read then.
struct BlockEvent {
    enum Kind : unsigned char { progress_figure, tab_fill };
    std::uint32_t rtf_offset;
    std::uint32_t document_consumed;
    Kind kind;
};

// What a block of lines translated away from the screen leaves to be acted on.
struct BlockNotes {
    std::vector<BlockEvent> events;  // in the order the line loop meets them
};

// What one run works with: the state, the settings it reads, its two files.
struct ConversionRun {
    ConversionState& state;
    const Settings& settings;
    TextFile& document;
    TextFile& rtf;
    std::string shown_progress = {};  // the progress figure last put on the screen in this run
    // Read positions below this one give the figure already shown.
    std::int64_t progress_recheck_position = {};
    // The keyboard's next look: not before this many document bytes are
    // consumed (the clock is read no more often), nor before this time.
    std::int64_t key_look_bytes = {};
    std::chrono::steady_clock::time_point key_look_time = {};
    // The last ruler line translated and the tab-stop words it gave.
    std::string ruler_stops_line = {};
    std::string ruler_stops_text = {};
    // A paragraph end's bytes, built for the alignment they were made with.
    std::string paragraph_end_text = {};
    std::string paragraph_end_alignment = {};
    // Set while a block of lines is translated away from the screen (the
    // document then is the block alone): changes of the progress figure and
    // tab fills are noted instead of shown and looked at.
    BlockNotes* block_notes = nullptr;
    std::int64_t document_offset = 0;  // the document bytes before the block
};

// What a line of the document is, as the line loop treats it.
struct LineKind {
    enum Kind { paragraph_end, ruler, other_format, text } kind;
    std::size_t page_breaks = 0;      // ruler, other_format: 0x0C bytes in front of it
    std::string_view format_line = {};  // ruler, other_format: the line from its 0x1F
};

// The kind of a line read after the prologue (a view into `line`).
LineKind line_kind(std::string_view line);

// Translates one line read after the prologue.
void translate_line(ConversionRun& run, std::string_view line);

// Translates every line left in the document, one after another.
void translate_lines(ConversionRun& run);

// True for a ruler line: the byte 0x1F followed by "9".
bool is_ruler_line(std::string_view line);

// True for a format line that is not a ruler (0x1F followed by any other
// byte: footnote settings, footnote ruler, picture, a later header or footer).
bool is_other_format_line(std::string_view line);

// Converts the document into the RTF file named, showing progress and asking
// before an existing RTF file is overwritten.
void convert_document(ConversionState& state, const Settings& settings,
                      std::string_view input_name, std::string_view output_name);

// The whole translation: prologue, every remaining line, the closing "}".
void translate_document(ConversionRun& run);

// Character columns at the pitch as a twips text (64-bit-significand rounding).
std::string columns_to_twips(std::int16_t columns, std::int16_t pitch);

// The same text in place, without a copy; good until the next measure is asked for.
std::string_view columns_to_twips_in_place(std::int16_t columns, std::int16_t pitch);

// Printer lines (6 to the inch) as a twips text.
std::string lines_to_twips(std::int16_t lines);

}  // namespace brasko
