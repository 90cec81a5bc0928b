#include "convert/blocks/block_summary.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/blocks/block_reader.h"
#include "convert/byte_chunks.h"
#include "frame/program_exit.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

// The last region read first: a few dozen lines, where a block's last text
// line and last style pair nearly always stand.
constexpr std::size_t first_region_bytes = 2048;

struct WindowEnds {
    std::uint64_t crs;
    std::uint64_t feeds;
    std::uint64_t nuls;
};

// The line-end bytes of the window, bit i for byte i; `count` may end it
// early, and nothing past the block is read.
WindowEnds window_ends(const unsigned char* window, std::size_t count) {
    if (count >= window_size) {
        WindowEnds ends{0, 0, 0};
        for (std::size_t chunk = 0; chunk < 4; ++chunk) {
            const Chunk bytes = load_chunk(window + chunk * chunk_size);
            const auto shift = chunk * chunk_size;
            ends.crs |= std::uint64_t{mask_bits(ChunkMask(bytes == every(carriage_return)))} << shift;
            ends.feeds |= std::uint64_t{mask_bits(ChunkMask(bytes == every(line_feed)))} << shift;
            ends.nuls |= std::uint64_t{mask_bits(ChunkMask(bytes == every(0)))} << shift;
        }
        return ends;
    }
    WindowEnds ends{0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        ends.crs |= std::uint64_t{window[i] == carriage_return} << i;
        ends.feeds |= std::uint64_t{window[i] == line_feed} << i;
        ends.nuls |= std::uint64_t{window[i] == 0} << i;
    }
    return ends;
}

std::string_view text_of(const unsigned char* bytes, std::size_t from, std::size_t to) {
    return {reinterpret_cast<const char*>(bytes) + from, to - from};
}

// The outcome of bytes that start at a line's start, read by the file's own
// line rules; a failure ends the reading where the line loop meets it too.
LinesOutcome sum_up_by_line_rules(const unsigned char* bytes, std::size_t size, TextFile& reader) {
    LinesOutcome outcome;
    try {
        open_memory_for_reading(reader, text_of(bytes, 0, size));
        std::string spill;
        while (!at_end(reader)) add_to_outcome(outcome, read_line_in_place(reader, spill).text());
    } catch (const DeferredFailure&) {
        // The translation meets the same failure and reports it in its
        // place, which ends the program: no block after it needs the outcome.
    }
    close_file(reader);
    return outcome;
}

LinesOutcome sum_up_region(const unsigned char* bytes, std::size_t size, TextFile& reader) {
    LinesOutcome outcome;
    if (sum_up_lines_in_place(outcome, bytes, size)) return outcome;
    return sum_up_by_line_rules(bytes, size, reader);
}

bool holds_byte(const unsigned char* bytes, std::size_t size, unsigned char byte) {
    return std::memchr(bytes, byte, size) != nullptr;
}

// True when the lines of the region might set a part still unknown: a ruler
// is a line with a format mark, a style pair begins with a style mark.
bool may_add_to(const LinesOutcome& known, const unsigned char* bytes, std::size_t size) {
    if (!known.paragraph_start_after) return true;
    return (!known.last_ruler && holds_byte(bytes, size, format_mark)) ||
           (!known.last_style && holds_byte(bytes, size, style_mark));
}

// Fills the parts not yet known from the outcome of the lines before.
void fill_unknown(LinesOutcome& known, LinesOutcome&& before) {
    if (!known.last_ruler) known.last_ruler = std::move(before.last_ruler);
    if (!known.paragraph_start_after) known.paragraph_start_after = before.paragraph_start_after;
    if (!known.last_style) known.last_style = before.last_style;
}

bool complete(const LinesOutcome& known) {
    return known.last_ruler && known.paragraph_start_after && known.last_style;
}

}  // namespace

bool sum_up_lines_in_place(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size) {
    // The lines, as ends found a window at a time, before any is added: a
    // byte that needs the general rules may stand anywhere.
    LinesOutcome summed = outcome;
    std::size_t line_start = 0;
    std::uint64_t cr_carry = 0;  // the byte before the window is a CR
    for (std::size_t start = 0; start < size; start += window_size) {
        const WindowEnds ends = window_ends(bytes + start, size - start);
        if (ends.nuls != 0 || (ends.feeds & ~(ends.crs << 1 | cr_carry)) != 0) return false;
        cr_carry = ends.crs >> 63;
        for (std::uint64_t crs = ends.crs; crs != 0; crs &= crs - 1) {
            const std::size_t end = start + static_cast<std::size_t>(std::countr_zero(crs));
            if (end - line_start > longest_line) return false;
            // A keep pair's 0x0B alone before the CR: the CR is its count, and no end.
            if (end - line_start == 1 && bytes[line_start] == keep_count_mark) return false;
            add_to_outcome(summed, text_of(bytes, line_start, end));
            line_start = end + 1;
            if (line_start < size && bytes[line_start] == line_feed) ++line_start;
        }
    }
    // The last line of the data may end without a CR.
    if (line_start < size) {
        if (size - line_start > longest_line) return false;
        add_to_outcome(summed, text_of(bytes, line_start, size));
    }
    outcome = std::move(summed);
    return true;
}

void sum_up_block_bytes(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size, TextFile& reader) {
    LinesOutcome known;  // what the lines from `end` on set
    std::size_t end = size;
    std::size_t region = first_region_bytes;
    while (end > 0 && !complete(known)) {
        // A region that starts at a sure line end reads the same whatever
        // stands before it; where there is none, the region runs to the start.
        const std::size_t start = end > region ? last_sure_line_end(bytes, end - region) : 0;
        if (may_add_to(known, bytes + start, end - start)) fill_unknown(known, sum_up_region(bytes + start, end - start, reader));
        end = start;
        region *= 2;
    }
    fill_unknown(known, std::move(outcome));
    outcome = std::move(known);
}

}  // namespace brasko
