#include "convert/line_columns.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "convert/byte_chunks.h"
#include "convert/line_rules.h"
#include "convert/processor_paths.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brasko {

namespace {

unsigned char byte_at(std::string_view line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

// The kinds of byte in one window of the line, bit i for byte i, the
// padding's bytes among them.
struct WindowKinds {
    std::uint64_t text;
    std::uint64_t fill;
    std::uint64_t soft;
    std::uint64_t mark;
};

WindowKinds window_kinds(const unsigned char* window) {
    return {
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk >= every(0x20)); }),
        // 0x1C and 0x1D differ only in their lowest bit.
        window_bits(window, [](Chunk chunk) { return ChunkMask((chunk & every(0xFE)) == every(indent_fill)); }),
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk == every(soft_space)); }),
        window_bits(window, [](Chunk chunk) { return ChunkMask(chunk == every(style_mark)); }),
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

namespace {

// What the windows before the next one leave for it, and the columns so far.
struct ColumnsScan {
    LineColumns columns;
    std::uint64_t style_byte_carry = 0;  // the window's first byte is the style byte of a pair
    std::uint64_t soft_carry = 0;        // the byte before the window is a soft space
    std::uint64_t pad_carry = 0;         // the byte before the window is a fill in a run right behind a soft space
    int taken_before = 0;                // bytes before the window that take a column
};

// One window of the line at its `start`, its kinds found: the columns it
// holds. With `counting` (the processor counts bits in one instruction) each
// column is a count of the bytes that take one; otherwise a count is only
// taken where a style pair stands. False where the window leaves the line to
// the rule itself.
template <bool counting>
[[gnu::always_inline]] inline bool scan_window(ColumnsScan& scan, WindowKinds kinds, std::size_t start,
                                               std::size_t size) {
    // Bits below the line's end: at least one, the window lies in the line.
    const std::size_t count = std::min(size - start, window_size);
    const std::uint64_t inside = ~std::uint64_t{0} >> (window_size - count);
    const std::uint64_t mark = kinds.mark & inside;
    const std::uint64_t fill = kinds.fill & inside;
    const std::uint64_t soft = kinds.soft & inside;
    const std::uint64_t style_bytes = mark << 1 | scan.style_byte_carry;
    // Two 0x1B in a row pair up by turns: left to the rule itself.
    if (mark & style_bytes) return false;
    const std::uint64_t skipped = (mark | style_bytes) & inside;
    const std::uint64_t taken = inside & ~skipped;
    // The column of bit i: the bytes up to it that take one.
    const auto column_of = [&](int bit) {
        if constexpr (counting) {
            return scan.taken_before + std::popcount(taken << (63 - bit));
        } else {
            const std::uint64_t skipped_in_front = skipped & low_bits(static_cast<std::size_t>(bit));
            return scan.taken_before + bit + 1 - (skipped_in_front != 0 ? bit_count(skipped_in_front) : 0);
        }
    };
    LineColumns& columns = scan.columns;
    const std::uint64_t text = kinds.text & taken;
    // The runs of fills (style bytes as they stand) that begin right behind
    // a soft space: the carry of adding each run's first bit to the fills
    // clears the whole run.
    const std::uint64_t run_starts = fill & (soft << 1 | scan.soft_carry);
    const std::uint64_t pads = fill & ~(fill + (run_starts | (fill & scan.pad_carry)));
    const std::uint64_t fills = fill & taken;
    // A fill at the line's start is a hanging position rather than an indent.
    const std::uint64_t indents = fills & ~pads & ~(start == 0 ? std::uint64_t{1} : 0);
    if constexpr (counting) {
        // Each answer worked out whether the window holds it, then kept or
        // not: few branches for the processor to guess. A bit set beside the
        // mask keeps the count of an empty one in range.
        const int first_text = column_of(std::countr_zero(text | std::uint64_t{1} << 63));
        const int last_text = column_of(highest_bit(text | 1));
        const int last_fill = column_of(highest_bit(fills | 1));
        const int last_indent = column_of(highest_bit(indents | 1));
        columns.first_col = columns.first_col == 0 && text != 0 ? first_text : columns.first_col;
        columns.last_col = text != 0 ? last_text : columns.last_col;
        columns.fill_col = fills != 0 ? last_fill : columns.fill_col;
        // By arithmetic: an indent is often there and often not, and the
        // compiler would make a branch of a plain choice.
        const int keep_indent = -static_cast<int>(indents != 0);
        columns.indent_col = (last_indent & keep_indent) | (columns.indent_col & ~keep_indent);
        scan.taken_before += std::popcount(taken);
    } else {
        if (text != 0) {
            if (columns.first_col == 0) columns.first_col = column_of(std::countr_zero(text));
            columns.last_col = column_of(highest_bit(text));
        }
        if (fills != 0) {
            columns.fill_col = column_of(highest_bit(fills));
            if (indents != 0) columns.indent_col = column_of(highest_bit(indents));
        }
        scan.taken_before += static_cast<int>(count) - (skipped != 0 ? bit_count(skipped) : 0);
    }
    scan.style_byte_carry = mark >> 63;
    scan.soft_carry = soft >> 63;
    scan.pad_carry = pads >> 63;
    return true;
}

}  // namespace

LineColumns measure_columns_portable(PaddedLine padded) {
    const std::string_view line = padded.text();
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    ColumnsScan scan;
    for (std::size_t start = 0; start < line.size(); start += window_size) {
        if (!scan_window<false>(scan, window_kinds(bytes + start), start, line.size())) {
            return measure_columns_bytewise(line);
        }
    }
    return scan.columns;
}

#if defined(__x86_64__)

namespace {

// The kinds of byte in one window, in two halves of 32 bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t window_mask(__m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i every_byte(unsigned char byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
}

[[gnu::target("avx2"), gnu::always_inline]] inline WindowKinds window_kinds_avx2(const unsigned char* window) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    // At or above 0x20 where the larger of the byte and 0x20 is the byte.
    const __m256i blank = every_byte(0x20);
    const std::uint64_t text = window_mask(_mm256_cmpeq_epi8(_mm256_max_epu8(low, blank), low),
                                           _mm256_cmpeq_epi8(_mm256_max_epu8(high, blank), high));
    // 0x1C and 0x1D differ only in their lowest bit.
    const __m256i no_low_bit = every_byte(0xFE);
    const __m256i fill_byte = every_byte(indent_fill);
    const std::uint64_t fill = window_mask(_mm256_cmpeq_epi8(_mm256_and_si256(low, no_low_bit), fill_byte),
                                           _mm256_cmpeq_epi8(_mm256_and_si256(high, no_low_bit), fill_byte));
    const __m256i soft_byte = every_byte(soft_space);
    const std::uint64_t soft = window_mask(_mm256_cmpeq_epi8(low, soft_byte), _mm256_cmpeq_epi8(high, soft_byte));
    const __m256i mark_byte = every_byte(style_mark);
    const std::uint64_t mark = window_mask(_mm256_cmpeq_epi8(low, mark_byte), _mm256_cmpeq_epi8(high, mark_byte));
    return {text, fill, soft, mark};
}

// The rule itself, for the rare line the windows leave to it: kept out of
// the window loop, whose registers it would take.
[[gnu::noinline, gnu::cold]] LineColumns columns_by_rule(std::string_view line) {
    return measure_columns_bytewise(line);
}

}  // namespace

[[gnu::target("avx2,bmi,bmi2,popcnt")]] LineColumns measure_columns_avx2(PaddedLine padded) {
    const std::string_view line = padded.text();
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    ColumnsScan scan;
    // Most lines fit in one window: no loop and nothing carried.
    if (line.size() <= window_size) {
        if (line.empty()) return scan.columns;
        if (!scan_window<true>(scan, window_kinds_avx2(bytes), 0, line.size())) return columns_by_rule(line);
        return scan.columns;
    }
    for (std::size_t start = 0; start < line.size(); start += window_size) {
        if (!scan_window<true>(scan, window_kinds_avx2(bytes + start), start, line.size())) {
            return columns_by_rule(line);
        }
    }
    return scan.columns;
}

#endif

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
