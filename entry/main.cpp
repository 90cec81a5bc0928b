// brasko: converts First Word documents into RTF files, or, started without
// one, shows the options screen for the conversion defaults.

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_model.h"
#include "console/terminal.h"
#include "entry/command_line.h"
#include "entry/startup.h"
#include "frame/dos_names.h"
#include "frame/file_opening.h"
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

// The names of --files-from added to the command line's, one a line (CR LF
// or LF), each taken as a name on the command line is. A refusal's line, or "".
std::string take_names_from(brasko::CommandLine& command_line) {
    const std::string& source = *command_line.options.files_from;
    const bool from_standard_input = source == "-";
    if (from_standard_input && brasko::names_standard_input(command_line)) {
        return "brasko: standard input cannot hold both the names (--files-from=-) and a document ('-')";
    }
    std::FILE* list = from_standard_input ? stdin : std::fopen(source.c_str(), "rb");
    if (list == nullptr) return "brasko: " + source + ": " + std::strerror(errno);
    std::string line;
    for (int byte; (byte = std::getc(list)) != EOF;) {
        if (byte != '\n') {
            line += static_cast<char>(byte);
            continue;
        }
        if (line.ends_with('\r')) line.pop_back();
        if (std::string name = brasko::name_as_taken(line); !name.empty())
            command_line.names.push_back(std::move(name));
        line.clear();
    }
    if (std::string name = brasko::name_as_taken(line); !name.empty()) command_line.names.push_back(std::move(name));
    const bool failed = std::ferror(list) != 0;
    const int error = errno;
    if (!from_standard_input) std::fclose(list);
    if (failed) return "brasko: " + source + ": " + std::strerror(error);
    return {};
}

// A settings file named for a conversion must be there: a name spelt wrong
// would quietly give the defaults. (For the options screen it need not be:
// the screen starts from the defaults and saves it.)
std::string settings_file_problem(const brasko::CommandLine& command_line) {
    const std::optional<std::string>& file = command_line.options.settings_file;
    if (!file || command_line.names.empty() || brasko::file_exists(*file, brasko::NameRule::exact)) return {};
    struct stat status {};
    const std::string reason = stat(file->c_str(), &status) != 0 ? std::strerror(errno)
                               : S_ISDIR(status.st_mode)         ? std::strerror(EISDIR)
                                                                 : "Not a plain file";
    return "brasko: " + *file + ": " + reason + " (--settings), nothing converted";
}

bool is_existing_folder(const std::string& name) {
    struct stat status {};
    return stat(brasko::resolve_name(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes -o and "-" precise now that the names are known: -o names the RTF
// file only for one document and when it is no folder, and "-" sends the RTF
// to standard output unless -o names a file. A refusal's line, or "".
std::string settle_output(brasko::CommandLine& command_line) {
    brasko::ConversionOptions& options = command_line.options;
    const bool from_standard_input = brasko::names_standard_input(command_line);
    if (from_standard_input && command_line.names.size() > 1) {
        return "brasko: '-' (standard input) is converted alone, not among other names";
    }
    if (options.output_file && (command_line.names.size() != 1 || is_existing_folder(*options.output_file))) {
        if (*options.output_file == "-") return "brasko: '-o -' writes one document to standard output: name one";
        options.output_dir = std::move(*options.output_file);
        options.output_file.reset();
    }
    if (from_standard_input && !options.output_file) {
        if (options.output_dir) {
            return "brasko: standard input has no name to give its RTF file in '" + *options.output_dir +
                   "': name the file with -o FILE";
        }
        options.output_file = "-";
    }
    if (options.output_dir) {
        const std::string problem = output_dir_problem(*options.output_dir);
        if (!problem.empty()) return problem + ", nothing converted";
    }
    return {};
}

// The copy of standard input that stands for the document "-": made in the
// temporary folder, removed when it goes.
class StandardInputCopy {
public:
    StandardInputCopy() = default;
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;
    ~StandardInputCopy() {
        if (!path_.empty()) unlink(path_.c_str());
    }

    // Copies all of standard input; a refusal's line, or "". A signal noted
    // meanwhile ends the program through its way out, and the copy goes.
    std::string take() {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern =
            std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/brasko-stdin-XXXXXX";
        const int handle = mkstemp(pattern.data());
        if (handle < 0) return "brasko: " + pattern + ": " + std::strerror(errno);
        path_ = pattern;
        std::vector<char> buffer(64 * 1024);
        std::string problem;
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) {
                    brasko::check_for_signal();
                    continue;
                }
                problem = std::string("brasko: standard input: ") + std::strerror(errno);
                break;
            }
            if (!write_all(handle, buffer.data(), static_cast<std::size_t>(got))) {
                problem = "brasko: " + path_ + ": " + std::strerror(errno);
                break;
            }
        }
        if (close(handle) != 0 && problem.empty()) problem = "brasko: " + path_ + ": " + std::strerror(errno);
        return problem;
    }

    const std::string& path() const { return path_; }

private:
    static bool write_all(int handle, const char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t put = write(handle, bytes, count);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }

    std::string path_;
};

int run_with_terminal(brasko::CommandLine command_line, StandardInputCopy* standard_input) {
    brasko::ScreenModel screen;
    // The RTF going to standard output leaves standard error to the messages.
    brasko::start_terminal(screen, command_line.options.output_file == "-", command_line.options.quiet);
    int status = brasko::exit_error;
    try {
        if (standard_input != nullptr) {
            // Copied once the signals are caught: a Ctrl-C meanwhile still removes the copy.
            if (const std::string problem = standard_input->take(); !problem.empty()) {
                brasko::stop_terminal();
                put_text(stderr, problem + "\n");
                return brasko::exit_error;
            }
            command_line.options.standard_input_copy = standard_input->path();
        }
        if (brasko::is_legacy_invocation(command_line)) {
            status = brasko::run_program(brasko::legacy_command_line_text(command_line));
        } else {
            status = brasko::run_job(command_line.names, command_line.options);
        }
    } catch (const brasko::ProgramExit& exit) {
        brasko::stop_terminal();
        return exit.status;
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
    brasko::CommandLine command_line = brasko::parse_command_line(argc, argv);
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
    if (command_line.options.files_from) {
        if (const std::string problem = take_names_from(command_line); !problem.empty()) {
            put_text(stderr, problem + "\n");
            return brasko::exit_error;
        }
    }
    if (const std::string problem = settings_file_problem(command_line); !problem.empty()) {
        put_text(stderr, problem + "\n");
        return brasko::exit_error;
    }
    if (const std::string problem = settle_output(command_line); !problem.empty()) {
        put_text(stderr, problem + "\n");
        return brasko::exit_error;
    }
    StandardInputCopy standard_input;
    const bool from_standard_input = brasko::names_standard_input(command_line);
    // Nobody types a First Word document.
    if (from_standard_input && isatty(STDIN_FILENO) == 1) {
        put_text(stderr,
                 "brasko: standard input is a terminal: give the document's name, or send it through a "
                 "pipe or '<'\n");
        return brasko::exit_error;
    }
    return run_with_terminal(std::move(command_line), from_standard_input ? &standard_input : nullptr);
}
