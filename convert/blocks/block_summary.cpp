#include "convert/blocks/block_summary.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/blocks/block_reader.h"
#include "convert/byte_chunks.h"
#include "convert/ruler.h"
#include "frame/document_reader.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// The last region read first: a few dozen lines, where a block's last text
// line and last style pair nearly always stand.
constexpr std::size_t first_region_bytes = 2048;

struct WindowEnds {
    std::uint64_t ends;   // the line-end byte
    std::uint64_t feeds;  // LF, where it may follow the end byte
    std::uint64_t nuls;
};

// The line-end bytes of the window, bit i for byte i; `count` may end it
// early, and nothing past the block is read.
WindowEnds window_ends(const unsigned char* window, std::size_t count, LineEnds line_ends) {
    WindowEnds ends{0, 0, 0};
    const bool feeds_follow = line_ends.feed_follows();
    if (count >= window_size) {
        for (std::size_t chunk = 0; chunk < 4; ++chunk) {
            const Chunk bytes = load_chunk(window + chunk * chunk_size);
            const auto shift = chunk * chunk_size;
            ends.ends |= std::uint64_t{mask_bits(ChunkMask(bytes == every(line_ends.end)))} << shift;
            if (feeds_follow) ends.feeds |= std::uint64_t{mask_bits(ChunkMask(bytes == every(line_feed)))} << shift;
            ends.nuls |= std::uint64_t{mask_bits(ChunkMask(bytes == every(0)))} << shift;
        }
        return ends;
    }
    for (std::size_t i = 0; i < count; ++i) {
        ends.ends |= std::uint64_t{window[i] == line_ends.end} << i;
        ends.feeds |= std::uint64_t{feeds_follow && window[i] == line_feed} << i;
        ends.nuls |= std::uint64_t{window[i] == 0} << i;
    }
    return ends;
}

std::string_view text_of(const unsigned char* bytes, std::size_t from, std::size_t to) {
    return {reinterpret_cast<const char*>(bytes) + from, to - from};
}

// The outcome of bytes that start at a line's start, read by the file's own
// line rules; a failure ends the reading where the line loop meets it too.
LinesOutcome sum_up_by_line_rules(const unsigned char* bytes, std::size_t size, LineEnds ends, DocumentReader& reader) {
    LinesOutcome outcome;
    try {
        open_memory_for_reading(reader, text_of(bytes, 0, size));
        read_lines_ending_in(reader, ends);
        std::string line_copy;
        while (!at_end(reader)) add_to_outcome(outcome, read_line_in_place(reader, line_copy).text());
    } catch (const DeferredFailure&) {
        // The translation meets the same failure and reports it in its
        // place, which ends the program: no block after it needs the outcome.
    }
    close_file(reader);
    return outcome;
}

LinesOutcome sum_up_region(const unsigned char* bytes, std::size_t size, LineEnds ends, DocumentReader& reader) {
    LinesOutcome outcome;
    if (sum_up_lines_in_place(outcome, bytes, size, ends)) return outcome;
    return sum_up_by_line_rules(bytes, size, ends, reader);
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

bool complete(const LinesOutcome& known) { return known.last_ruler && known.paragraph_start_after && known.last_style; }

}  // namespace

bool sum_up_lines_in_place(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size, LineEnds line_ends) {
    // The lines, as ends found a window at a time, before any is added: a
    // byte that needs the general rules may stand anywhere.
    LinesOutcome summed = outcome;
    std::size_t line_start = 0;
    std::uint64_t end_carry = 0;  // the byte before the window is an end byte
    for (std::size_t start = 0; start < size; start += window_size) {
        const WindowEnds ends = window_ends(bytes + start, size - start, line_ends);
        // An LF that does not follow an end byte is read by the general rules.
        if (ends.nuls != 0 || (ends.feeds & ~(ends.ends << 1 | end_carry)) != 0) return false;
        end_carry = ends.ends >> 63;
        for (std::uint64_t found = ends.ends; found != 0; found &= found - 1) {
            const std::size_t end = start + static_cast<std::size_t>(std::countr_zero(found));
            if (end - line_start > longest_line) return false;
            const std::string_view line = text_of(bytes, line_start, end);
            // An end byte that stays in its line: the general rules.
            if (!end_byte_ends_line(line_ends, line_so_far(line))) return false;
            add_to_outcome(summed, line);
            line_start = end + 1;
            if (line_start < size && follows_line_end(line_ends, bytes[line_start])) ++line_start;
        }
    }
    // The last line of the data may end without an end byte.
    if (line_start < size) {
        if (size - line_start > longest_line) return false;
        add_to_outcome(summed, text_of(bytes, line_start, size));
    }
    outcome = std::move(summed);
    return true;
}

void sum_up_block_bytes(LinesOutcome& outcome, const unsigned char* bytes, std::size_t size, LineEnds ends,
                        DocumentReader& reader) {
    LinesOutcome known;  // what the lines from `end` on set
    std::size_t end = size;
    std::size_t region = first_region_bytes;
    while (end > 0 && !complete(known)) {
        // A region that starts at a sure line end reads the same whatever
        // stands before it; where there is none, the region runs to the start.
        const std::size_t start = end > region ? last_sure_line_end(bytes, end - region, ends) : 0;
        if (may_add_to(known, bytes + start, end - start)) {
            fill_unknown(known, sum_up_region(bytes + start, end - start, ends, reader));
        }
        end = start;
        region *= 2;
    }
    fill_unknown(known, std::move(outcome));
    outcome = std::move(known);
}

void apply_outcome(ConversionState& state, const Settings& settings, const LinesOutcome& outcome) {
    if (outcome.last_ruler) take_ruler(state, settings, *outcome.last_ruler);
    if (outcome.paragraph_start_after) state.at_paragraph_start = *outcome.paragraph_start_after;
    if (outcome.last_style) set_styles(state, *outcome.last_style);
}

}  // namespace brasko
