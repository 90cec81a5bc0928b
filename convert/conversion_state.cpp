#include "convert/conversion_state.h"

#include <string>

#include "console/screen.h"
#include "convert/parallel_lines.h"
#include "convert/prologue.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/console_port.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr char format_mark = '\x1F';
constexpr char ruler_kind = '9';
constexpr char page_break = '\x0C';

}  // namespace

void translate_line(ConversionRun& run, std::string_view line) {
    const LineKind kind = line_kind(line);
    switch (kind.kind) {
        case LineKind::paragraph_end:
            // An empty or one-byte line is a paragraph end of its own; the byte is not text.
            write_line(run.rtf, "\\par ");
            break;
        case LineKind::ruler:
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            translate_ruler(run, kind.format_line);
            break;
        case LineKind::other_format:
            // Footnote settings, pictures and the like mean nothing to RTF, and
            // their bytes must never reach the text.
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            break;
        case LineKind::text:
            translate_text_line(run, line);
            break;
    }
}

LineKind line_kind(std::string_view line) {
    if (line.size() < 2) return {LineKind::paragraph_end};
    if (is_ruler_line(line)) return {LineKind::ruler, 0, line};
    if (is_other_format_line(line)) return {LineKind::other_format, 0, line};
    // First Word may put hard page breaks in front of a format line on the
    // same line (seen before rulers). The breaks still count; the format line
    // keeps its meaning instead of being written out as text.
    if (line[0] == page_break) {
        const std::size_t breaks = line.find_first_not_of(page_break);
        if (breaks != std::string_view::npos) {
            const std::string_view format_line = line.substr(breaks);
            if (is_ruler_line(format_line)) return {LineKind::ruler, breaks, format_line};
            if (is_other_format_line(format_line)) return {LineKind::other_format, breaks, format_line};
        }
    }
    return {LineKind::text};
}

void translate_lines(ConversionRun& run) {
    std::string spill;  // for the few lines that cannot be read in place
    while (!at_end(run.document)) {
        translate_line(run, read_line_in_place(run.document, spill));
        check_for_signal();
    }
}

bool is_ruler_line(std::string_view line) {
    return line.size() >= 2 && line[0] == format_mark && line[1] == ruler_kind;
}

bool is_other_format_line(std::string_view line) {
    return line.size() >= 2 && line[0] == format_mark && line[1] != ruler_kind;
}

void convert_document(ConversionState& state, const Settings& settings,
                      std::string_view input_name, std::string_view output_name) {
    if (!file_exists(input_name)) {
        return;
    }
    print_at(5, 4, std::string("Processing ").append(input_name));
    if (file_exists(output_name) && !ask_yes_no(std::string("OK to overwrite ").append(output_name))) {
        return;
    }
    TextFile document;
    open_for_reading(document, input_name);
    state.progress_total = static_cast<float>(file_length(document) / 128);
    TextFile rtf;
    open_for_writing(rtf, output_name);
    ConversionRun run{state, settings, document, rtf};
    translate_document(run);
    close_file(rtf);
    close_file(document);
    // Row 5 column 5 is where the progress figure stood; the message replaces it.
    console().locate(5, 5);
    console().write(std::string("Successfully created new file : ").append(output_name));
    console().new_line();
}

void translate_document(ConversionRun& run) {
    run.state.at_paragraph_start = true;
    write_prologue(run);
    // A large document is translated a block at a time by helper threads.
    if (!translate_lines_in_parallel(run)) translate_lines(run);
    // Closes the group that the prologue's first line opened.
    write_line(run.rtf, "}");
}

}  // namespace brasko
