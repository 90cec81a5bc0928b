#pragma once
// What opening a file by name takes, for reading documents and settings
// (frame/document_reader) and for writing (frame/output_file) alike: the
// name rule, plain files only, the report's message for each system error,
// and the check that the file is not open already.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/open_files.h"

namespace brasko {

// How a name is found on disk: by the DOS name rules (frame/dos_names), or
// exactly as spelt, a path of this system.
enum class NameRule { dos, exact };

// True when the named file is a plain file that can be opened for reading (a
// directory, FIFO, device or socket never is); nothing stays open and nothing
// is shown, and nothing is waited for.
bool file_exists(std::string_view name, NameRule rule = NameRule::dos);

// The checks opening for writing makes before anything is touched ("Bad file
// name", "File already open"); the POSIX path of the name.
std::string path_for_writing(std::string_view name, NameRule rule = NameRule::dos);

// path_for_writing in its two steps, for a caller that looks at the path
// itself in between: the name checked and found by its rule; then "File
// already open" for a path where `found` (stat's answer for it, null when
// nothing is there) or the name is a file open now.
std::string checked_path_for_writing(std::string_view name, NameRule rule = NameRule::dos);
void refuse_if_open(std::string_view name, const std::string& path, const struct stat* found);

// The error report's message for an operating-system error met reading or
// writing a file.
const char* message_for_error(int error);

// The error report's message for an operating-system error met opening
// `path` for reading.
const char* message_for_read_open(int error, const std::string& path);

// The error report's message for an operating-system error met while
// creating, opening for writing or replacing a file.
const char* message_for_write_open(int error);

// Opens a plain file, and nothing else: a FIFO would wait for a writer or
// a reader, a device might never end. The name is looked at first, and what
// was opened (without waiting) is looked at again, in case the name changed
// in between. -1 with errno set when opening fails; -1 with `special` set when
// the name is no plain file. `opened` is what the handle was found to be.
int open_regular_file(const std::string& path, int flags, bool& special, struct stat& opened,
                      const struct stat* looked = nullptr);

// open_regular_file in its two steps: the name looked at and opened (the
// handle not yet looked at, O_NONBLOCK still set), and what was opened looked
// at: false, the handle closed, for anything but a plain file. `looked`,
// where given, is lstat's answer for the path a moment ago (the name rule's
// last look): a plain file or anything but a link is not looked at again.
int open_plain_name(const std::string& path, int flags, bool& special, const struct stat* looked = nullptr);
bool keep_if_plain(int handle, int flags, struct stat& opened);

// The identity of a file on disk found to be `info`, named `full_name`.
FileIdentity identity_of(const struct stat& info, std::string full_name);

// The identity of the file on disk behind `handle`, named `full_name`.
FileIdentity identity_on_disk(int handle, std::string full_name);

}  // namespace brasko
