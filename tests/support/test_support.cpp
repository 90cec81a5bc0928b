/*
 * Gives tests their surroundings and their bytes. The scratch directory and the screen change
 * state the whole process shares, the working directory and the installed console, and their
 * destructors put back what the constructors saved, so overlapping lifetimes must end in reverse
 * order. A program run goes from an input file through a shell line to a pipe, and comes back as a
 * status and text. The remaining helpers build or read exact bytes, so files are opened in binary
 * mode.
 */
#include "support/test_support.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace brasko::test {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
    previous_ = fs::current_path();
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string; afterwards it
    // holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "brasko-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    path_ = pattern;
    fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overloads keep file system errors from throwing out of the destructor. The
    // working directory is restored first, so the process is not left inside a removed directory.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    // Read-only pieces that a test made must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // The walk enters a directory only on the next increment, so the rights added here already
        // count when it is opened.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The walk does not yield path_ itself, and removing entries needs write permission on the
    // directory that holds them.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "<<" is tested first, so "<<0D>" gives the four characters "<0D>". For "<0D>" the value is 0 *
// 16 + 13 = 13, and i moves past all four characters. A "<" that starts neither form is copied as
// it stands.
std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            bytes += '<';
            ++i;
        } else if (text[i] == '<' && i + 3 < text.size() && text[i + 3] == '>' && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

std::string escape(std::string_view bytes) {
    std::string text;
    char buffer[8];
    // As unsigned char, a byte such as 0xE9 prints as "<E9>" without sign extension. unescape
    // turns the result back into the same bytes.
    for (unsigned char c : bytes) {
        if (c == '<') {
            text += "<<";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            std::snprintf(buffer, sizeof buffer, "<%02X>", c);
            text += buffer;
        }
    }
    return text;
}

std::string default_settings_file() {
    return unescape(
        "\"BRASKO - Status File\"<0D><0A>"
        "\"{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}\"<0D><0A>"
        "\"\\f0 \\fs24 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"<0D><0A>"
        "\"0.8\"<0D><0A>"
        "\"-1\",\"-1\",\"-1\",\"-1\"<0D><0A>"
        "\"NO\"<0D><0A>");
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps, because a failed open leaves the stream in a failed state
    // through the write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Exceptions other than ProgramExit pass through to the caller.
ProgramExit expect_program_exit(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramExit& exit) {
        return exit;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value must still be
    // returned.
    ADD_FAILURE() << "the program was expected to end, but the call returned";
    return ProgramExit{-1, ""};
}

// install_console runs in the initializer list, so model_ must stay declared before previous_.
TestScreen::TestScreen() : previous_(&install_console(model_)) {
    keys_.set_redirected(true);
    model_.set_keys(&keys_);
}

TestScreen::~TestScreen() { install_console(*previous_); }

std::string TestScreen::row(int row) const {
    std::string text = model_.row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

fs::path source_dir() { return BRASKO_SOURCE_DIR; }
fs::path brasko_binary() { return BRASKO_BINARY; }

std::vector<fs::path> example_documents() {
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(source_dir() / "examples")) {
        if (entry.path().extension() == ".DOC") documents.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes it repeatable.
    std::sort(documents.begin(), documents.end());
    return documents;
}

RunResult run_shell(const std::string& command) {
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A signal death becomes 128 plus its number, for example 139 for signal 11, as common shells
    // report it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_brasko(const fs::path& directory, const std::string& arguments, std::string_view input) {
    const fs::path input_file = fs::temp_directory_path() / ("brasko-input-" + std::to_string(getpid()) + "-" +
                                                             std::to_string(std::random_device{}()));
    write_file(input_file, input);
    // The paths are quoted but the arguments are not, so the shell splits and expands them. If cd
    // fails, the program does not run and the status is that of cd.
    const std::string command = "cd '" + directory.string() + "' && '" + brasko_binary().string() + "' " + arguments +
                                " <'" + input_file.string() + "' 2>&1";
    RunResult result = run_shell(command);
    std::error_code ignored;
    fs::remove(input_file, ignored);
    return result;
}

PaddedLine padded_line(DocumentReader& file, std::string& storage, std::string_view line, char behind) {
    storage.assign(line);
    storage += "\r\n";
    // storage is complete before it is opened, since a later append could move its bytes.
    storage.append(line_padding, behind);
    open_memory_for_reading(file, storage);
    at_end(file);  // fills the buffer, where the line is then read in place
    std::string line_copy;
    const PaddedLine padded = read_line_in_place(file, line_copy);
    // A line read in place stays in the file's buffer; one that needed the
    // general rules would be in `line_copy`, gone when it goes.
    if (padded.text().data() == line_copy.data()) throw std::logic_error("padded_line: the line was not read in place");
    return padded;
}

std::string document_head_with_ruler(std::size_t columns) {
    // The literals are split because a hex escape takes in every hex digit that follows; "\x1F"
    // joined to "0" or "9" would be read as one longer escape.
    return "\x1F"
           "06603050503\r\n\x1F"
           "9[" +
           std::string(columns, '.') + "]\r\n";
}

std::uint64_t file_checksum(const std::filesystem::path& path) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const char byte : read_file(path)) {
        // The cast keeps bytes from 0x80 up from sign-extending into the upper bits of the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::filesystem::path realdocs_dir() {
    const std::filesystem::path folder = source_dir() / ".." / "shared" / "realdocs";
    return std::filesystem::is_directory(folder) ? folder : std::filesystem::path{};
}

std::string largest_gem_image(std::uint16_t planes, bool random_bytes, std::size_t file_bytes) {
    constexpr std::uint16_t side = 2048;
    std::string bytes;
    for (const std::uint16_t word : {std::uint16_t{1}, std::uint16_t{8}, planes, std::uint16_t{2}, std::uint16_t{85},
                                     std::uint16_t{85}, side, side}) {
        // Words are stored high byte first: 2048 becomes 08 00.
        bytes += static_cast<char>(word >> 8);
        bytes += static_cast<char>(word & 0xFF);
    }
    // The fixed seed gives the same image on every run.
    std::mt19937 random(2048);
    for (std::size_t line = 0; line < side; ++line) {
        for (std::size_t plane = 0; plane < planes; ++plane) {
            if (random_bytes) {
                // A plane line's 256 bytes as bit strings of 255 and 1.
                for (const int count : {255, 1}) {
                    // The count is one byte, at most 255, so 256 bytes need two strings. With
                    // their two-byte prefixes a plane line takes 260 bytes.
                    bytes += '\x80';
                    bytes += static_cast<char>(count);
                    for (int i = 0; i < count; ++i) bytes += static_cast<char>(random() & 0xFF);
                }
            } else {
                // Solid runs of 127, 127 and 2 bytes, in bands.
                const char solid = ((line / 64 + plane) % 2 == 0) ? '\x00' : '\x80';
                // The top bit holds the colour and the low seven bits the length, at most 127, so
                // a plane line takes three bytes. The colour flips every 64 lines and between
                // neighbouring planes.
                for (const int count : {127, 127, 2}) bytes += static_cast<char>(solid | count);
            }
        }
    }
    // Only pads: an image already longer than file_bytes is left whole.
    if (bytes.size() < file_bytes) bytes.append(file_bytes - bytes.size(), '\0');
    return bytes;
}

}  // namespace brasko::test
