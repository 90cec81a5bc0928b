#pragma once
// A file written anew under a name that may hold an old one: the new bytes go
// to a file of their own beside it ("<name>.new", created exclusively, with
// the old file's permission bits, owner and group), which takes the old one's
// place only once it is complete. A failure, a stop or a signal on the way
// leaves the old file as it was and removes the new one.

#include <string>
#include <string_view>

#include "frame/output_file.h"

namespace brasko {

// What a replacement does where no old file stands.
enum class WithoutOldFile {
    write_in_place,  // the file is made under its own name: a failure leaves what was written
    write_beside,    // beside and renamed, as over an old file
};

// The new file while it is written, and where it goes. It must not move.
struct FileReplacement {
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Removes the new file unless it was put in place.
    ~FileReplacement();

    OutputFile file;
    std::string target;  // the file replaced: the name, every symbolic link followed
    std::string beside;  // the new file's own name; empty when written where it goes
    bool placed = false;
};

// Opens `replacement.file` for writing the named file anew. Refused with the
// error report before anything is made, as open_for_writing refuses: a bad
// name, a name already open, no plain file, a file the user may not write.
// In a folder that takes no new file, an old file is rewritten where it is.
void open_replacement(FileReplacement& replacement, std::string_view name, WithoutOldFile without_old,
                      NameRule rule = NameRule::dos);

// Writes out and closes the new file and puts it in its place; with
// `durable`, has the system put it on the disk first.
void finish_replacement(FileReplacement& replacement, bool durable);

}  // namespace brasko
