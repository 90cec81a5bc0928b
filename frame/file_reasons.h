#pragma once
// The system's own words for what went wrong with a file, as today's tools
// print them after the file's name ("brasko: A.DOC: No such file or directory").

#include <string>
#include <string_view>

namespace brasko {

// Why the name (a DOS name, found as the program finds it) opens no plain
// file for reading: "No such file or directory", "Is a directory",
// "Permission denied", "Not a plain file" and the like; "" when it opens.
std::string reason_no_file_opens(std::string_view name);

// The line for standard error: "brasko: NAME: REASON" ("brasko: NAME" without a reason).
std::string standard_error_line(std::string_view name, std::string_view reason);

}  // namespace brasko
