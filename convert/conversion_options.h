#pragma once
// What the command line adds to a conversion beyond the settings file. The
// defaults give the conversion as it has always been, byte for byte.

#include <string>

#include "convert/charset.h"

namespace brasko {

struct ConversionOptions {
    // How the bytes 0x80-0xFF of text lines and running parts are written.
    Charset charset = Charset::raw;
    // Picture lines write their pictures (or a placeholder) instead of nothing.
    bool pictures = false;
    // The document's folder as a DOS name ("" or ending in a separator):
    // where the files its picture lines name are looked for.
    std::string document_folder = {};
    // Lines break where First Word broke them, and paragraphs wider than
    // their ruler keep their lines (convert/kept_layout).
    bool keep_layout = false;
};

}  // namespace brasko
