#pragma once
// Where a document's lines end: the one rule every reader of lines asks. The
// line reader, the in-place reader, the block cuts and the block summaries
// may find candidate line ends their own fast way (memchr, vector masks),
// but what a candidate means they learn here. split_lines_bytewise is the
// rule run one byte at a time, the reference the fast readers are tested
// against.

#include <cstddef>
#include <string>
#include <string_view>

namespace brasko {

// The bytes that end lines and files as they are read.
inline constexpr unsigned char carriage_return = 0x0D;   // ends a line
inline constexpr unsigned char line_feed = 0x0A;         // dropped right after a CR
inline constexpr unsigned char end_of_file_mark = 0x1A;  // ends the data
// A line's first byte 0x0B takes the byte after it as a count, whatever it
// is: a count of 0x1A ends no data, a count of the line-end byte ends no line.
inline constexpr unsigned char keep_count_mark = 0x0B;
// The longest line read_line takes; a longer one is a failure.
inline constexpr std::size_t longest_line = 32766;

// The byte that ends a document's lines. First Word ends them with CR, and an
// LF right after a CR belongs to the line end. A document that holds no CR
// at all but LFs (copied through a system that dropped the CRs) is read with
// LF as its line end, and nothing follows it.
struct LineEnds {
    unsigned char end = carriage_return;

    // True when an LF right after the end byte belongs to the line end.
    constexpr bool feed_follows() const { return end == carriage_return; }
    friend constexpr bool operator==(LineEnds, LineEnds) = default;
};

inline constexpr LineEnds first_word_line_ends{carriage_return};
inline constexpr LineEnds line_feed_line_ends{line_feed};

// What the rule asks of the line read so far (its bytes, NULs dropped).
struct LineSoFar {
    enum Length : unsigned char { empty, one_byte, longer };
    Length length = empty;
    unsigned char last = 0;  // its last byte, when there is one
};

// The line so far from its bytes (NULs already dropped).
constexpr LineSoFar line_so_far(std::string_view kept) {
    if (kept.empty()) return {};
    return {kept.size() == 1 ? LineSoFar::one_byte : LineSoFar::longer, static_cast<unsigned char>(kept.back())};
}

// NUL counts as absent: it is dropped from the line, and a rule that looks at
// the byte before another looks past it.
constexpr bool dropped_from_line(unsigned char byte) { return byte == 0; }

// True when a keep pair's 0x0B alone is the line so far: the next byte is its
// count, whatever it is.
constexpr bool waits_for_keep_count(LineSoFar line) {
    return line.length == LineSoFar::one_byte && line.last == keep_count_mark;
}

// True when the line-end byte, met after the line so far, ends the line;
// false when it stays in the line: as a keep pair's count, or (with CR line
// ends) as the CR of an LF CR pair.
constexpr bool end_byte_ends_line(LineEnds ends, LineSoFar line) {
    if (waits_for_keep_count(line)) return false;
    return !(ends.end == carriage_return && line.length != LineSoFar::empty && line.last == line_feed);
}

// True when a 0x1A met after the line so far ends the data; false when it is
// a keep pair's count and the data goes on behind it.
constexpr bool end_mark_ends_data(LineSoFar line) { return !waits_for_keep_count(line); }

// True when `byte` is, after the end byte that ended a line, part of that
// line end.
constexpr bool follows_line_end(LineEnds ends, unsigned char byte) { return ends.feed_follows() && byte == line_feed; }

// True when an end byte with `before` directly in front of it ends a line
// wherever that line began (for a reader that starts in the middle of the
// data: the block cuts). A NUL in front hides what stands before it.
constexpr bool end_byte_surely_ends_line(LineEnds ends, unsigned char before) {
    if (dropped_from_line(before)) return false;
    return end_byte_ends_line(ends, {LineSoFar::one_byte, before}) &&
           end_byte_ends_line(ends, {LineSoFar::longer, before});
}

// What split_lines_bytewise tells of each line.
struct SplitLine {
    std::string text;      // NULs dropped
    std::size_t consumed;  // the data's bytes up to and with its line end
};

// The lines of the data by the rule, one byte at a time: what the line
// readers must give. `data` is a whole document's bytes; where a line grows
// past longest_line, `too_long` is set and no line after it is given.
template <typename EachLine>
void split_lines_bytewise(std::string_view data, LineEnds ends, EachLine&& each_line, bool* too_long = nullptr) {
    std::string line;
    bool line_open = false;
    std::size_t at = 0;
    while (at < data.size()) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte == end_of_file_mark && end_mark_ends_data(line_so_far(line))) break;
        ++at;
        line_open = true;
        if (dropped_from_line(byte)) continue;
        if (byte == ends.end && end_byte_ends_line(ends, line_so_far(line))) {
            if (at < data.size() && follows_line_end(ends, static_cast<unsigned char>(data[at]))) ++at;
            each_line(SplitLine{line, at});
            line.clear();
            line_open = false;
            continue;
        }
        line += static_cast<char>(byte);
        if (line.size() > longest_line) {
            if (too_long != nullptr) *too_long = true;
            return;
        }
    }
    // Reaching the end of data also ends a line.
    if (line_open) each_line(SplitLine{line, at});
}

}  // namespace brasko
