#pragma once
// What a block of whole lines leaves for the lines after it, read from the
// block's end: each part of the outcome is set by the last line of its kind,
// so the lines before the last of each need no reading.

#include <cstddef>

#include "convert/conversion_state.h"
#include "convert/line_rules.h"
#include "frame/document_reader.h"
#include "frame/settings.h"

namespace brasko {

// Adds the lines of the block's bytes to `outcome` and returns true, when the
// file's line rules would read them as they lie: no NUL, every LF right after
// a CR (with CR line ends), no end byte that stays in its line, no line too
// long. Returns false, with `outcome` as it was, otherwise.
bool sum_up_lines_in_place(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size, LineEnds ends);

// Adds the lines of a block (bytes that start at a line's start) to
// `outcome`, as adding them one after another would: regions are read from
// the block's end backwards, each cut at a sure line end, until every part
// is known. A failure of the line rules (a line too long) ends the reading,
// which ends the program there. Bytes that only the file's line rules read
// right are read through `reader`, a file kept for it (closed after).
// The state after the lines, from the state before them and their outcome.
void apply_outcome(ConversionState& state, const Settings& settings, const LinesOutcome& outcome);

void sum_up_block_bytes(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size, LineEnds ends,
                        DocumentReader& reader);

}  // namespace brasko
