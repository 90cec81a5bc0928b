// brasko: converts First Word documents into RTF files, or, started without
// one, shows the options screen for the conversion defaults.

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/screen_model.h"
#include "console/terminal.h"
#include "entry/command_line.h"
#include "entry/startup.h"
#include "frame/dos_names.h"
#include "frame/program_exit.h"
#include "frame/standard_streams.h"

namespace {

// Writes all of `text` to the stream; false when it could not.
bool put_text(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// The refusal of a command line: its line and the hint, on standard error.
int refuse(const std::string& error) {
    put_text(stderr, error + "\n" + std::string(brasko::command_line_hint) + "\n");
    return brasko::exit_error;
}

// The folder the RTF files go to must be there and take new files before
// anything is converted into it.
std::string output_dir_problem(const std::string& folder) {
    const std::string path = brasko::resolve_name(folder);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "brasko: output folder '" + folder + "' does not exist";
    if (!S_ISDIR(status.st_mode)) return "brasko: output folder '" + folder + "' is not a folder";
    if (access(path.c_str(), W_OK | X_OK) != 0) return "brasko: output folder '" + folder + "' cannot be written";
    return {};
}

int run_with_terminal(const brasko::CommandLine& command_line) {
    brasko::ScreenModel screen;
    brasko::start_terminal(screen);
    int status = brasko::exit_error;
    try {
        if (brasko::is_legacy_invocation(command_line)) {
            status = brasko::run_program(brasko::legacy_command_line_text(command_line));
        } else {
            status = brasko::run_job(command_line.names, command_line.options);
        }
    } catch (...) {
        // Whatever escapes, the user's terminal is given back as it was.
        brasko::stop_terminal();
        throw;
    }
    brasko::stop_terminal();
    // The last lines may go out only here: a signal met meanwhile (a reader gone)
    // ends the program as it would anywhere else.
    try {
        brasko::check_for_signal();
    } catch (const brasko::ProgramExit& exit) {
        return exit.status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    brasko::fill_closed_standard_streams();
    const brasko::CommandLine command_line = brasko::parse_command_line(argc, argv);
    switch (command_line.action) {
        case brasko::CommandAction::show_help:
            return put_text(stdout, brasko::usage_text()) ? brasko::exit_normal : brasko::exit_error;
        case brasko::CommandAction::show_version:
            return put_text(stdout, brasko::version_text()) ? brasko::exit_normal : brasko::exit_error;
        case brasko::CommandAction::refuse:
            return refuse(command_line.error);
        case brasko::CommandAction::run:
            break;
    }
    if (command_line.options.output_dir) {
        const std::string problem = output_dir_problem(*command_line.options.output_dir);
        if (!problem.empty()) {
            put_text(stderr, problem + ", nothing converted\n");
            return brasko::exit_error;
        }
    }
    return run_with_terminal(command_line);
}
