#include "convert/text_line_bytewise.h"

#include <string>

#include "convert/charset.h"
#include "convert/line_columns.h"
#include "convert/line_rules.h"
#include "convert/measures.h"
#include "convert/ruler.h"

namespace brasko {

namespace {

std::string twips_of_columns(const ConversionRun& run, int columns) {
    return columns_to_twips(static_cast<std::int16_t>(columns), run.state.pitch);
}

// "\par ", CR LF, "\li0 \fi0 ", with the layout kept the ruler's right
// indent, the alignment, and "\plain " where the settings force it.
std::string paragraph_end(const ConversionRun& run) {
    std::string words = "\\par \r\n\\li0 \\fi0 ";
    if (run.options.keep_layout) words += "\\ri" + std::to_string(ruler_right_indent(run.state)) + " ";
    words += run.state.alignment;
    if (run.settings.force_plain == "YES") words += "\\plain ";
    return words;
}

// Each style bit, from 0x01 to 0x20, turns its style on or off where it
// changes; light text (0x02) is struck through, or grey where asked.
void apply_style_byte(ConversionRun& run, std::string& rtf, unsigned char style) {
    struct Style {
        bool ConversionState::*flag;
        const char* on;
        const char* off;
    };
    static constexpr Style styles[] = {
        {&ConversionState::bold_on, "\\b ", "\\b0 "},
        {&ConversionState::strike_on, "\\strike ", "\\strike0 "},
        {&ConversionState::italic_on, "\\i ", "\\i0 "},
        {&ConversionState::underline_on, "\\ul ", "\\ul0 "},
        {&ConversionState::superscript_on, "\\up6 ", "\\up0 "},
        {&ConversionState::subscript_on, "\\dn6 ", "\\dn0 "},
    };
    const bool grey = run.options.light == LightText::grey;
    for (std::size_t bit = 0; bit < 6; ++bit) {
        const bool set = (style >> bit) & 1u;
        bool& flag = run.state.*styles[bit].flag;
        if (set && !flag) rtf += grey && bit == 1 ? "\\cf1 " : styles[bit].on;
        if (!set && flag) rtf += grey && bit == 1 ? "\\cf0 " : styles[bit].off;
        flag = set;
    }
}

}  // namespace

void translate_text_line_bytewise(ConversionRun& run, std::string_view whole_line, const TextLineLayout& layout) {
    note_progress(run, read_position_at(consumed_at_line(run)));
    if (whole_line.empty()) return;
    const std::string_view line = text_behind_keep_pair(whole_line);
    const TextLineEnd line_end = text_line_end(whole_line);
    std::string rtf;
    if (layout.empty_line && !run.state.at_paragraph_start) {
        rtf += paragraph_end(run);
        run.state.at_paragraph_start = true;
    }
    const bool paragraph_start = run.state.at_paragraph_start;

    // The opening words, where the line opens a paragraph.
    bool aligned = false;
    bool indented = false;
    if (paragraph_start) {
        const LineColumns columns = measure_columns_bytewise(line);
        bool block_layout = line_end.soft || columns.indent_col < columns.fill_col;
        if (layout.right_indent) rtf += "\\ri" + std::to_string(*layout.right_indent) + " ";
        // The page as First Word showed it: a hard line centred or flush
        // right only where it is so within its ruler, at its column otherwise.
        bool opened = false;
        if (layout.at_columns && !block_layout) {
            const int ruler_left = ruler_left_end(run.state);
            const int gap_before = columns.first_col - 1 - ruler_left;
            const int gap_after = run.state.ruler_width - columns.last_col;
            const bool behind_indent = columns.indent_col + 1 == columns.first_col;
            const bool right = behind_indent && gap_before > 0 && gap_after == 0;
            const bool centre =
                behind_indent && gap_before > 0 && !right && gap_before - gap_after <= 2 && gap_after - gap_before <= 2;
            if (right || centre) {
                if (centre && ruler_left > 0) rtf += "\\li" + twips_of_columns(run, ruler_left) + " ";
                rtf += right ? "\\qr " : "\\qc ";
                aligned = true;
                opened = true;
            } else {
                block_layout = columns.indent_col > 0 || layout.left_shift != 0;
            }
        }
        if (!opened) {
            if (block_layout) {
                const std::int32_t indent = twips_value(twips_of_columns(run, columns.indent_col)) - layout.left_shift;
                rtf += "\\li" +
                       (layout.left_shift == 0 ? twips_of_columns(run, columns.indent_col) : std::to_string(indent));
                rtf += " ";
                indented = true;
                // As First Word showed it, the soft spaces that open the line
                // are blanks of it: the line begins at its first text byte or
                // soft space.
                int first = columns.first_col;
                if (layout.at_columns) {
                    first = 0;
                    int column = 0;
                    for (std::size_t at = 0; at < line.size() && first == 0; ++at) {
                        const auto byte = static_cast<unsigned char>(line[at]);
                        if (byte == style_mark) {
                            ++at;
                        } else if (++column; byte >= 0x20 || byte == soft_space) {
                            first = column;
                        }
                    }
                }
                const int hang = first - 1 - columns.indent_col;
                if (hang < 0) rtf += "\\fi" + twips_of_columns(run, hang) + " ";
            } else if (layout.left_shift != 0) {
                rtf += "\\li" + std::to_string(-layout.left_shift) + " ";
            }
            if (!block_layout && !layout.at_columns && columns.indent_col + 1 == columns.first_col) {
                if (columns.indent_col > 0 && columns.last_col == run.state.ruler_width) {
                    rtf += "\\qr ";
                    aligned = true;
                } else if (columns.first_col + columns.last_col >= run.state.ruler_width) {
                    rtf += "\\qc ";
                    aligned = true;
                }
            }
            rtf += layout.alignment;
        }
    }

    // The text, one byte at a time; a hyphen or a kept break at the end is
    // written after it.
    const std::size_t end = line.size() - (line_end.hyphen || layout.soft_end_breaks ? 1 : 0);
    bool text_written = false;
    for (std::size_t at = 0; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(line[at]);
        switch (byte) {
            case style_mark:
                // A lone mark at the end has no style byte and writes nothing.
                if (at + 1 < end) apply_style_byte(run, rtf, static_cast<unsigned char>(line[++at]));
                break;
            case page_break:
                rtf += "\\page \r\n";
                break;
            case soft_space:
                rtf += ' ';
                text_written = true;
                break;
            case indent_fill:
                break;
            case tab_fill:
                if (paragraph_start && !aligned) {
                    if (text_written) {
                        rtf += "\\tab ";
                    } else if (!line_end.soft && !indented) {
                        rtf += "\\tab \r\n";
                    }
                }
                // The observer sees every byte before the tab fill written.
                write_text(run.rtf, rtf);
                rtf.clear();
                if (tell_tab_fill(run.observer, consumed_at_line(run), bytes_written(run.rtf)) == AtTabFill::look_now &&
                    run.observer.stop_requested()) {
                    stop_run_on_request(run);
                }
                break;
            default:
                rtf += rtf_text_of_byte(run.options.charset, byte);
                text_written = true;
                break;
        }
    }
    if (line_end.hyphen) rtf += "\\-";
    if (layout.soft_end_breaks) {
        if (layout.next_left_indent) {
            rtf += "\\par \r\n\\li" + std::to_string(*layout.next_left_indent) + " \\fi0 ";
        } else if (layout.break_ends_paragraph) {
            rtf += "\\par \r\n\\fi0 ";
        } else {
            rtf += "\\line ";
        }
    }
    if (line_end.leaves_paragraph_open && !layout.empty_line) {
        run.state.at_paragraph_start = false;
    } else {
        rtf += paragraph_end(run);
        run.state.at_paragraph_start = true;
    }
    write_text(run.rtf, rtf);
}

}  // namespace brasko
