#include "frame/settings.h"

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
#include "frame/text_file.h"

namespace brasko {

namespace {

// Removes the half-written new settings file unless it was put in place, so
// that a failed save leaves nothing behind but the earlier settings.
struct UnfinishedFile {
    std::string path;  // empty until a new file is made
    bool placed = false;
    ~UnfinishedFile() {
        if (!placed && !path.empty()) std::remove(path.c_str());
    }
};

// Where the file of that name really is: a symbolic link is followed to the
// file it names (which need not exist yet), so that a save replaces that file
// and the link stays. A loop of links is given up at the system's own limit.
std::string followed_links(const std::string& path) {
    namespace fs = std::filesystem;
    constexpr int most_links = 40;
    fs::path at(path);
    std::error_code error;
    for (int link = 0; link < most_links && fs::is_symlink(fs::symlink_status(at, error)); ++link) {
        const fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

// The permission bits, owner and group of the file a save replaces; nothing
// when there is none yet. Stops with the error report, before anything is
// touched, when the name holds something other than a plain file or a file
// the user may not write.
std::optional<FileOwnership> file_to_replace(const std::string& target) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        stop_with_error(message_for_write_open(errno));
    }
    // A FIFO or a device would be replaced by a plain file.
    if (!S_ISREG(info.st_mode)) stop_with_error("Path/File access error");
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) stop_with_error(message_for_write_open(errno));
    return FileOwnership{static_cast<std::uint32_t>(info.st_mode & 07777), static_cast<std::uint32_t>(info.st_uid),
                         static_cast<std::uint32_t>(info.st_gid)};
}

// Creates the new file beside the target, under the first free name of
// "<target>.new", "<target>.new1" and so on, and gives that name; nothing,
// with `error` set, when the folder takes no new file.
std::optional<std::string> create_beside(TextFile& file, const std::string& target,
                                         const std::optional<FileOwnership>& like, int& error) {
    constexpr int most_names = 100;
    for (int number = 0; number < most_names; ++number) {
        std::string path = target + ".new" + (number == 0 ? std::string() : std::to_string(number));
        if (create_for_writing(file, path, like, error)) return path;
        if (error != EEXIST) break;
    }
    return std::nullopt;
}

void write_settings(TextFile& file, const Settings& settings) {
    write_record(file, {settings_title});
    write_record(file, {settings.font_table});
    write_record(file, {settings.pica_font, settings.elite_font, settings.condensed_font, settings.expanded_font});
    write_record(file, {settings.left_margin});
    write_record(file, {settings.top_margin, settings.bottom_margin, settings.header_margin, settings.footer_margin});
    write_record(file, {settings.force_plain});
    commit_file(file);
    close_file(file);
}

}  // namespace

void load_settings(Settings& settings) {
    if (!file_exists(settings_file_name)) return;
    TextFile file;
    open_for_reading(file, settings_file_name);
    read_item(file);  // the title: read and ignored
    settings.font_table = read_item(file);
    settings.pica_font = read_item(file);
    settings.elite_font = read_item(file);
    settings.condensed_font = read_item(file);
    settings.expanded_font = read_item(file);
    settings.left_margin = read_item(file);
    settings.top_margin = read_item(file);
    settings.bottom_margin = read_item(file);
    settings.header_margin = read_item(file);
    settings.footer_margin = read_item(file);
    settings.force_plain = read_item(file);
    close_file(file);
}

void save_settings(const Settings& settings) {
    const std::string target = followed_links(resolve_name(settings_file_name));
    const std::optional<FileOwnership> old_file = file_to_replace(target);
    UnfinishedFile unfinished;
    {
        TextFile file;
        int error = 0;
        if (std::optional<std::string> beside = create_beside(file, target, old_file, error)) {
            unfinished.path = std::move(*beside);
        } else if (old_file && (error == EACCES || error == EPERM)) {
            // A folder that takes no new file: the file is rewritten where it is.
            open_for_writing(file, target);
            unfinished.placed = true;
        } else {
            stop_with_error(message_for_write_open(error));
        }
        write_settings(file, settings);
    }
    if (unfinished.placed) return;
    if (std::rename(unfinished.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::remove(unfinished.path.c_str());
        unfinished.placed = true;
        stop_with_error(message_for_write_open(error));
    }
    unfinished.placed = true;
}

}  // namespace brasko
