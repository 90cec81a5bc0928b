#include "frame/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "frame/kept_texts.h"

namespace brasko {

namespace {

bool is_ascii_letter(unsigned char byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

unsigned char fold_case(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool has_drive_letter(std::string_view name) {
    return name.size() >= 2 && is_ascii_letter(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool is_forbidden_byte(unsigned char byte) {
    if (byte < 0x20) return true;
    switch (byte) {
        case '*':
        case '?':
        case '"':
        case '+':
        case ',':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '[':
        case ']':
        case '|':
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

// lstat's answer kept in `look`, where one is given.
bool path_exists(const std::string& path, LastLook* look = nullptr) {
    struct stat info;
    const bool exists = lstat(path.c_str(), look != nullptr ? &look->info : &info) == 0;
    if (look != nullptr) {
        look->seen = exists;
        look->missing = !exists && errno == ENOENT;
    }
    return exists;
}

std::uint64_t folded_hash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char byte : name) {
        hash ^= fold_case(static_cast<unsigned char>(byte));
        hash *= 1099511628211ull;
    }
    return hash;
}

// The names of one folder, found by their spelling without regard to case:
// for each spelling, the first entry in byte order. A folder of many
// thousand entries is common (a disk magazine's archive), so the names are
// kept texts and the table holds only their places.
struct FolderListing {
    KeptTexts names;
    std::vector<std::uint32_t> slots;  // 0 empty, otherwise a name's place + 1
    std::size_t used = 0;
};

std::string_view name_at(const FolderListing& listing, std::uint32_t slot) {
    return kept_text(listing.names, slot - 1);
}

// The slot of the spelling `name` has without regard to case: the one that
// holds it, or the empty one where it would go.
std::size_t slot_for(const FolderListing& listing, std::string_view name) {
    const std::size_t mask = listing.slots.size() - 1;
    for (std::size_t index = folded_hash(name) & mask;; index = (index + 1) & mask) {
        const std::uint32_t slot = listing.slots[index];
        if (slot == 0 || equal_ignoring_case(name_at(listing, slot), name)) return index;
    }
}

void add_name(FolderListing& listing, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return;
    if (2 * (listing.used + 1) > listing.slots.size()) {
        std::vector<std::uint32_t> old(std::max<std::size_t>(64, 2 * listing.slots.size()), 0);
        old.swap(listing.slots);
        for (std::uint32_t slot : old) {
            if (slot != 0) listing.slots[slot_for(listing, name_at(listing, slot))] = slot;
        }
    }
    const std::size_t index = slot_for(listing, name);
    const std::uint32_t held = listing.slots[index];
    if (held != 0 && name_at(listing, held) <= name) return;
    const std::optional<std::uint32_t> place = keep_texts(listing.names, {name});
    if (!place) return;  // beyond any real folder
    listing.slots[index] = *place + 1;
    if (held == 0) ++listing.used;
}

bool list_folder(const std::string& directory, FolderListing& listing) {
    DIR* entries = opendir(directory.empty() ? "." : directory.c_str());
    if (entries == nullptr) return false;
    listing = FolderListing{};
    while (const dirent* entry = readdir(entries)) add_name(listing, entry->d_name);
    closedir(entries);
    return true;
}

// The folders listed in this run, by the absolute spelling of their path. A
// folder is listed once a run, the first time a name in it is not found as
// spelt; what the run creates in it is added (note_created). So a folder of
// n documents costs n lookups, not n listings of n names each.
struct Listings {
    std::mutex guard;
    std::map<std::string, FolderListing, std::less<>> folders;
};

Listings& listings() {
    static Listings* const all = new Listings;  // lives to the very end: helper threads may still look
    return *all;
}

// The current folder a CurrentFolderHeld keeps; null while none lives.
std::atomic<const std::string*> held_current_folder{nullptr};

// The current folder; empty when the system cannot say.
std::string current_folder() {
    if (const std::string* held = held_current_folder.load(std::memory_order_acquire)) return *held;
    std::error_code failed;
    std::string folder = std::filesystem::current_path(failed).string();
    return failed ? std::string() : folder;
}

std::string folder_key(const std::string& directory) {
    if (!directory.empty() && directory.front() == '/') return directory;
    std::string key = current_folder();
    if (key.empty()) return {};
    key += '/';
    key += directory;
    return key;
}

// The entry of `directory` spelt like `component` without regard to case,
// the first in byte order when several are; empty when none is. A listed name
// that is gone meanwhile has the folder listed again. `look` is what the look
// at the entry found saw (nothing, for a folder just listed); left as it is
// when none is found. Without `confirm` a listed entry is taken unlooked at
// (a folder on the way, whose being there a look below it shows);
// `listed_now` tells that the folder was listed just now.
std::string entry_matching(const std::string& directory, std::string_view component, LastLook& look, bool confirm,
                           bool& listed_now) {
    listed_now = false;
    const std::string key = folder_key(directory);
    if (key.empty()) return {};
    Listings& all = listings();
    std::lock_guard<std::mutex> lock(all.guard);
    auto known = all.folders.find(key);
    const bool new_folder = known == all.folders.end();
    if (new_folder) {
        FolderListing listing;
        if (!list_folder(directory, listing)) return {};
        known = all.folders.emplace(key, std::move(listing)).first;
    }
    for (bool fresh = new_folder;; fresh = true) {
        FolderListing& listing = known->second;
        if (listing.slots.empty()) return {};
        const std::uint32_t slot = listing.slots[slot_for(listing, component)];
        if (slot == 0) return {};
        std::string found(name_at(listing, slot));
        std::string place = directory;
        if (!place.empty() && place.back() != '/') place += '/';
        LastLook confirmed;
        if (fresh || !confirm || path_exists(place + found, &confirmed)) {
            look = confirmed;
            listed_now = fresh;
            return found;
        }
        if (!list_folder(directory, listing)) {
            all.folders.erase(known);
            return {};
        }
    }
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
    LastLook look;
    return resolve_name(name, look);
}

namespace {

// The components of `given` (missing as spelt; `given_look` what the look at
// it found) matched one by one. A folder on the way that its listing gives
// is not looked at: when the last component's look finds nothing to show
// that it is there, it is looked at afterwards, and where it is gone the
// whole name is matched again, every folder looked at.
std::string resolve_components(const std::string& given, const LastLook& given_look, bool confirm_every,
                               LastLook& look) {
    const std::vector<std::string_view> components = split_components(given);
    std::string resolved;
    std::vector<std::size_t> unconfirmed;  // the lengths of `resolved` that end such folders
    bool last_listed_now = false;
    bool matching = true;  // once a component matches nothing, nothing below it can exist
    bool as_given = true;  // every component so far kept its spelling
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string_view component = components[index];
        const bool last = index + 1 == components.size();
        look = LastLook{};  // only a look at the last component counts
        const std::string directory = resolved;
        if (index > 0) resolved += '/';
        if (!matching || component.empty() || component == "." || component == "..") {
            resolved += component;
            continue;
        }
        const std::string exact = resolved + std::string(component);
        // The whole name as given is known to be missing.
        const bool known_missing = as_given && last;
        if (known_missing) {
            look = given_look;
        } else if (path_exists(exact, &look)) {
            resolved = exact;
            continue;
        }
        const bool confirm = confirm_every || last;
        bool listed_now = false;
        const std::string found = entry_matching(directory.empty() && given.front() == '/' ? "/" : directory, component,
                                                 look, confirm, listed_now);
        if (found.empty()) {
            matching = false;
            resolved += component;
        } else {
            resolved += found;
            as_given = as_given && found == component;
            if (!confirm && !listed_now) unconfirmed.push_back(resolved.size());
            last_listed_now = last && listed_now;
        }
    }
    // A path found below them, or its folder just listed, shows them there.
    if (look.seen || last_listed_now) return resolved;
    for (const std::size_t length : unconfirmed) {
        if (!path_exists(resolved.substr(0, length))) return resolve_components(given, given_look, true, look);
    }
    return resolved;
}

}  // namespace

std::string resolve_name(std::string_view name, LastLook& look) {
    look = LastLook{};
    const std::string given = posix_path(name);
    if (given.empty() || path_exists(given, &look)) return given;
    const LastLook given_look = look;
    return resolve_components(given, given_look, false, look);
}

void note_created(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const bool in_folder = slash != std::string_view::npos;
    const std::string directory(in_folder ? path.substr(0, slash == 0 ? 1 : slash) : std::string_view());
    const std::string_view name = in_folder ? path.substr(slash + 1) : path;
    if (name.empty()) return;
    const std::string key = folder_key(directory);
    Listings& all = listings();
    std::lock_guard<std::mutex> lock(all.guard);
    // A folder not listed yet will show the file when it is.
    const auto known = all.folders.find(key);
    if (known != all.folders.end()) add_name(known->second, name);
}

namespace {

// True when no component of the path is empty, "." or "..": the path is
// its own normal form.
bool is_plain_path(std::string_view path) {
    std::size_t start = !path.empty() && path.front() == '/' ? 1 : 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

std::string absolute_path(std::string_view path) {
    if (path.empty()) return {};
    const bool is_absolute = path.front() == '/';
    if (is_absolute && is_plain_path(path)) return std::string(path);
    const std::string folder = is_absolute ? std::string() : current_folder();
    // As std::filesystem::absolute gives it: nothing when the current folder is unknown.
    if (!is_absolute && folder.empty()) return {};
    // The current folder is in normal form already (the system gives it so):
    // a plain relative path goes after it as it is.
    if (!is_absolute && is_plain_path(path)) return folder + (folder == "/" ? "" : "/") + std::string(path);
    const std::filesystem::path given(path);
    if (is_absolute) return given.lexically_normal().string();
    return (std::filesystem::path(folder) / given).lexically_normal().string();
}

CurrentFolderHeld::CurrentFolderHeld() {
    std::error_code failed;
    const std::string folder = std::filesystem::current_path(failed).string();
    if (failed || folder.empty()) return;
    const std::string* expected = nullptr;
    const auto* kept = new std::string(folder);
    holds_ = held_current_folder.compare_exchange_strong(expected, kept, std::memory_order_acq_rel);
    if (!holds_) delete kept;
}

CurrentFolderHeld::~CurrentFolderHeld() {
    if (holds_) delete held_current_folder.exchange(nullptr, std::memory_order_acq_rel);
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
