#pragma once
// What the command line asks, in one struct: the parser fills it, the job
// carries it, and each document's conversion gets a copy with that
// document's own part filled in. The defaults give the program as it has
// always been, byte for byte.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "convert/charset.h"

namespace brasko {

// What is done when the RTF file exists already.
enum class OverwriteRule {
    ask,     // the question on row 1
    always,  // overwritten without a question
    never,   // left alone: the document is skipped
};

// How light text (the style bit 0x02) is written.
enum class LightText {
    strike,  // struck through (\strike), as it always was
    grey,    // in grey (\cf1, the colour table's one entry)
};

struct ConversionOptions {
    // This document's set for the bytes 0x80-0xFF of text lines and running
    // parts: charset_choice decided for it (see conversion_options_for).
    Charset charset = Charset::raw;
    // Picture lines write their pictures (or a placeholder) instead of nothing.
    bool pictures = false;
    // This document's folder as a DOS name ("" or ending in a separator):
    // where the files its picture lines name are looked for.
    std::string document_folder = {};
    // Lines break where First Word broke them, and paragraphs wider than
    // their ruler keep their lines (convert/kept_layout).
    bool keep_layout = false;
    LightText light = LightText::strike;
    // The page as First Word showed it, on top of keep_layout (which it goes
    // with): justified where First Word justified, lines at their columns,
    // pages of First Word's lines, pictures in the room kept for them.
    bool as_shown = false;

    // The rest concerns the job, not the translation of a line.
    // The set asked for; automatic is decided document by document.
    CharsetChoice charset_choice = CharsetChoice::raw;
    OverwriteRule overwrite = OverwriteRule::ask;
    // The RTF files' folder, as typed; nothing: beside each document.
    std::optional<std::string> output_dir = std::nullopt;
    // When set, what supplies the picture lines' files instead of the
    // folder: the bytes of the file a line names (its name as the line gives
    // it), or nothing.
    std::function<std::optional<std::string>(std::string_view name)> picture_file = {};
    // With one document, its RTF file: a path of this system spelt as given
    // (no DOS name rule), "-" for standard output.
    std::optional<std::string> output_file = std::nullopt;
    // The document named "-" is standard input, copied here first (the
    // progress figure needs its length, the automatic character set two reads).
    std::optional<std::string> standard_input_copy = std::nullopt;
    // Nothing is shown but the errors and warnings, on standard error; no
    // question is asked (an existing RTF file is left, as with never).
    bool quiet = false;
    // The settings file to read, and the options screen to save to, a path
    // spelt as given; nothing: BRASKO.inf here, else the user's own.
    std::optional<std::string> settings_file = std::nullopt;
    // Further names to convert, one a line, from this file ("-": standard input).
    std::optional<std::string> files_from = std::nullopt;
};

}  // namespace brasko
