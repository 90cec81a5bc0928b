// encode_png for a build without libpng (BRASKO_PNG=OFF): no picture can be
// made, so every picture line writes its placeholder.

#include "picture/png_encoder.h"

namespace brasko {

std::string encode_png(const GemImage&, const GiveUp&) { return {}; }

}  // namespace brasko
