#include "frame/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace brasko {

namespace {

bool is_ascii_letter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

unsigned char fold_case(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool has_drive_letter(std::string_view name) {
    return name.size() >= 2 && is_ascii_letter(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool is_forbidden_byte(unsigned char byte) {
    if (byte < 0x20) return true;
    switch (byte) {
        case '*': case '?': case '"': case '+': case ',': case ':': case ';':
        case '<': case '=': case '>': case '[': case ']': case '|':
            return true;
        default:
            return false;
    }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_case(static_cast<unsigned char>(a[i])) != fold_case(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool path_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` spelt like `component` without regard to case,
// the first in byte order when several are; empty when none is.
std::string entry_matching(const std::string& directory, std::string_view component) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return {};
    std::string best;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view entry_name(entry->d_name);
        if (!equal_ignoring_case(entry_name, component)) continue;
        if (best.empty() || entry_name < best) best = entry_name;
    }
    closedir(listing);
    return best;
}

std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return components;
}

}  // namespace

bool is_bad_file_name(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte == ':' && i == 1 && has_drive_letter(name)) continue;
        if (is_forbidden_byte(byte)) return true;
    }
    return false;
}

std::string posix_path(std::string_view name) {
    // The drive means nothing here: every name lies on the one file system.
    if (has_drive_letter(name)) name.remove_prefix(2);
    std::string path(name);
    for (char& byte : path) {
        if (byte == '\\') byte = '/';
    }
    return path;
}

std::string resolve_name(std::string_view name) {
    const std::string given = posix_path(name);
    if (given.empty() || path_exists(given)) return given;
    std::string resolved;
    bool matching = true;  // once a component matches nothing, nothing below it can exist
    bool first = true;
    for (std::string_view component : split_components(given)) {
        const std::string directory = resolved;
        if (!first) resolved += '/';
        first = false;
        if (!matching || component.empty() || component == "." || component == "..") {
            resolved += component;
            continue;
        }
        const std::string exact = resolved + std::string(component);
        if (path_exists(exact)) {
            resolved = exact;
            continue;
        }
        const std::string found = entry_matching(directory.empty() && given.front() == '/' ? "/" : directory,
                                                 component);
        if (found.empty()) {
            matching = false;
            resolved += component;
        } else {
            resolved += found;
        }
    }
    return resolved;
}

std::string absolute_path(std::string_view path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ignored);
    return absolute.lexically_normal().string();
}

namespace {

// Where the last component of a DOS name begins.
std::size_t file_name_start(std::string_view name) {
    const std::size_t last_separator = name.find_last_of("\\/:");
    return last_separator == std::string_view::npos ? 0 : last_separator + 1;
}

}  // namespace

std::string folder_of(std::string_view name) { return std::string(name.substr(0, file_name_start(name))); }

std::string output_name_for(std::string_view document_name) {
    // Only the file-name part's first "." counts: a "." in a directory name
    // must not send the RTF file elsewhere under an unrelated name.
    const std::size_t dot = document_name.find('.', file_name_start(document_name));
    std::string output(document_name.substr(0, dot));
    output += ".RTF";
    return output;
}

std::string output_name_in(std::string_view folder, std::string_view document_name) {
    const std::string output = output_name_for(document_name);
    std::string name(folder);
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    name += std::string_view(output).substr(file_name_start(output));
    return name;
}

}  // namespace brasko
