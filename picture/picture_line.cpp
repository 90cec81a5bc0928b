/*
 * Checks the body of a picture line strictly from front to back and takes the column and file name
 * from it, giving nothing at the first mismatch.
 */
#include "picture/picture_line.h"

#include <algorithm>

namespace brasko {

namespace {

constexpr std::size_t digit_count = 9;
constexpr std::size_t column_digits = 4;

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

bool is_printable(char byte) {
    // Bytes from 0x80 up count as printable; as a signed char they would compare below 0x20.
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value != 0x7F;
}

}  // namespace

std::optional<PictureLine> parse_picture_line(std::string_view body) {
    // The 2 are the backslash and at least one byte of name.
    if (body.size() < digit_count + 2) return std::nullopt;
    const std::string_view digits = body.substr(0, digit_count);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    if (body[digit_count] != '\\') return std::nullopt;
    const std::string_view name = body.substr(digit_count + 1);
    if (!std::all_of(name.begin(), name.end(), is_printable)) return std::nullopt;
    int column = 0;
    for (const char digit : digits.substr(0, column_digits)) column = column * 10 + (digit - '0');
    return PictureLine{column, name};
}

}  // namespace brasko
