#include "convert/line_columns.h"

#include <bit>
#include <cstdint>

#include "convert/byte_chunks.h"
#include "convert/line_rules.h"

namespace brasko {

namespace {

unsigned char byte_at(std::string_view line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

// The kinds of byte in one window of the line, bit i for byte i.
struct WindowKinds {
    std::uint64_t text;
    std::uint64_t fill;
    std::uint64_t soft;
    std::uint64_t mark;
};

WindowKinds window_kinds(const unsigned char* window, std::size_t count) {
    const std::uint64_t inside = low_bits(count);
    return {
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk >= every(0x20)); }) & inside,
        // 0x1C and 0x1D differ only in their lowest bit.
        window_bits(window, [](Chunk chunk) { return ChunkMask((chunk & every(0xFE)) == every(indent_fill)); }) &
            inside,
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk == every(soft_space)); }) & inside,
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk == every(style_mark)); }) & inside,
    };
}

int highest_bit(std::uint64_t bits) { return 63 - std::countl_zero(bits); }

bool is_fill(unsigned char byte) { return byte == indent_fill || byte == tab_fill; }

// At the style mark at `i`: moves `i` onto its style byte, which takes no
// column but is a byte in front of the next one (when it is no fill) for
// `last_not_fill`, the nearest byte so far that is no fill.
void step_over_style_pair(std::string_view line, std::size_t& i, unsigned char& last_not_fill) {
    last_not_fill = i + 1 < line.size() && !is_fill(byte_at(line, i + 1)) ? byte_at(line, i + 1) : style_mark;
    ++i;
}

}  // namespace

LineColumns measure_columns_bytewise(std::string_view line) {
    LineColumns columns;
    int column = 0;
    // The nearest byte so far that is no fill, style bytes as they stand.
    unsigned char last_not_fill = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_at(line, i);
        if (byte == style_mark) {
            step_over_style_pair(line, i, last_not_fill);
            continue;
        }
        ++column;
        if (byte >= 0x20) {
            if (columns.first_col == 0) columns.first_col = column;
            columns.last_col = column;
        } else if (is_fill(byte)) {
            columns.fill_col = column;
            // A fill at the line's start is a hanging position rather than an
            // indent; so are the fills behind a soft space, which are the pads
            // First Word justifies a line with.
            if (i > 0 && last_not_fill != soft_space) columns.indent_col = column;
            continue;
        }
        last_not_fill = byte;
    }
    return columns;
}

LineColumns measure_columns(PaddedLine padded) {
    const std::string_view line = padded.text();
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    LineColumns columns;
    std::uint64_t style_byte_carry = 0;  // the window's first byte is the style byte of a pair
    std::uint64_t soft_carry = 0;        // the byte before the window is a soft space
    std::uint64_t pad_carry = 0;         // the byte before the window is a fill in a run right behind a soft space
    int pairs_before = 0;                // style pairs that start before the window
    for (std::size_t start = 0; start < line.size(); start += window_size) {
        const WindowKinds kinds = window_kinds(bytes + start, line.size() - start);
        const std::uint64_t style_bytes = kinds.mark << 1 | style_byte_carry;
        // Two 0x1B in a row pair up by turns: left to the rule itself.
        if (kinds.mark & style_bytes) return measure_columns_bytewise(line);
        const std::uint64_t outside = ~(kinds.mark | style_bytes);
        // The column of bit i: its place, less two for each pair before it.
        const auto column_of = [&](int bit) {
            // Most windows hold no pair; a count is only taken where one stands.
            const std::uint64_t marks_before = kinds.mark & low_bits(static_cast<std::size_t>(bit));
            const int pairs = pairs_before + (marks_before != 0 ? bit_count(marks_before) : 0);
            return static_cast<int>(start) + bit + 1 - 2 * pairs;
        };
        if (const std::uint64_t text = kinds.text & outside) {
            if (columns.first_col == 0) columns.first_col = column_of(std::countr_zero(text));
            columns.last_col = column_of(highest_bit(text));
        }
        // The runs of fills (style bytes as they stand) that begin right
        // behind a soft space: the carry of adding each run's first bit to the
        // fills clears the whole run.
        const std::uint64_t run_starts = kinds.fill & (kinds.soft << 1 | soft_carry);
        const std::uint64_t pads = kinds.fill & ~(kinds.fill + (run_starts | (kinds.fill & pad_carry)));
        if (const std::uint64_t fills = kinds.fill & outside) {
            columns.fill_col = column_of(highest_bit(fills));
            const std::uint64_t line_start = start == 0 ? 1 : 0;
            if (const std::uint64_t indents = fills & ~pads & ~line_start) {
                columns.indent_col = column_of(highest_bit(indents));
            }
        }
        style_byte_carry = kinds.mark >> 63;
        soft_carry = kinds.soft >> 63;
        pad_carry = pads >> 63;
        if (kinds.mark != 0) pairs_before += bit_count(kinds.mark);
    }
    return columns;
}

int shown_width_bytewise(std::string_view line) {
    int column = 0;
    int width = 0;
    // The nearest byte so far that is no fill, style bytes as they stand.
    unsigned char last_not_fill = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_at(line, i);
        if (byte == style_mark) {
            step_over_style_pair(line, i, last_not_fill);
            continue;
        }
        if (is_fill(byte)) {
            if (last_not_fill != soft_space) ++column;
            continue;
        }
        ++column;
        if (byte > ' ') width = column;
        last_not_fill = byte;
    }
    return width;
}

int shown_width(PaddedLine padded) {
    const std::string_view line = padded.text();
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    int width = 0;
    std::uint64_t style_byte_carry = 0;  // the window's first byte is the style byte of a pair
    std::uint64_t soft_carry = 0;        // the byte before the window is a soft space
    std::uint64_t pad_carry = 0;         // the byte before the window is a pad
    int skipped_before = 0;              // bytes before the window that take no column
    for (std::size_t start = 0; start < line.size(); start += window_size) {
        const std::uint64_t inside = low_bits(line.size() - start);
        // Each chunk loaded once for the four kinds of byte.
        std::uint64_t mark = 0, fill = 0, soft = 0, above_blank = 0;
        for (std::size_t at = 0; at < window_size; at += chunk_size) {
            const Chunk chunk = load_chunk(bytes + start + at);
            mark |= std::uint64_t{mask_bits(ChunkMask(chunk == every(style_mark)))} << at;
            // 0x1C and 0x1D differ only in their lowest bit.
            fill |= std::uint64_t{mask_bits(ChunkMask((chunk & every(0xFE)) == every(indent_fill)))} << at;
            soft |= std::uint64_t{mask_bits(ChunkMask(chunk == every(soft_space)))} << at;
            above_blank |= std::uint64_t{mask_bits(ChunkMask(chunk > every(' ')))} << at;
        }
        mark &= inside;
        fill &= inside;
        soft &= inside;
        const std::uint64_t style_bytes = mark << 1 | style_byte_carry;
        // Two 0x1B in a row pair up by turns: left to the rule itself.
        if (mark & style_bytes) return shown_width_bytewise(line);
        // As in measure_columns: each run of fills right behind a soft space.
        const std::uint64_t run_starts = fill & (soft << 1 | soft_carry);
        const std::uint64_t pads = fill & ~(fill + (run_starts | (fill & pad_carry)));
        const std::uint64_t skipped = (mark | style_bytes | pads) & inside;
        const std::uint64_t shown = above_blank & inside & ~skipped;
        if (shown != 0) {
            const int bit = highest_bit(shown);
            const std::uint64_t skipped_in_front = skipped & low_bits(static_cast<std::size_t>(bit));
            width = static_cast<int>(start) + bit + 1 - skipped_before -
                    (skipped_in_front != 0 ? std::popcount(skipped_in_front) : 0);
        }
        if (skipped != 0) skipped_before += std::popcount(skipped);
        style_byte_carry = mark >> 63;
        soft_carry = soft >> 63;
        pad_carry = pads >> 63;
    }
    return width;
}

}  // namespace brasko
