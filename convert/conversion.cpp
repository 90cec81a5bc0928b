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

void read_with_line_ends_held(DocumentReader& document, ConversionObserver& observer) {
    const LineEnds ends = line_ends_held(document);
    read_lines_ending_in(document, ends);
    if (ends != first_word_line_ends) observer.warning(line_feed_warning);
}

Charset choose_charset_reading(CharsetChoice choice, DocumentReader& document) {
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

Charset choose_charset(CharsetChoice choice, std::string_view document_name, NameRule rule) {
    if (choice != CharsetChoice::automatic) return charset_for(choice, {});
    DocumentReader document;
    open_for_reading(document, document_name, rule);
    read_lines_ending_in(document, line_ends_held(document));
    const Charset charset = choose_charset_reading(choice, document);
    close_file(document);
    return charset;
}

namespace {

// Tells the counts of the files once the conversion ends, however it ends.
struct CountsTold {
    const ConversionFiles& files;
    const DocumentReader& document;
    const OutputFile& rtf;
    CountsTold(const ConversionFiles& told, const DocumentReader& read, const OutputFile& written)
            : files(told), document(read), rtf(written) {}
    CountsTold(const CountsTold&) = delete;
    CountsTold& operator=(const CountsTold&) = delete;
    ~CountsTold() {
        if (files.document_consumed != nullptr) *files.document_consumed = bytes_consumed(document);
        if (files.rtf_written != nullptr) *files.rtf_written = bytes_written(rtf);
    }
};

}  // namespace

void convert_file(ConversionState& state, const Settings& settings, const ConversionFiles& files,
                  ConversionObserver& observer, const ConversionOptions& options) {
    DocumentReader document;
    open_for_reading(document, files.document, files.document_rule);
    convert_open_document(state, settings, document, files, observer, options);
}

void convert_open_document(ConversionState& state, const Settings& settings, DocumentReader& document,
                           const ConversionFiles& files, ConversionObserver& observer,
                           const ConversionOptions& options) {
    if (options.standard_input_copy) show_as(document, "standard input");
    read_with_line_ends_held(document, observer);
    const std::int64_t length = file_length(document);
    state.progress_total = static_cast<float>(length / 128);
    if (files.rtf.empty()) {
        // A pipe cannot be replaced whole: the bytes go as they are written.
        OutputFile rtf;
        const CountsTold counts{files, document, rtf};
        open_sink_for_writing(rtf, files.sink, "standard output");
        ConversionRun run{state, settings, document, rtf, observer, options};
        translate_document(run);
        close_file(rtf);
        close_file(document);
        return;
    }
    // An old RTF file stays as it was until the new one is complete.
    FileReplacement rtf;
    const CountsTold counts{files, document, rtf.file};
    open_replacement(rtf, files.rtf, files.without_old, files.rtf_rule);
    if (length >= large_document) hand_full_chunks_to(rtf.file, make_background_chunk_writer);
    ConversionRun run{state, settings, document, rtf.file, observer, options};
    translate_document(run);
    finish_replacement(rtf, false);
    close_file(document);
}

}  // namespace brasko
