#include "convert/written_rtf_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "frame/dos_names.h"

namespace brasko {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

WrittenRtfFiles::Written written_file(std::string_view rtf_name, std::string_view document) {
    const std::string path = resolve_name(rtf_name);
    WrittenRtfFiles::Written file{absolute_path(path), 0, 0, std::string(document)};
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        file.device = static_cast<std::uint64_t>(info.st_dev);
        file.inode = static_cast<std::uint64_t>(info.st_ino);
    }
    return file;
}

}  // namespace

const std::string* written_from(const WrittenRtfFiles& written, std::string_view rtf_name) {
    const WrittenRtfFiles::Written now = written_file(rtf_name, "");
    for (const WrittenRtfFiles::Written& earlier : written.files) {
        const bool same_file = now.inode != 0 && earlier.device == now.device && earlier.inode == now.inode;
        if (same_file || same_ignoring_case(earlier.full_name, now.full_name)) return &earlier.document;
    }
    return nullptr;
}

void note_written(WrittenRtfFiles& written, std::string_view rtf_name, std::string_view document) {
    written.files.push_back(written_file(rtf_name, document));
}

std::string written_before_text(std::string_view rtf_name, std::string_view document) {
    return std::string("skipped, ").append(rtf_name).append(" was written from ").append(document);
}

}  // namespace brasko
