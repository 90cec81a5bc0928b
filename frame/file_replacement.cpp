#include "frame/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "frame/dos_names.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// The end of a chain of symbolic links, and lstat's answer for it where the
// following had it (so that it is not asked again): `error` 0 and `info`, or
// the error.
struct LinksFollowed {
    std::string path;
    bool looked_at = false;
    int error = 0;
    struct stat info {};
};

// Where the file of that name really is: a symbolic link is followed to the
// file it names (which need not exist yet), so that the file is replaced and
// the link stays. A loop of links is given up at the system's own limit.
LinksFollowed followed_links(const std::string& path) {
    namespace fs = std::filesystem;
    constexpr int most_links = 40;
    // Most names are no link: a path object is made only for one that is.
    LinksFollowed end{path, true, 0, {}};
    fs::path at;
    for (int link = 0; link < most_links; ++link) {
        if (lstat(end.path.c_str(), &end.info) != 0) {
            end.error = errno;
            return end;
        }
        if (!S_ISLNK(end.info.st_mode)) return end;
        if (link == 0) at = fs::path(path);
        std::error_code error;
        const fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
        end = LinksFollowed{at.string(), true, 0, {}};
    }
    return {at.string()};
}

// The file cannot be made or written as the system's `error` says.
[[noreturn]] void fail_to_write(const std::string& path, int error) {
    stop_with_file_error(message_for_write_open(error), {path, system_reason(error)});
}

// The permission bits, owner and group of the file replaced; nothing when
// there is none yet. Stops with the error report, before anything is
// touched, when the name holds something other than a plain file or a file
// the user may not write. `known`: lstat's answer for it a moment ago, if any.
std::optional<FileOwnership> file_to_replace(const std::string& target, const LinksFollowed* known = nullptr) {
    struct stat info;
    const int error = known ? known->error : (lstat(target.c_str(), &info) == 0 ? 0 : errno);
    if (known) info = known->info;
    if (error != 0) {
        if (error == ENOENT) return std::nullopt;
        fail_to_write(target, error);
    }
    // A FIFO or a device would be replaced by a plain file.
    if (!S_ISREG(info.st_mode)) {
        stop_with_file_error("Path/File access error",
                             {target, S_ISDIR(info.st_mode) ? system_reason(EISDIR) : "Not a plain file"});
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail_to_write(target, errno);
    return FileOwnership{static_cast<std::uint32_t>(info.st_mode & 07777), static_cast<std::uint32_t>(info.st_uid),
                         static_cast<std::uint32_t>(info.st_gid)};
}

// Creates the new file beside the target, under the first free name of
// "<target>.new", "<target>.new1" and so on (a file or link of such a name
// is never touched), and gives that name; nothing, with `error` set, when
// the folder takes no new file.
std::optional<std::string> create_beside(OutputFile& file, const std::string& target,
                                         const std::optional<FileOwnership>& like, int& error) {
    constexpr int most_names = 100;
    for (int number = 0; number < most_names; ++number) {
        std::string path = target + ".new" + (number == 0 ? std::string() : std::to_string(number));
        if (create_for_writing(file, path, like, error)) return path;
        if (error != EEXIST) break;
    }
    return std::nullopt;
}

}  // namespace

FileReplacement::~FileReplacement() {
    if (!placed && !beside.empty()) std::remove(beside.c_str());
}

void open_replacement(FileReplacement& replacement, std::string_view name, WithoutOldFile without_old, NameRule rule) {
    const std::string path = checked_path_for_writing(name, rule);
    const LinksFollowed followed = followed_links(path);
    // The end of the links is what stat would find at the path: no second look.
    struct stat info;
    const struct stat* found = nullptr;
    if (followed.looked_at) {
        found = followed.error == 0 ? &followed.info : nullptr;
    } else if (stat(path.c_str(), &info) == 0) {
        found = &info;
    }
    refuse_if_open(name, path, found);
    replacement.target = followed.path;
    std::optional<FileOwnership> old_file = file_to_replace(followed.path, followed.looked_at ? &followed : nullptr);
    int error = 0;
    if (!old_file && without_old == WithoutOldFile::write_in_place) {
        // Made exclusively: should another run make the file meanwhile, it is
        // replaced whole instead of written into by both.
        if (create_for_writing(replacement.file, replacement.target, std::nullopt, error)) return;
        if (error != EEXIST) fail_to_write(replacement.target, error);
        old_file = file_to_replace(replacement.target);
    }
    if (std::optional<std::string> beside = create_beside(replacement.file, replacement.target, old_file, error)) {
        replacement.beside = std::move(*beside);
    } else if (old_file && (error == EACCES || error == EPERM)) {
        // A folder that takes no new file: the file is rewritten where it is.
        open_path_for_writing(replacement.file, replacement.target, name);
    } else {
        fail_to_write(replacement.target, error);
    }
}

void finish_replacement(FileReplacement& replacement, bool durable) {
    if (durable) commit_file(replacement.file);
    close_file(replacement.file);
    if (replacement.beside.empty()) return;
    if (std::rename(replacement.beside.c_str(), replacement.target.c_str()) != 0) {
        fail_to_write(replacement.target, errno);
    }
    replacement.placed = true;
    note_created(replacement.target);
}

}  // namespace brasko
