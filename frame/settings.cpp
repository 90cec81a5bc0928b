#include "frame/settings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "frame/dos_names.h"
#include "frame/program_exit.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

// Removes the half-written new settings file unless it was put in place, so
// that a failed save leaves nothing behind but the earlier settings.
struct UnfinishedFile {
    std::string path;
    bool placed = false;
    ~UnfinishedFile() {
        if (!placed) std::remove(path.c_str());
    }
};

const char* message_for_rename_error(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        case EBUSY:
        case ETXTBSY:
            return "Permission denied";
        case EIO:
            return "Device I/O error";
        default:
            return "Path/File access error";
    }
}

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
    // The new file is written beside the one it replaces.
    UnfinishedFile unfinished{resolve_name(target + ".new")};
    {
        TextFile file;
        open_for_writing(file, unfinished.path);
        write_record(file, {settings_title});
        write_record(file, {settings.font_table});
        write_record(file, {settings.pica_font, settings.elite_font, settings.condensed_font, settings.expanded_font});
        write_record(file, {settings.left_margin});
        write_record(file, {settings.top_margin, settings.bottom_margin, settings.header_margin, settings.footer_margin});
        write_record(file, {settings.force_plain});
        commit_file(file);
        close_file(file);
    }
    if (std::rename(unfinished.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::remove(unfinished.path.c_str());
        unfinished.placed = true;
        stop_with_error(message_for_rename_error(error));
    }
    unfinished.placed = true;
}

}  // namespace brasko
