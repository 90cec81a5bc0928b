#pragma once
// The line loop for large documents: blocks of whole lines translated on
// helper threads, written out in order by the program's own thread, which
// alone tells the observer of progress and tab fills and reports failures.
// The RTF bytes, the figures and the places of a stop or a failure are the
// same as those of the line-by-line loop.

#include <cstddef>

#include "convert/conversion_run.h"

namespace brasko {

struct BlockPlan {
    std::size_t block_bytes = 64 * 1024;  // document bytes read for one block
    std::size_t helpers = 1;              // threads translating blocks
    std::size_t blocks_in_flight = 2;     // blocks read and not yet written out
};

// Translates every line left in the document as the plan says. Where a
// block has no clear line end to cut it at, the rest goes line by line.
void translate_lines_by_blocks(ConversionRun& run, const BlockPlan& plan);

// Translates every line left by blocks when the document is large and the
// machine has processors to spare (three or more); false, with nothing
// read, otherwise.
bool translate_lines_in_parallel(ConversionRun& run);

}  // namespace brasko
