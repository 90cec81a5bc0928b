#pragma once
// The command line in the style of today's tools (getopt_long): options
// before, between and after the names, long options by any unique prefix,
// "--" ends them, and with POSIXLY_CORRECT the first name does. Parsing
// only: nothing is opened or shown.

#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_options.h"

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
    std::string error;           // with refuse: one line naming the fault, without a line end
    ConversionOptions options;   // what the options ask, straight from the parse
    bool options_given = false;  // an option stood anywhere ("--" alone is none)
    // The document names as a run takes them: a to z upper-cased, blanks around
    // each dropped; arguments of blanks only name nothing and are left out.
    std::vector<std::string> names;
};

// The hint that follows every error line.
inline constexpr std::string_view command_line_hint = "Try 'brasko --help' for more information.";

// Parses the arguments after the program's name (argv[0] is not looked at),
// left to right: at the first fault, --help or --version the parse stops and
// the rest is not looked at. Not reentrant (getopt_long's state is global).
CommandLine parse_command_line(int argc, const char* const* argv);

// The name that stands for the document on standard input.
inline constexpr std::string_view standard_input_name = "-";

// An argument as a document name: a to z upper-cased, blanks around it
// dropped (the rule of today's command-line text); "" names nothing.
std::string name_as_taken(std::string_view argument);

// True when a name is "-", the document on standard input.
bool names_standard_input(const CommandLine& command_line);

// True when the program is to run as it always has, on one command-line text:
// no option and at most one name.
bool is_legacy_invocation(const CommandLine& command_line);

// The command-line text of a run as before: its one name, or "" without one;
// the name today's command-line text gives. The view lives as long as command_line.
std::string_view legacy_command_line_text(const CommandLine& command_line);

// The text for --help, lines of at most 79 columns, each ended by "\n".
std::string usage_text();

// The text for --version: the name and version, the copyright and the licence;
// each line ended by "\n".
std::string version_text();

}  // namespace brasko
