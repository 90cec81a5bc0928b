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

// A folded absolute name parted into its folder and its name there.
struct FoldedParts {
    std::string_view folder, name;
};

FoldedParts parts_of(std::string_view folded_name) {
    const std::size_t slash = folded_name.rfind('/');
    if (slash == std::string_view::npos) return {{}, folded_name};
    return {folded_name.substr(0, slash), folded_name.substr(slash + 1)};
}

std::string_view name_of(const WrittenRtfFiles& written, std::uint32_t file) {
    return kept_text(written.names, written.files[file].name_at);
}

std::string_view document_of(const WrittenRtfFiles& written, std::uint32_t file) {
    const std::uint32_t at = written.files[file].name_at;
    return kept_text(written.names, at + static_cast<std::uint32_t>(kept_text(written.names, at).size()) + 1);
}

// The number of a folder among those of the files written; nothing when none is in it.
std::optional<std::uint32_t> folder_number(const WrittenRtfFiles& written, std::string_view folder) {
    const auto found = written.folders.find(folder);
    if (found == written.folders.end()) return std::nullopt;
    return found->second;
}

std::size_t name_hash(std::uint32_t folder, std::string_view name) {
    return std::hash<std::string_view>{}(name) ^ (folder * 0x9E3779B97F4A7C15ull);
}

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

std::size_t slot_by_name(const WrittenRtfFiles& written, std::uint32_t folder, std::string_view name) {
    return slot_for(written.by_name, name_hash(folder, name), [&](std::uint32_t file) {
        return written.files[file].folder == folder && name_of(written, file) == name;
    });
}

std::size_t slot_by_place(const WrittenRtfFiles& written, std::uint64_t device, std::uint64_t inode) {
    return slot_for(written.by_place, place_hash(device, inode), [&](std::uint32_t file) {
        return written.files[file].device == device && written.files[file].inode == inode;
    });
}

// Puts file `index` into both tables, unless an earlier file holds its slot.
void index_file(WrittenRtfFiles& written, std::uint32_t index) {
    const WrittenRtfFiles::Written& file = written.files[index];
    std::uint32_t& by_name = written.by_name[slot_by_name(written, file.folder, name_of(written, index))];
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
    const FoldedParts parts = parts_of(rtf.folded_name);
    if (const std::optional<std::uint32_t> folder = folder_number(written, parts.folder)) {
        const std::uint32_t named = written.by_name[slot_by_name(written, *folder, parts.name)];
        if (named != 0 && (first == 0 || named < first)) first = named;
    }
    if (first == 0) return std::nullopt;
    return document_of(written, first - 1);
}

void note_written(WrittenRtfFiles& written, const RtfFile& rtf, std::string_view document) {
    RtfFile file = rtf;
    look_at_place(file);
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max() / 2;  // beyond any run
    if (written.files.size() >= most) return;
    const FoldedParts parts = parts_of(file.folded_name);
    const std::optional<std::uint32_t> name_at = keep_texts(written.names, {parts.name, document});
    if (!name_at) return;
    std::optional<std::uint32_t> folder = folder_number(written, parts.folder);
    if (!folder) {
        folder = static_cast<std::uint32_t>(written.folders.size());
        written.folders.emplace(std::string(parts.folder), *folder);
    }
    written.files.push_back({file.device, file.inode, *folder, *name_at});
    if (2 * written.files.size() > written.by_name.size()) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * written.files.size()));
        written.by_name.assign(size, 0);
        written.by_place.assign(size, 0);
        for (std::uint32_t index = 0; index < written.files.size(); ++index) index_file(written, index);
    } else {
        index_file(written, static_cast<std::uint32_t>(written.files.size() - 1));
    }
}

void expect_written(WrittenRtfFiles& written, std::size_t count) {
    written.files.reserve(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max() / 2));
}

std::string written_before_text(std::string_view rtf_name, std::string_view document) {
    return std::string("skipped, ").append(rtf_name).append(" was written from ").append(document);
}

}  // namespace brasko
