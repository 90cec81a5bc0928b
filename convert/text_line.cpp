#include "convert/text_line.h"

#include <array>
#include <cstdint>
#include <string>

#include "frame/console_port.h"
#include "frame/extended.h"
#include "frame/keys.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr unsigned char page_break = 0x0C;
constexpr unsigned char style_mark = 0x1B;
constexpr unsigned char indent_fill = 0x1C;
constexpr unsigned char tab_fill = 0x1D;
constexpr unsigned char soft_space = 0x1E;

// Bytes that are not passed through as they stand.
constexpr std::array<bool, 256> special_bytes = [] {
    std::array<bool, 256> table{};
    for (const unsigned char byte : {page_break, style_mark, indent_fill, tab_fill, soft_space,
                                     static_cast<unsigned char>('\\'), static_cast<unsigned char>('{'),
                                     static_cast<unsigned char>('}')}) {
        table[byte] = true;
    }
    return table;
}();

struct StyleWords {
    unsigned char bit;
    bool ConversionState::*flag;
    std::string_view on;
    std::string_view off;
};

// In this order: one style byte writes its words in a fixed sequence.
constexpr std::array<StyleWords, 6> style_words{{
    {0x01, &ConversionState::bold_on, "\\b ", "\\b0 "},
    {0x02, &ConversionState::strike_on, "\\strike ", "\\strike0 "},
    {0x04, &ConversionState::italic_on, "\\i ", "\\i0 "},
    {0x08, &ConversionState::underline_on, "\\ul ", "\\ul0 "},
    {0x10, &ConversionState::superscript_on, "\\up6 ", "\\up0 "},
    {0x20, &ConversionState::subscript_on, "\\dn6 ", "\\dn0 "},
}};

// Where the line's text and fill bytes stand; style pairs take no column.
struct LineColumns {
    int first_col = 0;
    int last_col = 0;
    int fill_col = -1;
    int indent_col = 0;
};

unsigned char byte_at(std::string_view line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

LineColumns measure_columns(std::string_view line) {
    LineColumns columns;
    int column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_at(line, i);
        if (byte == style_mark) {
            ++i;  // its style byte is not looked at
            continue;
        }
        ++column;
        if (byte >= 0x20) {
            if (columns.first_col == 0) columns.first_col = column;
            columns.last_col = column;
        } else if (byte == indent_fill || byte == tab_fill) {
            columns.fill_col = column;
            // A fill right behind a soft space, or at the line's start, is a
            // hanging position rather than an indent.
            if (i > 0 && byte_at(line, i - 1) != soft_space) columns.indent_col = column;
        }
    }
    return columns;
}

void show_progress(ConversionRun& run) {
    // A document under one block has no base to measure against: no figure.
    if (run.state.progress_total == 0) return;
    const std::int32_t hundredfold = read_position(run.document) * 100;
    const double quotient = extended_to_double(
        extended_divide(extended_from_integer(hundredfold), extended_from_double(run.state.progress_total)));
    std::string figure = number_field(quotient, 3);
    figure += "% Completed";
    if (figure == run.shown_progress) return;
    console().locate(5, 5);
    console().write(figure);
    console().new_line();
    run.shown_progress = std::move(figure);
}

// Each flag follows its bit; a word is written only where the style changes.
void apply_style_byte(ConversionRun& run, unsigned char style) {
    for (const StyleWords& words : style_words) {
        const bool set = (style & words.bit) != 0;
        bool& flag = run.state.*words.flag;
        if (set && !flag) write_text(run.rtf, words.on);
        if (!set && flag) write_text(run.rtf, words.off);
        flag = set;
    }
}

void stop_on_space_bar(ConversionRun& run) {
    if (poll_key() == " ") {
        close_file(run.document);
        close_file(run.rtf);
        stop_on_request();
    }
}

void write_twips_word(ConversionRun& run, std::string_view word, int columns) {
    write_text(run.rtf, word);
    write_text(run.rtf, columns_to_twips(static_cast<std::int16_t>(columns), run.state.pitch));
    write_text(run.rtf, " ");
}

struct OpeningWords {
    bool aligned = false;
    bool indented = false;
};

OpeningWords write_opening_words(ConversionRun& run, const LineColumns& columns, bool block_layout) {
    OpeningWords opening;
    if (block_layout) {
        write_twips_word(run, "\\li", columns.indent_col);
        opening.indented = true;
        // The first-line indent is never positive: text left of the indent hangs.
        const int hang = columns.first_col - 1 - columns.indent_col;
        if (hang < 0) write_twips_word(run, "\\fi", hang);
    } else if (columns.indent_col + 1 == columns.first_col) {
        if (columns.indent_col > 0 && columns.last_col == run.state.ruler_width) {
            write_text(run.rtf, "\\qr ");
            opening.aligned = true;
        } else if (columns.first_col + columns.last_col >= run.state.ruler_width) {
            // The gap in front is at least the gap behind, less one column.
            write_text(run.rtf, "\\qc ");
            opening.aligned = true;
        }
    }
    return opening;
}

void end_paragraph(ConversionRun& run) {
    write_line(run.rtf, "\\par ");
    run.state.at_paragraph_start = true;
    write_text(run.rtf, "\\li0 \\fi0 ");
    write_text(run.rtf, run.state.alignment);
    if (run.settings.force_plain == "YES") write_text(run.rtf, "\\plain ");
}

}  // namespace

void translate_text_line(ConversionRun& run, std::string_view line) {
    show_progress(run);
    if (line.empty()) return;

    const bool paragraph_start = run.state.at_paragraph_start;
    const bool ends_soft = byte_at(line, line.size() - 1) == soft_space;
    const LineColumns columns = measure_columns(line);
    const bool block_layout = (ends_soft && paragraph_start) || columns.indent_col < columns.fill_col;
    const OpeningWords opening = paragraph_start ? write_opening_words(run, columns, block_layout) : OpeningWords{};

    int text_written = 0;
    unsigned char last_single_byte = 0;  // the last byte not consumed as a style byte
    std::size_t plain_start = 0;         // start of the run of bytes passed through
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_at(line, i);
        last_single_byte = byte;
        if (!special_bytes[byte]) {
            ++text_written;
            continue;
        }
        if (i > plain_start) write_text(run.rtf, line.substr(plain_start, i - plain_start));
        switch (byte) {
            case '\\':
                write_text(run.rtf, "\\\\");
                ++text_written;
                break;
            case '{':
                write_text(run.rtf, "\\{");
                ++text_written;
                break;
            case '}':
                write_text(run.rtf, "\\}");
                ++text_written;
                break;
            case page_break:
                write_line(run.rtf, "\\page ");
                break;
            case soft_space:
                write_text(run.rtf, " ");
                ++text_written;
                break;
            case style_mark:
                // A lone 0x1B at the line's end has no style byte and writes nothing.
                if (i + 1 < line.size()) apply_style_byte(run, byte_at(line, ++i));
                break;
            case tab_fill:
                if (paragraph_start && !opening.aligned) {
                    if (text_written > 0) {
                        write_text(run.rtf, "\\tab ");
                    } else if (!ends_soft && !opening.indented) {
                        write_line(run.rtf, "\\tab ");
                    }
                }
                stop_on_space_bar(run);
                break;
            default:  // indent_fill: a column, no text
                break;
        }
        plain_start = i + 1;
    }
    if (line.size() > plain_start) write_text(run.rtf, line.substr(plain_start));

    if (last_single_byte == soft_space) {
        run.state.at_paragraph_start = false;
    } else {
        end_paragraph(run);
    }
}

}  // namespace brasko
