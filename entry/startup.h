#pragma once
// The program's entry: defaults, settings, title, command line, and one of
// the two jobs (convert a document, or the options screen).

#include <string>
#include <string_view>
#include <vector>

#include "console/conversion_screen.h"

namespace brasko {

inline constexpr std::string_view program_title = "BRASKO - First Word to Rich Text File Convertor";

// The document name: the command-line text without its surrounding blanks.
std::string document_name_from(std::string_view command_line);

// Runs the program once for the names and options of a command line that has
// options or several names; returns the exit status. Without names it shows
// the options screen; every way out closes the open files first.
int run_job(const std::vector<std::string>& names, const ConversionOptions& options);

// Runs the program once for the command-line text (as command_line_text gives
// it) and returns the exit status; every way out closes the open files first.
int run_program(std::string_view command_line);

}  // namespace brasko
