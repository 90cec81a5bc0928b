#include "frame/file_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "frame/dos_names.h"
#include "frame/program_exit.h"

namespace brasko {

const char* message_for_error(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        case EACCES:
        case EISDIR:
        case EPERM:
        // A name the system refuses to create: too long, a loop of links, taken.
        case ENAMETOOLONG:
        case ELOOP:
        case EEXIST:
            return "Path/File access error";
        case ETXTBSY:
        case EBUSY:
        case EWOULDBLOCK:
        case EROFS:  // the disk is write-protected
            return "Permission denied";
        case EMFILE:
        case ENFILE:
            return "Too many files";
        case ENXIO:
        case ENODEV:
            return "Disk not ready";
        case ENOENT:
            return "File not found";
        case ENOTDIR:
            return "Path not found";
        default:
            return "Device I/O error";
    }
}

namespace {

// True when the directory part of `path` does not lead to a directory.
bool directory_missing(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info;
    return stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

}  // namespace

const char* message_for_read_open(int error, const std::string& path) {
    switch (error) {
        case ENOENT:
            return directory_missing(path) ? "Path not found" : "File not found";
        case ENOTDIR:
            return "Path not found";
        case ETXTBSY:
        case EBUSY:
        case EWOULDBLOCK:
        case EMFILE:
        case ENFILE:
        case EIO:
        case ENXIO:
        case ENODEV:
            return message_for_error(error);
        default:
            // Whatever else keeps a file from being read, it is not there to read.
            return "File not found";
    }
}

const char* message_for_write_open(int error) {
    switch (error) {
        case ENOENT:
            return "Path not found";
        case ENOSPC:
        case EDQUOT:
            // Refused at creation: no room for one more directory entry.
            return "Too many files";
        default:
            return message_for_error(error);
    }
}

int open_regular_file(const std::string& path, int flags, bool& special, struct stat& opened,
                      const struct stat* looked) {
    const int handle = open_plain_name(path, flags, special, looked);
    if (handle < 0) return -1;
    if (!keep_if_plain(handle, flags, opened)) {
        special = true;
        return -1;
    }
    return handle;
}

int open_plain_name(const std::string& path, int flags, bool& special, const struct stat* looked) {
    special = false;
    struct stat info;
    if (looked != nullptr && !S_ISLNK(looked->st_mode)) {
        // No link: what lstat saw is what stat would see.
        if (!S_ISREG(looked->st_mode)) {
            special = true;
            return -1;
        }
    } else if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            special = true;
            return -1;
        }
    } else if (errno == ENOENT && (flags & O_CREAT) == 0) {
        // Nothing of that name to open (the question a run asks of every RTF name).
        return -1;
    }
    int handle;
    while ((handle = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
        check_for_signal();
    }
    if (handle < 0 && errno == ENXIO) special = true;  // a FIFO that appeared meanwhile, with no reader
    return handle;
}

FileIdentity identity_of(const struct stat& info, std::string full_name) {
    return FileIdentity{std::move(full_name), true, static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

FileIdentity identity_on_disk(int handle, std::string full_name) {
    FileIdentity identity{std::move(full_name), true};
    struct stat info;
    if (fstat(handle, &info) == 0) {
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
    }
    return identity;
}

bool file_exists(std::string_view name, NameRule rule) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) return false;
    bool special;
    struct stat opened;
    LastLook look;
    const std::string path = rule == NameRule::dos ? resolve_name(name, look) : std::string(name);
    const int handle = open_regular_file(path, O_RDONLY, special, opened, look.seen ? &look.info : nullptr);
    if (handle < 0) return false;
    ::close(handle);
    return true;
}

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// True when some open file has this full name (without regard to case) or
// is this very file on disk (`found`, null when nothing is there).
bool already_open(const std::string& full_name, const struct stat* found) {
    for (const OpenFile* entry = first_open_file(); entry != nullptr; entry = entry->next) {
        const FileIdentity& file = entry->identity;
        if (!file.on_disk) continue;  // memory files have no name on disk
        if (same_ignoring_case(file.full_name, full_name)) return true;
        if (found != nullptr && file.device == static_cast<std::uint64_t>(found->st_dev) &&
            file.inode == static_cast<std::uint64_t>(found->st_ino)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string checked_path_for_writing(std::string_view name, NameRule rule) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) {
        stop_with_file_error("Bad file name", {std::string(name), ""});
    }
    return rule == NameRule::dos ? resolve_name(name) : std::string(name);
}

void refuse_if_open(std::string_view name, const std::string& path, const struct stat* found) {
    // Tested before anything is emptied: the document being read must survive.
    if (already_open(absolute_path(path), found)) stop_with_file_error("File already open", {std::string(name), ""});
}

std::string path_for_writing(std::string_view name, NameRule rule) {
    std::string path = checked_path_for_writing(name, rule);
    struct stat info;
    refuse_if_open(name, path, stat(path.c_str(), &info) == 0 ? &info : nullptr);
    return path;
}

bool keep_if_plain(int handle, int flags, struct stat& opened) {
    if (fstat(handle, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(handle);
        return false;
    }
    // Status flags as opened, O_NONBLOCK off (access and creation flags are
    // not status flags: F_SETFL passes over them).
    fcntl(handle, F_SETFL, flags);
    return true;
}

}  // namespace brasko
