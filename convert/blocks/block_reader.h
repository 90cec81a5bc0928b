#pragma once
// Where the block path cuts a document into blocks of whole lines: at line
// ends that are sure whatever came before them.

#include <cstddef>

#include "frame/document_reader.h"

namespace brasko {

// Where bytes that start at a line's start can be cut so that the lines on
// both sides read as they would from the whole: right after the last end
// byte that surely ends a line (frame/line_ends), and the rest of its line
// end. 0 when there is none before the last byte.
std::size_t last_sure_line_end(const unsigned char* bytes, std::size_t size, LineEnds ends);

// Where bytes that start at a line's start can be cut so that no paragraph
// stands open across the cut, for the loop that keeps the layout: right after
// a sure line end that comes after a line ending a paragraph (a text line
// that leaves none open, or a short line), with only format lines between.
// Only lines between two sure line ends, without a NUL or another end byte,
// are looked at; without `from_line_start` the bytes need not start at a
// line's start, and those before the first sure line end are never taken
// for a line. 0 when there is none.
std::size_t last_paragraph_end(const unsigned char* bytes, std::size_t size, LineEnds ends,
                               bool from_line_start = true);

// Where the block path cuts the document between two blocks: the last cut
// among the bytes (last_sure_line_end, or with `paragraph_ends`
// last_paragraph_end), which need not start at a line's start; 0 when there
// is none. It depends on those bytes alone, so that the blocks on either side,
// each read by a thread of its own, agree on it.
std::size_t cut_in_window(const unsigned char* bytes, std::size_t size, LineEnds ends, bool paragraph_ends);

}  // namespace brasko
