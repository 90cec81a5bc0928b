#pragma once
// Converting one document: the entry a screen (or a library) calls. It opens
// the files, reads the document with the line ends it holds, writes the
// prologue and chooses how the lines go: by blocks on helper threads for a
// large document (convert/blocks/block_path), line by line otherwise
// (convert/line_loop).

#include <string_view>

#include "convert/charset.h"
#include "convert/conversion_observer.h"
#include "convert/conversion_options.h"
#include "convert/conversion_run.h"
#include "convert/conversion_state.h"
#include "frame/settings.h"
#include "frame/text_file.h"

namespace brasko {

// The whole translation: prologue, every remaining line (by blocks on helper
// threads where that pays), the closing "}".
void translate_document(ConversionRun& run);

// Converts the named document into the named RTF file: opens both, sets the
// progress base, translates and closes, telling `observer` as it goes.
void convert_file(ConversionState& state, const Settings& settings, std::string_view input_name,
                  std::string_view output_name, ConversionObserver& observer, const ConversionOptions& options);

// convert_file for a document already open for reading, nothing of it read
// yet (a run of many documents opens each once, to know it is there); closes it.
void convert_open_document(ConversionState& state, const Settings& settings, TextFile& document,
                           std::string_view output_name, ConversionObserver& observer,
                           const ConversionOptions& options);

// What the observer is told of a document whose lines end in LF alone.
inline constexpr std::string_view line_feed_warning = "lines end in LF alone, not in CR LF as First Word ends them";

// Has the document read with the line ends it holds (frame/line_ends),
// telling the observer when they are not First Word's.
void read_with_line_ends_held(TextFile& document, ConversionObserver& observer);

// The set a conversion writes the bytes 0x80-0xFF in: the one chosen, or for
// the automatic choice the one the named document's lines speak for (read
// once through, in constant memory).
Charset choose_charset(CharsetChoice choice, std::string_view document_name);

// The same for a document open for reading at its start (with its line
// ends set), read through to where the choice is final; the caller
// repositions or opens it anew.
Charset choose_charset_reading(CharsetChoice choice, TextFile& document);

}  // namespace brasko
