#include "convert/conversion.h"

#include <cstdint>
#include <string>

#include "convert/blocks/block_path.h"
#include "convert/line_loop.h"
#include "convert/prologue.h"
#include "frame/file_replacement.h"
#include "frame/threads/background_writer.h"

namespace brasko {

namespace {

// The RTF of a document this large is written by a thread of its own while
// the translation goes on; a smaller one's by the translation's thread.
constexpr std::int64_t large_document = 2 * 1024 * 1024;

}  // namespace

void translate_document(ConversionRun& run) {
    run.state.at_paragraph_start = true;
    write_prologue(run);
    // A large document is translated a block at a time by helper threads.
    if (!translate_lines_in_parallel(run)) translate_lines(run);
    // Closes the group that the prologue's first line opened.
    write_line(run.rtf, "}");
}

void read_with_line_ends_held(TextFile& document, ConversionObserver& observer) {
    const LineEnds ends = line_ends_held(document);
    read_lines_ending_in(document, ends);
    if (ends != first_word_line_ends) observer.warning(line_feed_warning);
}

Charset choose_charset_reading(CharsetChoice choice, TextFile& document) {
    CharsetEvidence evidence;
    if (choice == CharsetChoice::automatic) {
        std::string line_copy;
        while (!at_end(document) && !automatic_choice_is_final(evidence)) {
            note_line_bytes(evidence, read_line_in_place(document, line_copy).text());
            note_line_end(evidence);
        }
    }
    return charset_for(choice, evidence);
}

Charset choose_charset(CharsetChoice choice, std::string_view document_name) {
    if (choice != CharsetChoice::automatic) return charset_for(choice, {});
    TextFile document;
    open_for_reading(document, document_name);
    read_lines_ending_in(document, line_ends_held(document));
    const Charset charset = choose_charset_reading(choice, document);
    close_file(document);
    return charset;
}

void convert_file(ConversionState& state, const Settings& settings, std::string_view input_name,
                  std::string_view output_name, ConversionObserver& observer, const ConversionOptions& options) {
    TextFile document;
    open_for_reading(document, input_name);
    convert_open_document(state, settings, document, output_name, observer, options);
}

void convert_open_document(ConversionState& state, const Settings& settings, TextFile& document,
                           std::string_view output_name, ConversionObserver& observer,
                           const ConversionOptions& options) {
    if (options.standard_input_copy) show_as(document, "standard input");
    read_with_line_ends_held(document, observer);
    const std::int64_t length = file_length(document);
    state.progress_total = static_cast<float>(length / 128);
    const bool large = length >= large_document;
    if (options.output_file == "-") {
        // A pipe cannot be replaced whole: the bytes go as they are written.
        TextFile rtf;
        open_standard_output_for_writing(rtf);
        if (large) hand_full_chunks_to(rtf, make_background_chunk_writer);
        ConversionRun run{state, settings, document, rtf, observer, options};
        translate_document(run);
        close_file(rtf);
        close_file(document);
        return;
    }
    // An old RTF file stays as it was until the new one is complete.
    FileReplacement rtf;
    open_replacement(rtf, output_name, WithoutOldFile::write_in_place,
                     options.output_file ? NameRule::exact : NameRule::dos);
    if (large) hand_full_chunks_to(rtf.file, make_background_chunk_writer);
    ConversionRun run{state, settings, document, rtf.file, observer, options};
    translate_document(run);
    finish_replacement(rtf, false);
    close_file(document);
}

}  // namespace brasko
