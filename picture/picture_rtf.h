#pragma once
// A decoded picture and its PNG bytes as an RTF picture group.

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/gem_image.h"

namespace brasko {

// Twips on paper of `pixels` pixels of `microns` each, rounded to the nearest.
std::uint64_t pixels_to_twips(std::uint32_t pixels, std::uint16_t microns);

// The picture group "{\pict\pngblip\picwW\pichH\picwgoalX\pichgoalY " (W x H
// the image's pixels, X and Y its size on paper in twips from its pixels'
// microns), then the PNG bytes in lower-case hex, 128 digits a line, each
// line after a CR LF, and "}" right after the last digit (no line end). The
// paragraph around it (\pard, \li, \par) is the caller's.
std::string picture_rtf(const GemImage& image, std::string_view png);

}  // namespace brasko
