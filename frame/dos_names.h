#pragma once
// DOS file names on a POSIX file system: "\" and "/" both separate
// directories, a drive letter is accepted and dropped, and a name that does not
// open as given is matched component by component without regard to case.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace brasko {

// True when the name holds a wildcard, a control byte or a byte DOS forbids
// (a colon is allowed only right after a leading drive letter).
bool is_bad_file_name(std::string_view name);

// The name as a POSIX path: separators made "/", a leading drive letter dropped.
std::string posix_path(std::string_view name);

// The path to use for an existing file: the path as given when it exists,
// otherwise each component matched without regard to case (the exact spelling
// first, then the first in byte order); a final component that matches nothing
// keeps the spelling given, so that a new file gets the name as built.
std::string resolve_name(std::string_view name);

// What the last look at the path resolve_name gave found there, so that
// whoever opens it next need not ask again: lstat's answer when it found
// something (`seen`), or that nothing of that name is there (`missing`).
// Neither when no look was made at that very path (a name found in a folder
// just listed, or below a folder that matches nothing).
struct LastLook {
    bool seen = false;
    bool missing = false;
    struct stat info {};
};

// resolve_name, telling what its last look found.
std::string resolve_name(std::string_view name, LastLook& look);

// The case rule lists a folder once a run and keeps the listing: a file that
// this run creates is added with note_created (`path` as resolve_name gave
// it). A file another program creates meanwhile is found under the spelling
// it was created with, the only spelling looked at for a name the listing
// lacks.
void note_created(std::string_view path);

// The RTF file's name: the document name up to the first "." of its last
// component, then ".RTF"; a "." inside a directory name does not count.
std::string output_name_for(std::string_view document_name);

// The folder part of a DOS name: up to and with its last separator ("\\",
// "/" or a drive's ":"); "" for a name without one.
std::string folder_of(std::string_view name);

// The RTF file's name in another folder: the name output_name_for gives,
// without the document's own folder, in `folder`.
std::string output_name_in(std::string_view folder, std::string_view document_name);

// The absolute, normalised form of a POSIX path (for comparing open names).
std::string absolute_path(std::string_view path);

// While one lives, the current folder is asked of the system once, not for
// every name made absolute: a run of many documents never changes it, and
// each document's names would otherwise ask several times. Whoever holds
// one must not change the current folder meanwhile. One at a time; a second
// held meanwhile changes nothing.
class CurrentFolderHeld {
public:
    CurrentFolderHeld();
    ~CurrentFolderHeld();
    CurrentFolderHeld(const CurrentFolderHeld&) = delete;
    CurrentFolderHeld& operator=(const CurrentFolderHeld&) = delete;

private:
    bool holds_ = false;
};

}  // namespace brasko
