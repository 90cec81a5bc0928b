#include "convert/kept_layout.h"

#include <algorithm>

#include "convert/line_columns.h"
#include "convert/line_rules.h"
#include "convert/line_translation.h"
#include "convert/measures.h"
#include "convert/text_line.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// A line that ends in a soft space of its own (not a style byte, not a
// line-end hyphen): where First Word wrapped, or broke on purpose.
bool ends_in_soft_space(std::string_view line) { return leaves_paragraph_open(line) && !ends_in_hyphen(line); }

// A soft-ended line that shows nothing: an empty line of its own.
bool is_empty_line(std::string_view line) { return leaves_paragraph_open(line) && shows_nothing(line); }

std::int32_t twips_of(int columns, std::int16_t pitch) {
    return twips_value(columns_to_twips_in_place(static_cast<std::int16_t>(columns), pitch));
}

// The indents that let a paragraph's widest line stand where First Word
// showed it: the right indent goes as far into the right margin as there is
// one, the rest into the left margin, never beyond it.
TextLineLayout wide_paragraph_indents(const ConversionState& state, int widest) {
    TextLineLayout layout;
    const std::int32_t wanted = twips_of(state.first_ruler_width - widest, state.pitch);
    const std::int32_t lowest = -state.page_right_margin;
    layout.right_indent = std::max(wanted, lowest);
    if (wanted < lowest) layout.left_shift = std::min(lowest - wanted, state.page_left_margin);
    return layout;
}

// Sets the position the translation tells for the held line, and back when done.
class HeldPosition {
public:
    HeldPosition(ConversionRun& run, std::int64_t consumed) : run_(run) { run_.lookahead_line_end = consumed; }
    ~HeldPosition() { run_.lookahead_line_end = -1; }
    HeldPosition(const HeldPosition&) = delete;
    HeldPosition& operator=(const HeldPosition&) = delete;

private:
    ConversionRun& run_;
};

void hold(LayoutLookahead& ahead, std::string_view line, std::int64_t consumed) {
    if (ahead.bytes.capacity() == 0) ahead.bytes.reserve(most_bytes_ahead + (most_lines_ahead + 1) * line_padding);
    ahead.held.push_back({ahead.bytes.size(), line.size(), consumed, -1});
    ahead.bytes.append(line);
    ahead.bytes.append(line_padding, '\0');
}

std::string_view held_text(const LayoutLookahead& ahead, std::size_t i) {
    return std::string_view(ahead.bytes).substr(ahead.held[i].start, ahead.held[i].size);
}

PaddedLine held_line(const LayoutLookahead& ahead, std::size_t i) {
    return padded_line_in(std::string_view(ahead.bytes).substr(ahead.held[i].start, ahead.held[i].size + line_padding));
}

// The columns of a text line as First Word shows it (its keep pair takes none).
int shown_width_of(PaddedLine line) { return shown_width(line.after(keep_pair_size(line.text()))); }

// The width of held line i, measured once and only when asked for: a line
// takes a column a byte at most, which often decides without it.
int exact_width(LayoutLookahead& ahead, std::size_t i) {
    HeldLine& line = ahead.held[i];
    if (line.width < 0) line.width = shown_width_of(held_line(ahead, i));
    return line.width;
}

int most_width(const LayoutLookahead& ahead, std::size_t i) { return static_cast<int>(ahead.held[i].size); }

// True when First Word would have pulled the next line's first word up
// behind line i had the break not been meant.
// With `to_hyphen`, the first word counts up to a hyphen in it: First Word
// never broke a word there, but a reader may, pulling its first part up.
bool breaks_on_purpose(LayoutLookahead& ahead, std::size_t i, int ruler_width, bool to_hyphen) {
    // A word takes a column at least: a line that leaves less room wrapped.
    if (most_width(ahead, i) + 2 > ruler_width && exact_width(ahead, i) + 2 > ruler_width) return false;
    const std::optional<int> word = first_word_width(held_text(ahead, i + 1), to_hyphen);
    if (!word) return false;
    return most_width(ahead, i) + 1 + *word <= ruler_width || exact_width(ahead, i) + 1 + *word <= ruler_width;
}

// True when a line carries the pads First Word justifies a wrapped line
// with: an indent fill right behind a soft space.
bool has_justification_pads(std::string_view line) {
    static constexpr char pad[] = {static_cast<char>(soft_space), static_cast<char>(indent_fill)};
    return line.find(std::string_view(pad, 2)) != std::string_view::npos;
}

// Where a line opens with blanks (or soft spaces) behind its keep pair,
// style pairs and the fills of its indent: the columns of those fills. First
// Word set the blanks at the line's start; nothing for a line that opens otherwise.
std::optional<int> indent_before_blanks(std::string_view line) {
    int fills = 0;
    std::optional<int> indent;
    for_each_shown_byte(text_behind_keep_pair(line), [&](unsigned char byte) {
        if (byte == indent_fill || byte == tab_fill) {
            ++fills;
            return true;
        }
        if (byte == ' ' || byte == soft_space) indent = fills;
        return false;
    });
    return indent;
}

// The held lines of a paragraph: its layout from all of them, then each line.
void translate_held_paragraph(ConversionRun& run, LayoutLookahead& ahead) {
    run.picture_room_lines = 0;
    const std::size_t count = ahead.held.size();
    // A line that shows nothing and ends the paragraph, however it ends, is
    // no line of it: First Word showed it as an empty line below the last.
    const std::size_t lines = count > 1 && shows_nothing(held_text(ahead, count - 1)) ? count - 1 : count;
    const int ruler_width = run.state.ruler_width;
    int widest = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        if (most_width(ahead, i) > ruler_width) widest = std::max(widest, exact_width(ahead, i));
    }
    const bool wide = widest > ruler_width;
    // As First Word showed it, a paragraph is justified where its wrapped
    // lines carry pads, whatever its ruler says; one without keeps the
    // ruler's alignment. A line it broke is never stretched.
    const bool as_shown = run.options.as_shown;
    bool justified = false;
    if (as_shown) {
        justified = run.state.alignment == "\\qj ";
        for (std::size_t i = 0; i < lines && !justified; ++i) justified = has_justification_pads(held_text(ahead, i));
    }
    const std::int32_t left_shift = wide ? wide_paragraph_indents(run.state, widest).left_shift : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = held_text(ahead, i);
        TextLineLayout layout;
        if (i == 0 && wide) layout = wide_paragraph_indents(run.state, widest);
        if (i == 0 && as_shown) layout.alignment = justified ? "\\qj " : "\\ql ";
        layout.at_columns = as_shown;
        layout.break_ends_paragraph = justified;
        if (i >= lines) {
            layout.empty_line = true;
        } else if (i + 1 < lines && ends_in_soft_space(line)) {
            layout.soft_end_breaks = wide || breaks_on_purpose(ahead, i, ruler_width, as_shown);
            // Blanks that open the next line start it, from its own indent, as First Word showed them.
            if (const std::optional<int> indent =
                    as_shown ? indent_before_blanks(held_text(ahead, i + 1)) : std::nullopt) {
                layout.soft_end_breaks = true;
                layout.next_left_indent = twips_of(*indent, run.state.pitch) - left_shift;
            }
        }
        const HeldPosition position(run, ahead.held[i].consumed);
        translate_text_line(run, held_line(ahead, i), layout);
    }
}

// A line the look-ahead did not hold: a paragraph of one line, a line in the
// part of a paragraph beyond the look-ahead, or a line of another kind.
void translate_single_line(ConversionRun& run, PaddedLine line) {
    const std::string_view text = line.text();
    const LineKind kind = line_kind(text);
    if (run.picture_room_lines > 0) {
        // The empty lines under a picture are the room First Word kept for it.
        if (kind.kind == LineKind::paragraph_end && run.state.at_paragraph_start) {
            --run.picture_room_lines;
            return;
        }
        run.picture_room_lines = 0;
    }
    if (kind.kind == LineKind::paragraph_end && !run.state.at_paragraph_start) {
        // An empty line ends the open paragraph as a text line would, and
        // shows as the empty line it is.
        write_text(run.rtf, paragraph_end_words(run));
        run.state.at_paragraph_start = true;
        translate_line(run, line);
        return;
    }
    if (kind.kind != LineKind::text) {
        translate_line(run, line);
        return;
    }
    TextLineLayout layout;
    layout.at_columns = run.options.as_shown;
    // A line that shows nothing is an empty line of its own, also where it
    // ends an open paragraph hard.
    layout.empty_line = is_empty_line(text) || (!run.state.at_paragraph_start && shows_nothing(text));
    // A line no longer than the ruler in bytes cannot be wider in columns.
    if (run.state.at_paragraph_start && !layout.empty_line &&
        text.size() > static_cast<std::size_t>(std::max<int>(run.state.ruler_width, 0))) {
        const int width = shown_width_of(line);
        if (width > run.state.ruler_width) {
            layout = wide_paragraph_indents(run.state, width);
            layout.at_columns = run.options.as_shown;
        }
    }
    translate_text_line(run, line, layout);
}

}  // namespace

std::optional<int> first_word_width(std::string_view line, bool to_hyphen) {
    int column = 0;
    bool in_word = false;
    bool in_indent = true;
    // Ends at the word's end: in_word is true then, and `column` its width.
    for_each_shown_byte(text_behind_keep_pair(line), [&](unsigned char byte) {
        // The fills that open the line are the paragraph's indent, which
        // First Word sets anew on every line: the word would not take them along.
        in_indent = in_indent && (byte == indent_fill || byte == tab_fill);
        if (in_indent) return true;
        // A line-end hyphen behind the word is shown as part of it.
        const bool word_byte = byte > ' ' || (in_word && byte == line_end_hyphen);
        if (in_word && !word_byte) return false;
        ++column;
        // A reader may break a word behind a hyphen in it.
        if (to_hyphen && in_word && byte == '-') return false;
        in_word = in_word || word_byte;
        return true;
    });
    if (!in_word) return std::nullopt;
    return column;
}

void read_layout_step(ConversionRun& run, LayoutLookahead& ahead) {
    ahead.held.clear();
    ahead.bytes.clear();
    ahead.last.reset();
    const PaddedLine first = read_line_in_place(run.document, ahead.line_copy);
    if (!run.state.at_paragraph_start || line_kind(first.text()).kind != LineKind::text ||
        closes_paragraph_keeping_layout(first.text())) {
        ahead.last = first;
        return;
    }
    // A paragraph opens and goes on: its lines are held until it ends.
    hold(ahead, first.text(), bytes_consumed(run.document));
    std::size_t held_bytes = first.text().size();
    while (!at_end(run.document)) {
        const PaddedLine next = read_line_in_place(run.document, ahead.line_copy);
        const std::string_view text = next.text();
        if (line_kind(text).kind != LineKind::text || ahead.held.size() == most_lines_ahead ||
            held_bytes + text.size() > most_bytes_ahead) {
            ahead.last = next;
            return;
        }
        hold(ahead, text, bytes_consumed(run.document));
        held_bytes += text.size();
        if (closes_paragraph_keeping_layout(text)) return;
    }
}

void translate_layout_step(ConversionRun& run, LayoutLookahead& ahead) {
    if (!ahead.held.empty()) translate_held_paragraph(run, ahead);
    if (ahead.last) translate_single_line(run, *ahead.last);
}

void translate_lines_keeping_layout(ConversionRun& run) {
    LayoutLookahead ahead;
    while (!at_end(run.document)) {
        read_layout_step(run, ahead);
        translate_layout_step(run, ahead);
        check_for_signal();
    }
}

}  // namespace brasko
