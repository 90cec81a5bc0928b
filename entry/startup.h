#pragma once
// The program's entry: defaults, settings, title, command line, and one of
// the two jobs (convert a document, or the options screen).

#include <string>
#include <string_view>

namespace brasko {

inline constexpr std::string_view program_title = "BRASKO - First Word to Rich Text File Convertor";

// The document name: the command-line text without its surrounding blanks.
std::string document_name_from(std::string_view command_line);

// The RTF file's name: the document name up to the first "." of its last
// component, then ".RTF"; a "." inside a directory name does not count.
std::string output_name_for(std::string_view document_name);

// Runs the program once for the command-line text (as command_line_text gives
// it) and returns the exit status; every way out closes the open files first.
int run_program(std::string_view command_line);

}  // namespace brasko
