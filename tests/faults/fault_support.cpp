/*
 * Runs the built program as a child process, also under conditions that can make it fail, and
 * hands back its exit status and output. lock_method decides once per process how a write can be
 * refused; handing over files, locking them and changing the child's user all follow that one
 * choice and must agree. Output is collected through a file or a pseudo-terminal. Other helpers
 * supply a disk of limited size, test documents and a reference conversion to compare with.
 */
#include "faults/fault_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

#include "support/rtf_check.h"

namespace brasko::test {

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

int shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Becomes "nobody" in a child process; true when that worked.
bool drop_privileges() { return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0; }

// Tried in a child, because a process that has given up root cannot take it back. drop_privileges
// changes the groups before the user, since without root the groups could no longer be changed.
// _exit leaves out the exit handlers and buffered output copied from the parent.
bool can_drop_privileges() {
    const pid_t child = fork();
    if (child == 0) _exit(drop_privileges() && getuid() == nobody ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool can_set_immutable() {
    char pattern[] = "/tmp/brasko-chattr-XXXXXX";
    const int handle = mkstemp(pattern);
    if (handle < 0) return false;
    close(handle);
    const bool works = shell(std::string("chattr +i ") + pattern) == 0;
    shell(std::string("chattr -i ") + pattern);
    std::remove(pattern);
    return works;
}

// The pointers lead into program and arguments, so the caller keeps both alive until execv.
// program is filled here for that reason, and the closing null pointer is how execv finds the end.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments, std::string& program) {
    program = brasko_binary().string();
    std::vector<char*> argv{program.data()};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The child's side of a run: its directory, streams and user, then the program.
[[noreturn]] void become_program(const fs::path& directory, const fs::path& input, const fs::path& output,
                                 const std::vector<std::string>& arguments) {
    std::string program;
    std::vector<char*> argv = argument_vector(arguments, program);
    // Opened before the change of user and directory: "nobody" then needs no rights to these
    // files, and relative paths still start from the parent's directory.
    const int in = open(input.c_str(), O_RDONLY);
    const int out =
        output.empty() ? open("/dev/null", O_WRONLY) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard output and error share one open file, so their texts land in it in the order
    // written. Status 125 stands for a failed set-up, 127 for a failed execv.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(125);
    if (lock_method() == Lock::unprivileged_user && !drop_privileges()) _exit(125);
    if (chdir(directory.c_str()) != 0) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

// Without root, permission bits are enough. Root passes over them, so the program is run as
// another user or, failing that, files get the immutable flag. The trials run on the first call
// alone; the WorkPlace constructor makes that call through give, before a child is forked from it.
Lock lock_method() {
    static const Lock method = [] {
        if (geteuid() != 0) return Lock::permission_bits;
        if (can_drop_privileges()) return Lock::unprivileged_user;
        if (can_set_immutable()) return Lock::immutable_flag;
        return Lock::none;
    }();
    return method;
}

std::string lock_method_name(Lock lock) {
    switch (lock) {
        case Lock::permission_bits:
            return "permission bits";
        case Lock::unprivileged_user:
            return "the program run as nobody";
        case Lock::immutable_flag:
            return "chattr +i";
        case Lock::none:
            return "none";
    }
    return "";
}

WorkPlace::WorkPlace() : work_(scratch_.path() / "work") {
    fs::create_directories(work_);
    // "nobody" must reach the working directory through the scratch directory.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    give(work_);
}

// Runs before scratch_ is destroyed; files still flagged immutable could not be deleted, even by
// root.
WorkPlace::~WorkPlace() {
    for (const fs::path& path : immutable_) shell("chattr -i '" + path.string() + "'");
}

void WorkPlace::give(const fs::path& path) {
    if (lock_method() == Lock::unprivileged_user && chown(path.c_str(), nobody, nobody) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
    }
}

void WorkPlace::write(const fs::path& name, std::string_view bytes) {
    const fs::path path = work_ / name;
    write_file(path, bytes);
    give(path);
}

std::string WorkPlace::read(const fs::path& name) const {
    if (!fs::exists(work_ / name)) return "";
    return read_file(work_ / name);
}

// False means that no lock is in place. The path is used as given, not looked up under work_ as in
// write.
bool WorkPlace::make_read_only(const fs::path& path) {
    switch (lock_method()) {
        case Lock::permission_bits:
        case Lock::unprivileged_user:
            fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            return true;
        case Lock::immutable_flag:
            if (shell("chattr +i '" + path.string() + "'") != 0) return false;
            immutable_.push_back(path);
            return true;
        case Lock::none:
            return false;
    }
    return false;
}

// The immutable flag stops writing but not reading, so it is of no use here.
bool WorkPlace::make_unreadable(const fs::path& path) {
    if (lock_method() != Lock::permission_bits && lock_method() != Lock::unprivileged_user) return false;
    fs::permissions(path, fs::perms::none);
    return true;
}

ProgramRun WorkPlace::run(const std::vector<std::string>& arguments, std::string_view input,
                          const fs::path& directory) const {
    // Both files lie beside work_, not in it, so they do not turn up among the program's own
    // files.
    const fs::path input_file = scratch_.path() / "stdin";
    const fs::path output_file = scratch_.path() / "stdout";
    write_file(input_file, input);
    const pid_t child = fork();
    if (child == 0) become_program(directory.empty() ? work_ : directory, input_file, output_file, arguments);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    ProgramRun result;
    // A signal is reported as a shell does it: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_file(output_file);
    result.max_rss_kb = usage.ru_maxrss;
    return result;
}

// The parent types the keys into the master side and the child waits for them before it becomes
// the program. The parent then reads what is drawn until the program ends.
ProgramRun WorkPlace::run_at_terminal(const std::vector<std::string>& arguments, std::string_view keys) const {
    ProgramRun result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    const std::string terminal_name = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        std::string program;
        std::vector<char*> argv = argument_vector(arguments, program);
        // A new session has no controlling terminal, so the terminal opened next can become it.
        setsid();
        const int terminal = open(terminal_name.c_str(), O_RDWR);  // the session's controlling terminal
        if (terminal < 0) _exit(125);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(terminal, TIOCSWINSZ, &size);
        // Keys typed ahead wait as single keys, as they would once curses has the terminal.
        termios modes{};
        tcgetattr(terminal, &modes);
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(terminal, TCSANOW, &modes);
        // The keys must be there before the program starts, as keys typed
        // ahead are: the terminal hands on what the other side wrote later, on
        // a busy machine later than the program's first look at the keyboard.
        for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
            int typed = 0;
            if (ioctl(terminal, FIONREAD, &typed) != 0 || static_cast<std::size_t>(typed) >= keys.size()) break;
            usleep(1000);
        }
        for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
        close(master);
        setenv("TERM", "xterm", 1);
        if (lock_method() == Lock::unprivileged_user && !drop_privileges()) _exit(125);
        if (chdir(work_.c_str()) != 0) _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The :: is needed because the member write hides the system call. A failure is recorded
    // without leaving, so the child is still waited for.
    if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        ADD_FAILURE() << "keys not typed";
    bool answered = false;
    int status = 0;
    for (;;) {
        pollfd drawn{master, POLLIN, 0};
        // Output is read first and the child is asked after only in a quiet 50 ms, so the last
        // lines drawn are not lost.
        if (poll(&drawn, 1, 50) > 0) {
            char bytes[4096];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got > 0) result.output.append(bytes, static_cast<std::size_t>(got));
            if (got <= 0 && waitpid(child, &status, 0) == child) break;  // the terminal is closed: the program ended
        } else if (waitpid(child, &status, WNOHANG) == child) {
            break;
        }
        // Searches all output so far, since the message may be split between two reads; answered
        // keeps the key from being sent twice.
        if (!answered && result.output.find("Hit any key to return to system") != std::string::npos) {
            usleep(700 * 1000);  // past the report's pause, which drops keys typed before
            answered = ::write(master, "x", 1) == 1;
        }
    }
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Returns at once, with the program's output going to /dev/null; the caller has to wait for the
// child.
pid_t WorkPlace::start(const std::vector<std::string>& arguments, const fs::path& input_file) const {
    const pid_t child = fork();
    if (child == 0) become_program(work_, input_file, {}, arguments);
    return child;
}

// Mounting takes root; without it the path stays an ordinary directory with no limit of its own.
// Mode 0777 lets "nobody" write there.
SmallDisk::SmallDisk(const fs::path& path, std::size_t bytes) : path_(path) {
    fs::create_directories(path_);
    if (geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::leave_free(std::size_t bytes) {
    struct statvfs info {};
    if (statvfs(path_.c_str(), &info) != 0) throw std::runtime_error("statvfs failed");
    // With 10 free blocks of 4096 bytes, 40960 are free; leave_free(8192) then writes a filler of
    // 32768 bytes.
    const std::size_t free_now = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    if (free_now <= bytes) return;
    write_file(path_ / "FILLER", std::string(free_now - bytes, 'x'));
}

bool has_error_report(std::string_view output, std::string_view message) {
    // Special characters in the message get a backslash so that it is matched literally: "(x)"
    // becomes "\(x\)".
    const std::regex report(std::regex_replace(std::string(message), std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)") +
                            " in module BRASKO   at address [0-9A-F]{4}:[0-9A-F]{4}");
    return std::regex_search(std::string(output), report);
}

std::string first_word_document(const std::vector<std::string>& text_lines) {
    std::string document = document_head_with_ruler(63);
    for (const std::string& line : text_lines) document += line + "\r\n";
    return document;
}

std::string reference_rtf(const std::string& document_name, std::string_view document) {
    std::string pattern = (fs::temp_directory_path() / "brasko-reference-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory");
    const fs::path directory = pattern;
    write_file(directory / document_name, document);
    run_brasko(directory, document_name);
    // Cut at the first dot: "A.B.DOC" gives "A.RTF", and a name without a dot is kept whole.
    const std::string name = document_name.substr(0, document_name.find('.')) + ".RTF";
    std::string rtf = fs::exists(directory / name) ? read_file(directory / name) : "";
    fs::remove_all(directory);
    EXPECT_EQ(rtf_problems(rtf), "") << "the reference conversion of " << document_name;
    return rtf;
}

}  // namespace brasko::test
