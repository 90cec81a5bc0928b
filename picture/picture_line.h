#pragma once
// The format line that places a picture: 0x1F "8", nine digits, the file's name.

#include <optional>
#include <string_view>

namespace brasko {

// Where a picture line places its picture, and which file it shows.
struct PictureLine {
    int column = 0;              // from the first four digits; 0 is the left margin
    std::string_view file_name;  // as written after the digits' backslash; a view into the body
};

// Reads the body of a picture line, the bytes after 0x1F "8" without the
// line's end: nine digits, a backslash and a name of printable bytes (for
// example "001400001\SYSSOL.IMG"). None when the body is not one.
std::optional<PictureLine> parse_picture_line(std::string_view body);

}  // namespace brasko
