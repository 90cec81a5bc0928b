#pragma once
// Situations that root cannot meet as root: a forked child that gives up its
// privileges, or mounts a tiny or read-only disk of its own, and reports back in text.

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "frame/program_exit.h"

namespace brasko::test {

// Permission bits do not stop root: become "nobody" (a no-op when not root).
inline bool drop_privileges() {
    if (geteuid() != 0) return true;
    const gid_t nobody_group = 65534;
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0) return false;
    if (setresgid(nobody_group, nobody_group, nobody_group) != 0) return false;
    if (setresuid(nobody, nobody, nobody) != 0) return false;
    return geteuid() != 0;
}

// A private mount of a small tmpfs over `directory`, seen by this process alone.
inline bool mount_small_disk(const std::string& directory, const std::string& size) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", directory.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// A private mount of an empty read-only tmpfs over `directory`, seen by this process alone.
inline bool mount_write_protected_disk(const std::string& directory) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", directory.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
}

// The message the body ended the program with, or "(returned)".
inline std::string exit_message(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramExit& exit) {
        return exit.message;
    }
    return "(returned)";
}

// Runs `prepare` and then `body` in a forked child; gives the text the body
// returned, or nothing when `prepare` failed (the machine cannot make the situation).
inline std::optional<std::string> run_in_child(const std::function<bool()>& prepare,
                                               const std::function<std::string()>& body) {
    constexpr int cannot_prepare = 77;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(pipe_ends[0]);
        if (!prepare()) _exit(cannot_prepare);
        const std::string report = body();
        const ssize_t written = write(pipe_ends[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string report;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannot_prepare) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)";
    return report;
}

}  // namespace brasko::test
