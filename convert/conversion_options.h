#pragma once
// What the command line adds to a conversion beyond the settings file. The
// defaults give the conversion as it has always been, byte for byte.

#include "convert/charset.h"

namespace brasko {

struct ConversionOptions {
    // How the bytes 0x80-0xFF of text lines and running parts are written.
    Charset charset = Charset::raw;
};

}  // namespace brasko
