#pragma once
// The command line in the style of today's tools: options first, "--" ends
// them, then the document names. Parsing only: nothing is opened or shown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/conversion_screen.h"
#include "convert/charset.h"

namespace brasko {

// What the command line asks the program to do.
enum class CommandAction {
    run,           // convert the names (or, without any, the options screen)
    show_help,     // --help: the usage text, status 0
    show_version,  // --version: the version text, status 0
    refuse,        // a bad command line: the error, then the hint, status 1
};

struct CommandLine {
    CommandAction action = CommandAction::run;
    std::string error;  // with refuse: one line naming the fault, without a line end
    OverwriteRule overwrite = OverwriteRule::ask;
    std::optional<std::string> output_dir;  // as typed; nothing: beside each document
    CharsetChoice charset = CharsetChoice::raw;
    bool pictures = false;
    bool keep_layout = false;
    bool options_given = false;  // an option stood before the names ("--" alone is none)
    // The document names as a run takes them: a to z upper-cased, blanks around
    // each dropped; arguments of blanks only name nothing and are left out.
    std::vector<std::string> names;
};

// The hint that follows every error line.
inline constexpr std::string_view command_line_hint = "Try 'brasko --help' for more information.";

// Parses the arguments after the program's name (argv[0] is not looked at).
// At --help or --version the parse stops and the rest is not looked at.
CommandLine parse_command_line(int argc, const char* const* argv);

// True when the program is to run as it always has, on one command-line text:
// no option and at most one name.
bool runs_as_before(const CommandLine& command_line);

// The command-line text of a run as before: its one name, or "" without one;
// the name today's command-line text gives. The view lives as long as command_line.
std::string_view text_of_run_as_before(const CommandLine& command_line);

// The text for --help, lines of at most 79 columns, each ended by "\n".
std::string usage_text();

// The text for --version: the name and version, the copyright and the licence;
// each line ended by "\n".
std::string version_text();

}  // namespace brasko
