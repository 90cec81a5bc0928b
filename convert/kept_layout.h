#pragma once
// The line loop that keeps the layout First Word showed: a line breaks where
// First Word broke it on purpose, a paragraph wider than its ruler keeps its
// lines, empty lines and later rulers of another width show as they did. A
// paragraph's lines are read ahead (within a bound, in memory that does not
// grow with the document) before its opening words are written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/conversion_state.h"
#include "frame/document_reader.h"

namespace brasko {

// The most lines, and the most bytes of them, read ahead for one paragraph;
// the rest of a longer paragraph is written as without the look-ahead.
inline constexpr std::size_t most_lines_ahead = 256;
inline constexpr std::size_t most_bytes_ahead = 64 * 1024;

// The columns of a text line's first word with the blanks, soft spaces and
// fills in front of it, but for the fills that open the line (its indent;
// style pairs take none either); nothing when it shows nothing. With
// `to_hyphen`, up to and with the first hyphen inside the word, where a
// reader may break it.
std::optional<int> first_word_width(std::string_view line, bool to_hyphen = false);

// A line read ahead, held in LayoutLookahead::bytes.
struct HeldLine {
    std::size_t start;
    std::size_t size;
    std::int64_t consumed;  // the document bytes consumed once it was read
    int width;              // its columns as First Word shows them; -1 until measured
};

// The lines of one step of the loop: a paragraph's lines held, then the line
// read last, where it lies. Kept from step to step, so that its memory is
// taken once.
struct LayoutLookahead {
    std::string bytes;               // held lines, each followed by line_padding bytes
    std::vector<HeldLine> held;      // the paragraph's lines read ahead, in order
    std::optional<PaddedLine> last;  // a line not held: good until the document is next read
    std::string line_copy;           // for the few lines that cannot be read in place
};

// Reads the next step's lines from the run's document: one line; or, for a
// text line that opens a paragraph and leaves it open, that line and those
// after it up to the one that ends the paragraph, held, and the first line
// that is no text line, or that the bound leaves out, as the last.
void read_layout_step(ConversionRun& run, LayoutLookahead& ahead);

// Translates the lines read by read_layout_step, in order.
void translate_layout_step(ConversionRun& run, LayoutLookahead& ahead);

// Translates every line left in the document, keeping the layout.
void translate_lines_keeping_layout(ConversionRun& run);

}  // namespace brasko
