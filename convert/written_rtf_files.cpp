#include "convert/written_rtf_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <functional>
#include <limits>

#include "frame/dos_names.h"

namespace brasko {

namespace {

// Where the file at `path` is on disk, by stat (a link is followed to the
// file it names); `missing` when nothing is there.
void look_at_place(RtfFile& file) {
    struct stat info {};
    if (stat(file.path.c_str(), &info) == 0) {
        file.device = static_cast<std::uint64_t>(info.st_dev);
        file.inode = static_cast<std::uint64_t>(info.st_ino);
        file.missing = false;
    } else {
        file.device = file.inode = 0;
        file.missing = errno == ENOENT;
    }
}

std::string_view name_at(const WrittenRtfFiles& written, std::uint32_t at) {
    return std::string_view(written.names.c_str() + at);
}

std::size_t name_hash(std::string_view folded_name) { return std::hash<std::string_view>{}(folded_name); }

std::size_t place_hash(std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::size_t>(inode * 0x9E3779B97F4A7C15ull ^ device);
}

// The slot of `slots` that holds the first file `same` accepts, or the empty
// one where such a file would go.
template <class Same>
std::size_t slot_for(const std::vector<std::uint32_t>& slots, std::size_t hash, Same same) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        if (slots[index] == 0 || same(slots[index] - 1)) return index;
    }
}

std::size_t slot_by_name(const WrittenRtfFiles& written, std::string_view folded_name) {
    return slot_for(written.by_name, name_hash(folded_name),
                    [&](std::uint32_t file) { return name_at(written, written.files[file].name_at) == folded_name; });
}

std::size_t slot_by_place(const WrittenRtfFiles& written, std::uint64_t device, std::uint64_t inode) {
    return slot_for(written.by_place, place_hash(device, inode), [&](std::uint32_t file) {
        return written.files[file].device == device && written.files[file].inode == inode;
    });
}

// Puts file `index` into both tables, unless an earlier file holds its slot.
void index_file(WrittenRtfFiles& written, std::uint32_t index) {
    const WrittenRtfFiles::Written& file = written.files[index];
    std::uint32_t& by_name = written.by_name[slot_by_name(written, name_at(written, file.name_at))];
    if (by_name == 0) by_name = index + 1;
    if (file.inode == 0) return;
    std::uint32_t& by_place = written.by_place[slot_by_place(written, file.device, file.inode)];
    if (by_place == 0) by_place = index + 1;
}

}  // namespace

RtfFile look_at_rtf_file(std::string_view rtf_name) {
    LastLook look;
    RtfFile file;
    file.path = resolve_name(rtf_name, look);
    file.folded_name = absolute_path(file.path);
    for (char& c : file.folded_name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // What the name rule's last look saw needs no second look, unless it is a link.
    if (look.seen && !S_ISLNK(look.info.st_mode)) {
        file.device = static_cast<std::uint64_t>(look.info.st_dev);
        file.inode = static_cast<std::uint64_t>(look.info.st_ino);
    } else if (look.missing) {
        file.missing = true;
    } else {
        look_at_place(file);
    }
    return file;
}

std::optional<std::string_view> written_from(const WrittenRtfFiles& written, const RtfFile& rtf) {
    if (written.files.empty()) return std::nullopt;
    // The first file written that is this one by its place on disk or by its name.
    std::uint32_t first = 0;
    if (rtf.inode != 0) first = written.by_place[slot_by_place(written, rtf.device, rtf.inode)];
    const std::uint32_t named = written.by_name[slot_by_name(written, rtf.folded_name)];
    if (named != 0 && (first == 0 || named < first)) first = named;
    if (first == 0) return std::nullopt;
    return name_at(written, written.files[first - 1].document_at);
}

std::optional<std::string_view> written_from(const WrittenRtfFiles& written, std::string_view rtf_name) {
    if (written.files.empty()) return std::nullopt;
    return written_from(written, look_at_rtf_file(rtf_name));
}

void note_written(WrittenRtfFiles& written, std::string_view rtf_name, std::string_view document) {
    note_written(written, look_at_rtf_file(rtf_name), document);
}

void note_written(WrittenRtfFiles& written, const RtfFile& rtf, std::string_view document) {
    RtfFile file = rtf;
    look_at_place(file);
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max() / 2;  // beyond any run
    if (written.files.size() >= most || written.names.size() + file.folded_name.size() + document.size() >= most)
        return;
    WrittenRtfFiles::Written entry{file.device, file.inode, static_cast<std::uint32_t>(written.names.size()), 0};
    written.names += file.folded_name;
    written.names += '\0';
    entry.document_at = static_cast<std::uint32_t>(written.names.size());
    written.names += document;
    written.names += '\0';
    written.files.push_back(entry);
    if (2 * written.files.size() > written.by_name.size()) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * written.files.size()));
        written.by_name.assign(size, 0);
        written.by_place.assign(size, 0);
        for (std::uint32_t index = 0; index < written.files.size(); ++index) index_file(written, index);
    } else {
        index_file(written, static_cast<std::uint32_t>(written.files.size() - 1));
    }
}

std::string written_before_text(std::string_view rtf_name, std::string_view document) {
    return std::string("skipped, ").append(rtf_name).append(" was written from ").append(document);
}

}  // namespace brasko
