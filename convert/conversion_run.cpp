#include "convert/conversion_run.h"

#include "convert/blocks/block_path.h"
#include "convert/kept_layout.h"
#include "convert/line_rules.h"
#include "convert/picture_paragraph.h"
#include "convert/prologue.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/file_replacement.h"
#include "frame/program_exit.h"

namespace brasko {

void translate_line(ConversionRun& run, PaddedLine line) {
    if (plainly_text(line.text())) {
        translate_text_line(run, line);
        return;
    }
    const LineKind kind = line_kind(line.text());
    switch (kind.kind) {
        case LineKind::paragraph_end:
            // An empty line, or one of a single control byte, is a paragraph end of its own.
            write_line(run.rtf, "\\par ");
            break;
        case LineKind::ruler:
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            translate_ruler(run, kind.format_line);
            break;
        case LineKind::other_format:
            // Footnote settings, pictures and the like mean nothing to RTF, and
            // their bytes must never reach the text; a picture is written
            // only when pictures are asked for.
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            if (run.options.pictures && kind.format_line[1] == picture_kind) {
                translate_picture_line(run, kind.format_line);
            }
            break;
        case LineKind::text:
            translate_text_line(run, line);
            break;
    }
}

void translate_lines(ConversionRun& run) {
    if (run.options.keep_layout) {
        translate_lines_keeping_layout(run);
        return;
    }
    std::string spill;  // for the few lines that cannot be read in place
    while (!at_end(run.document)) {
        const PaddedLine line = read_line_in_place(run.document, spill);
        // Most lines are text: straight there, without asking their kind.
        if (plainly_text(line.text())) {
            translate_text_line(run, line);
            // The lines after it are mostly more of the same paragraph.
            if (!run.state.at_paragraph_start && !run.each_line_alone && !run.text_lines_bytewise) {
                translate_open_paragraph(run);
            }
        } else {
            translate_line(run, line);
        }
        check_for_signal();
    }
}

void translate_document(ConversionRun& run) {
    run.state.at_paragraph_start = true;
    write_prologue(run);
    // A large document is translated a block at a time by helper threads.
    if (!translate_lines_in_parallel(run)) translate_lines(run);
    // Closes the group that the prologue's first line opened.
    write_line(run.rtf, "}");
}

void note_progress_change(ConversionRun& run, std::int64_t position) {
    if (progress_figure_changes(run.progress, run.state.progress_total, position)) {
        run.observer.progress_changed(position, bytes_written(run.rtf), consumed_at_line(run), run.progress.shown);
    }
}

void stop_run_on_request(ConversionRun& run) {
    close_file(run.document);
    close_file(run.rtf);
    stop_on_request();
}

void read_with_line_ends_held(TextFile& document, ConversionObserver& observer) {
    const LineEnds ends = line_ends_held(document);
    read_lines_ending_in(document, ends);
    if (ends != first_word_line_ends) observer.warning(line_feed_warning);
}

Charset choose_charset(CharsetChoice choice, std::string_view document_name) {
    CharsetEvidence evidence;
    if (choice == CharsetChoice::automatic) {
        TextFile document;
        open_for_reading(document, document_name);
        read_lines_ending_in(document, line_ends_held(document));
        std::string spill;
        while (!at_end(document) && !automatic_choice_is_final(evidence)) {
            note_line_bytes(evidence, read_line_in_place(document, spill).text());
            note_line_end(evidence);
        }
        close_file(document);
    }
    return charset_for(choice, evidence);
}

void convert_file(ConversionState& state, const Settings& settings, std::string_view input_name,
                  std::string_view output_name, ConversionObserver& observer, const ConversionOptions& options) {
    TextFile document;
    open_for_reading(document, input_name);
    read_with_line_ends_held(document, observer);
    state.progress_total = static_cast<float>(file_length(document) / 128);
    // An old RTF file stays as it was until the new one is complete.
    FileReplacement rtf;
    open_replacement(rtf, output_name, WithoutOldFile::write_in_place);
    ConversionRun run{state, settings, document, rtf.file, observer, options};
    translate_document(run);
    finish_replacement(rtf, false);
    close_file(document);
}

}  // namespace brasko
