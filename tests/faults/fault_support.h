#pragma once
// Running the real program where things go wrong: a working directory that an
// unprivileged run can use, read-only and unreadable places made real also for
// root (CI runs as root, and permission bits do not stop root), a full disk,
// and the error report as the program writes it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

// BRASKO_UNDER_ASAN is 1 in a build with AddressSanitizer, whose own memory
// use makes address-space limits meaningless.
#if defined(__SANITIZE_ADDRESS__)
#define BRASKO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRASKO_UNDER_ASAN 1
#endif
#endif

namespace brasko::test {

// How this machine lets a place be made read-only for the program.
enum class Lock {
    permission_bits,    // we are not root: plain permission bits hold
    unprivileged_user,  // root: the program runs as "nobody", whom permission bits stop
    immutable_flag,     // root that cannot change user: chattr +i
    none,               // nothing works: read-only tests skip
};

// The method this machine allows, found once.
Lock lock_method();
std::string lock_method_name(Lock lock);

// What a run of the program gave.
struct ProgramRun {
    int status = -1;
    std::string output;   // standard output and standard error
    long max_rss_kb = 0;  // the run's peak resident memory
};

// A scratch directory with a working directory "work" inside it that the
// program (run as "nobody" when we are root) may write in; undoes every lock
// it made and removes everything when it goes.
class WorkPlace {
public:
    WorkPlace();
    ~WorkPlace();
    WorkPlace(const WorkPlace&) = delete;
    WorkPlace& operator=(const WorkPlace&) = delete;

    const std::filesystem::path& work() const { return work_; }
    // Writes a file (relative to work) that the program's user owns.
    void write(const std::filesystem::path& name, std::string_view bytes);
    // The bytes of a file relative to work ("" when missing).
    std::string read(const std::filesystem::path& name) const;
    // Hands a path to the program's user (after the test made it as root).
    void give(const std::filesystem::path& path);

    // Makes a file or directory read-only for the program; false when the machine allows no way.
    bool make_read_only(const std::filesystem::path& path);
    // Makes a file unreadable for the program; false when the machine allows no way.
    bool make_unreadable(const std::filesystem::path& path);

    // Runs the program in `directory` (default: work) with the arguments and
    // these bytes as standard input.
    ProgramRun run(const std::vector<std::string>& arguments, std::string_view input = "",
                   const std::filesystem::path& directory = {}) const;

    // Runs the program in work on a pseudo-terminal of 80x25 (TERM=xterm),
    // `keys` typed ahead, as a person at a keyboard would run it; an error or
    // stop report's "Hit any key" is answered. The output is what the
    // terminal was sent (its escape sequences, then the final rows as text).
    ProgramRun run_at_terminal(const std::vector<std::string>& arguments, std::string_view keys) const;

    // Starts the program without waiting (for the kill loop); standard output is dropped.
    pid_t start(const std::vector<std::string>& arguments, const std::filesystem::path& input_file) const;

private:
    ScratchDirectory scratch_;
    std::filesystem::path work_;
    std::vector<std::filesystem::path> immutable_;
};

// A small tmpfs mounted at `path` (root only); unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& path, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Fills the disk with a file until only about `bytes` are left.
    void leave_free(std::size_t bytes);

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

// True when the output holds the error report for `message`: the message,
// " in module BRASKO   at address " and an address of the form XXXX:XXXX.
bool has_error_report(std::string_view output, std::string_view message);

// A First Word document: page layout, a 65-column ruler, then the lines given (CR LF each).
std::string first_word_document(const std::vector<std::string>& text_lines);

// Converts the document in a directory of its own, as a reference, and gives the RTF.
std::string reference_rtf(const std::string& document_name, std::string_view document);

}  // namespace brasko::test
