#include "convert/ruler.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "convert/line_rules.h"
#include "convert/measures.h"

namespace brasko {

int ruler_left_end(const ConversionState& state) {
    const std::size_t bracket = state.current_ruler.find('[');
    return bracket == std::string::npos ? 0 : static_cast<int>(bracket);
}

std::int32_t ruler_right_indent(const ConversionState& state) {
    // A ruler wider than the paper leaves room for reaches the paper's edge,
    // not past it, where the reader would cut its lines.
    return std::max(twips_value(columns_to_twips_in_place(
                        static_cast<std::int16_t>(state.first_ruler_width - state.ruler_width), state.pitch)),
                    -state.page_right_margin);
}

namespace {

// The tab stops as RTF words, appended to `stops`.
void append_tab_stops(std::string& stops, std::string_view body, std::int16_t pitch) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A stop stands as many columns right of the body's first one as its offset.
        const auto offset = static_cast<std::int16_t>(i);
        if (body[i] == decimal_tab_mark) {
            stops += "\\tqdec\\tx";
            stops += columns_to_twips_in_place(offset, pitch);
        } else if (body[i] == left_tab_mark || body[i] == old_left_tab_mark) {
            stops += "\\tx";
            stops += columns_to_twips_in_place(offset, pitch);
        }
    }
}

}  // namespace

void select_pitch(ConversionState& state, const Settings& settings, char pitch_code) {
    switch (pitch_code) {
        case '1':
            state.pitch = 12;
            state.current_font = settings.elite_font;
            break;
        case '2':
            state.pitch = 17;
            state.current_font = settings.condensed_font;
            break;
        case '3':
            state.pitch = 5;
            state.current_font = settings.expanded_font;
            break;
        default:
            state.pitch = 10;
            state.current_font = settings.pica_font;
            break;
    }
}

void take_ruler(ConversionState& state, const Settings& settings, std::string_view line) {
    const RulerParts parts = split_ruler(line);
    state.current_ruler.assign(parts.body);
    select_pitch(state, settings, parts.code[0]);
    // A code of one character has no justification: left-aligned.
    state.alignment = parts.code.size() > 1 && parts.code[1] == '1' ? "\\qj " : "\\ql ";
    state.ruler_width = static_cast<std::int16_t>(state.current_ruler.size());
}

void translate_ruler(ConversionRun& run, std::string_view line) {
    ConversionState& state = run.state;
    write_text(run.rtf, "\\pard");
    // The pitch must be this ruler's before its tab stops are measured.
    take_ruler(state, run.settings, line);
    // Documents repeat their rulers, often two by turns: the stops of the
    // last two are kept.
    if (run.ruler_stops_line[0] != line) {
        std::swap(run.ruler_stops_line[0], run.ruler_stops_line[1]);
        std::swap(run.ruler_stops_text[0], run.ruler_stops_text[1]);
        if (run.ruler_stops_line[0] != line) {
            run.ruler_stops_line[0].assign(line);
            run.ruler_stops_text[0].clear();
            append_tab_stops(run.ruler_stops_text[0], split_ruler(line).body, state.pitch);
        }
    }
    write_text(run.rtf, run.ruler_stops_text[0]);
    write_text(run.rtf, " ");
    write_text(run.rtf, state.current_font);
    // Six lines to the inch exactly, as First Word printed them, so that a
    // page holds its lines.
    if (run.options.as_shown) write_text(run.rtf, printed_line_spacing);
    // A ruler of another width than the first sets the text column of its own.
    if (!run.options.keep_layout) return;
    if (const std::int32_t right_indent = ruler_right_indent(state); right_indent != 0) {
        write_text(run.rtf, "\\ri");
        write_text(run.rtf, std::to_string(right_indent));
        write_text(run.rtf, " ");
    }
}

}  // namespace brasko
