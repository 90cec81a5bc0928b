/*
 * Sorts a line by its first bytes, splits a ruler into columns and code, and works out what a line
 * leaves for the lines after it. line_kind and split_ruler hand back views into the caller's line,
 * so that line must outlive their results. add_to_outcome builds on line_kind and the rules for a
 * line's end; lines must be added in document order, since a later one overwrites what an earlier
 * one set.
 */
#include "convert/line_rules.h"

#include <cstring>

namespace brasko {

namespace {

bool is_format_line(std::string_view line) {
    return line.size() >= 2 && static_cast<unsigned char>(line[0]) == format_mark;
}

}  // namespace

bool is_ruler_line(std::string_view line) { return is_format_line(line) && line[1] == ruler_kind; }

// The digit range takes in '9', so a ruler line passes as well.
bool is_page_layout_line(std::string_view line) { return is_format_line(line) && line[1] >= '0' && line[1] <= '9'; }

bool is_other_format_line(std::string_view line) { return is_format_line(line) && line[1] != ruler_kind; }

bool is_running_line(std::string_view line, char kind) { return is_format_line(line) && line[1] == kind; }

LineKind line_kind(std::string_view line) {
    if (is_text_by_first_bytes(line)) return {LineKind::text};
    // A lone 0x1F or 0x0C ends here too, so below this point a line that starts with either has a
    // second byte.
    if (line.empty() || (line.size() == 1 && static_cast<unsigned char>(line[0]) < 0x20)) {
        return {LineKind::paragraph_end};
    }
    if (is_ruler_line(line)) return {LineKind::ruler, 0, line};
    if (is_other_format_line(line)) return {LineKind::other_format, 0, line};
    // First Word may put hard page breaks in front of a format line on the
    // same line (seen before rulers). The breaks still count; the format line
    // keeps its meaning instead of being written out as text.
    if (static_cast<unsigned char>(line[0]) == page_break) {
        // For 0x0C 0x0C 0x1F '9', breaks is 2 and the ruler is seen from its 0x1F. Breaks with
        // text or nothing behind them leave the whole line as text.
        const std::size_t breaks = line.find_first_not_of(static_cast<char>(page_break));
        if (breaks != std::string_view::npos) {
            const std::string_view format_line = line.substr(breaks);
            if (is_ruler_line(format_line)) return {LineKind::ruler, breaks, format_line};
            if (is_other_format_line(format_line)) return {LineKind::other_format, breaks, format_line};
        }
    }
    return {LineKind::text};
}

RulerParts split_ruler(std::string_view line, bool code_always) {
    RulerParts parts{line.size() > 2 ? line.substr(2) : std::string_view{}, plain_ruler_code};
    const bool closed = !parts.body.empty() && parts.body.back() == ']';
    // Codes of three characters ("]011") are common: the ruler's own "]"
    // must not be taken for the pitch.
    if (const std::size_t last_close = parts.body.rfind(']'); !closed && last_close != std::string_view::npos) {
        // The body "L--]011" splits into "L--]" and "011".
        parts.code = parts.body.substr(last_close + 1);
        parts.body = parts.body.substr(0, last_close + 1);
    } else if ((code_always || !closed) && parts.body.size() >= 4) {
        // The body "L---0010" has no "]" and splits into "L---" and "0010". With code_always, a
        // closing "]" is one of the four bytes taken.
        parts.code = parts.body.substr(parts.body.size() - 4);
        parts.body.remove_suffix(4);
    }
    return parts;
}

bool holds_only_style_pairs(std::string_view line) {
    if (line.empty() || line.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < line.size(); i += 2) {
        if (static_cast<unsigned char>(line[i]) != style_mark) return false;
    }
    return true;
}

bool shows_nothing(std::string_view line) {
    bool nothing = true;
    // The lambda assigns and returns the same flag, so the walk stops at the first byte above the
    // blank.
    for_each_shown_byte(text_behind_keep_pair(line), [&](unsigned char byte) { return nothing = byte <= ' '; });
    return nothing;
}

bool closes_paragraph_keeping_layout(std::string_view line) {
    return !leaves_paragraph_open(line) || shows_nothing(line);
}

std::optional<unsigned char> last_style_byte(std::string_view line) {
    std::optional<unsigned char> last;
    for (std::size_t from = keep_pair_size(line);;) {
        const void* mark = std::memchr(line.data() + from, style_mark, line.size() - from);
        if (mark == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - line.data());
        if (at + 1 == line.size()) break;
        last = static_cast<unsigned char>(line[at + 1]);
        // Stepping over the style byte matters when it is itself 0x1B: in 0x1B 0x1B 0x1B 0x02 the
        // pairs end in 0x1B and 0x02, and 0x02 is the answer.
        from = at + 2;
    }
    return last;
}

void add_to_outcome(LinesOutcome& outcome, std::string_view line, bool keep_layout) {
    const LineKind kind = line_kind(line);
    if (kind.kind == LineKind::ruler) outcome.last_ruler.emplace(kind.format_line);
    // Without the layout kept, a paragraph end leaves this field as the earlier lines set it.
    if (keep_layout && kind.kind == LineKind::paragraph_end) outcome.paragraph_start_after = true;
    if (kind.kind != LineKind::text) return;
    // A text line without a style pair must not clear the style an earlier line left.
    if (const std::optional<unsigned char> style = last_style_byte(line)) outcome.last_style = style;
    outcome.paragraph_start_after = keep_layout ? closes_paragraph_keeping_layout(line) : !leaves_paragraph_open(line);
}

}  // namespace brasko
