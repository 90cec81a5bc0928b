#pragma once
// Converting one document: the entry a screen (or a library) calls. It opens
// the files, reads the document with the line ends it holds, writes the
// prologue and chooses how the lines go: by blocks on helper threads for a
// large document (convert/blocks/block_path), line by line otherwise
// (convert/line_loop).

#include <cstdint>
#include <string_view>

#include "convert/charset.h"
#include "convert/conversion_observer.h"
#include "convert/conversion_options.h"
#include "convert/conversion_run.h"
#include "convert/conversion_state.h"
#include "frame/document_reader.h"
#include "frame/file_replacement.h"
#include "frame/settings.h"

namespace brasko {

// The whole translation: prologue, every remaining line (by blocks on helper
// threads where that pays), the closing "}".
void translate_document(ConversionRun& run);

// The files of convert_file: how their names are taken, where the RTF goes.
struct ConversionFiles {
    std::string_view document;
    NameRule document_rule = NameRule::dos;
    // The RTF file; empty: the bytes go to `sink`, as they are written.
    std::string_view rtf;
    NameRule rtf_rule = NameRule::dos;
    WithoutOldFile without_old = WithoutOldFile::write_in_place;
    ByteSink sink = {};
    // When given, told once the conversion ends, however it ends: the
    // document bytes consumed and the RTF bytes written.
    std::int64_t* document_consumed = nullptr;
    std::int64_t* rtf_written = nullptr;
};

// Converts the document into the RTF file (or sink): opens both, sets the
// progress base, translates and closes, telling `observer` as it goes.
void convert_file(ConversionState& state, const Settings& settings, const ConversionFiles& files,
                  ConversionObserver& observer, const ConversionOptions& options);

// convert_file for a document already open for reading, nothing of it read
// yet (a run of many documents opens each once, to know it is there); closes it.
void convert_open_document(ConversionState& state, const Settings& settings, DocumentReader& document,
                           const ConversionFiles& files, ConversionObserver& observer,
                           const ConversionOptions& options);

// What the observer is told of a document whose lines end in LF alone.
inline constexpr std::string_view line_feed_warning = "lines end in LF alone, not in CR LF as First Word ends them";

// Has the document read with the line ends it holds (frame/line_ends),
// telling the observer when they are not First Word's.
void read_with_line_ends_held(DocumentReader& document, ConversionObserver& observer);

// The set a conversion writes the bytes 0x80-0xFF in: the one chosen, or for
// the automatic choice the one the named document's lines speak for (read
// once through, in constant memory).
Charset choose_charset(CharsetChoice choice, std::string_view document_name, NameRule rule = NameRule::dos);

// The same for a document open for reading at its start (with its line
// ends set), read through to where the choice is final; the caller
// repositions or opens it anew.
Charset choose_charset_reading(CharsetChoice choice, DocumentReader& document);

}  // namespace brasko
