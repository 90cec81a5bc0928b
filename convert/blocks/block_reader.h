#pragma once
// Reading a document in blocks of whole lines for the block path: raw bytes
// straight into the block, cut at the last line end that is sure whatever
// came before, the rest carried over to the next block.

#include <cstddef>
#include <vector>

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
// are looked at. 0 when there is none.
std::size_t last_paragraph_end(const unsigned char* bytes, std::size_t size, LineEnds ends);

// How reading a block ended.
enum class BlockCut {
    block,             // a block of whole lines; more of the document follows
    last_block,        // a block of whole lines that reaches the end of data
    nothing_left,      // the end of data, with no byte carried over
    no_clear_line_end  // bytes without a sure line end: every byte is carried over
};

// The bytes of one block, read into a buffer that is kept from block to block.
struct BlockBytes {
    std::vector<unsigned char> buffer;
    std::size_t size = 0;     // the bytes of whole lines at the buffer's start
    LineEnds line_ends = {};  // the document's, which its lines end with
};

// Fills `block` with the bytes carried over from the block before and the
// document's next ones, at least `block_bytes` in all where the document has
// them, and ends it at its last sure line end (with `paragraph_ends`, its
// last paragraph end); what follows is carried over.
BlockCut read_block(DocumentReader& document, std::size_t block_bytes, BlockBytes& block,
                    std::vector<unsigned char>& carried, bool paragraph_ends = false);

}  // namespace brasko
