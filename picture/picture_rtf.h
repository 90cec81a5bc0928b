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

// The same group in pieces, for writing it out a piece at a time: its head
// up to the blank before the digits; the digits of a piece of the PNG that
// starts `offset` bytes into it (each line of 128 after a CR LF); then "}".
std::string picture_rtf_head(const GemImage& image);
void append_picture_hex(std::string& text, std::string_view png_piece, std::size_t offset);

// The bytes of the whole group, from its head's and the PNG's.
std::size_t picture_rtf_size(std::size_t head_bytes, std::size_t png_bytes);

}  // namespace brasko
