#pragma once
// Shared help for the tests: scratch directories, bytes written with hex
// escapes, catching the program's way out, a scripted screen, running the binary.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"
#include "frame/document_reader.h"
#include "frame/program_exit.h"

namespace brasko::test {

// A fresh directory that is removed again; the test's working directory while it lives.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// "AB<0D><0A>" -> the bytes A, B, CR, LF. "<<" stands for a lone "<".
std::string unescape(std::string_view text);

// Bytes as text with hex escapes for everything outside 0x20..0x7E (and "<").
std::string escape(std::string_view bytes);

// A page-layout line and a first ruler of `columns` columns at pitch 10,
// each with CR LF: the head test documents open with.
std::string document_head_with_ruler(std::size_t columns);

// The standard head: the ruler of 18 columns, 20 wide with its brackets.
inline const std::string document_head = document_head_with_ruler(18);

// FNV-1a (64 bits) of a file's bytes, for "the file never changes".
std::uint64_t file_checksum(const std::filesystem::path& path);

// The exact bytes of the settings file with every value at its default.
std::string default_settings_file();

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Runs `body`, which must end the program; gives the ProgramExit it threw.
// Fails the test when the body returns normally.
ProgramExit expect_program_exit(const std::function<void()>& body);

// A screen model with scripted keys, installed as the console while it lives.
class TestScreen {
public:
    TestScreen();
    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;
    ScreenModel& model() { return model_; }
    ScriptedKeys& keys() { return keys_; }
    // Row text without trailing blanks.
    std::string row(int row) const;

private:
    ScreenModel model_;
    ScriptedKeys keys_;
    ConsolePort* previous_;
};

// Result of running the real program.
struct RunResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a command with /bin/sh as given (redirections included): its status and standard output.
RunResult run_shell(const std::string& command);

// Runs the built brasko in `directory` with the arguments and standard input given.
RunResult run_brasko(const std::filesystem::path& directory, const std::string& arguments, std::string_view input = "");

// A line (with no CR in it) as the in-place reader hands it out, with the
// bytes `behind` after its CR LF. `file` and `storage` hold it: the line is
// good while both live and the file is not read again.
PaddedLine padded_line(DocumentReader& file, std::string& storage, std::string_view line, char behind = '\0');

// A GEM bit image as large as a picture may be, 2048 x 2048 pixels of
// `planes` planes: of random bytes (its PNG as large as its pixels), or of
// plain runs; with zeros behind it up to `file_bytes`.
std::string largest_gem_image(std::uint16_t planes, bool random_bytes, std::size_t file_bytes = 0);

// The real documents beside the repository (../shared/realdocs); empty when
// they are not there, and a test that needs them then skips.
std::filesystem::path realdocs_dir();

// The source tree and the built program.
std::filesystem::path source_dir();
std::filesystem::path brasko_binary();

// The example documents shipped in examples/ (their .DOC files), sorted.
std::vector<std::filesystem::path> example_documents();

}  // namespace brasko::test
