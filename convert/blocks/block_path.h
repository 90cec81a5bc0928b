#pragma once
// The line loop for large documents: blocks of whole lines translated on
// helper threads, written out in order by the program's own thread, which
// alone tells the observer of progress and tab fills and reports failures.
// The RTF bytes, the screen and the failures are those of the line-by-line loop.

#include <cstddef>
#include <functional>

#include "convert/conversion_run.h"

namespace brasko {

// The steps a block goes through, for the test hook of the plan.
enum class BlockStep { reading, summing_up, translating };

struct BlockPlan {
    std::size_t block_bytes = 64 * 1024;  // document bytes read for one block
    std::size_t helpers = 1;              // threads translating blocks
    std::size_t blocks_in_flight = 2;     // blocks read and not yet written out
    // RTF bytes and notes a block may hold before a helper leaves the rest
    // of its lines to the program's own thread: a block of tab fills gives
    // seven times its size and a note for each, and every block in flight
    // holds its own.
    std::size_t most_held_per_block = 128 * 1024;
    // For tests: called at each step of each block, with the block's number
    // (from 0), on the thread that takes the step; what it throws counts as
    // thrown by that step.
    std::function<void(std::size_t block, BlockStep step)> before_step = {};
};

// Translates every line left in the document as the plan says. Where a
// block has no clear line end to cut it at, or memory for blocks gives out,
// the rest goes line by line.
void translate_lines_by_blocks(ConversionRun& run, const BlockPlan& plan);

// Translates every line left by blocks when the document is large (2 MB or
// more left, on disk, no pictures asked for) and the machine has two
// processors or more; false, with nothing read, otherwise.
bool translate_lines_in_parallel(ConversionRun& run);

}  // namespace brasko
