#pragma once
// The program's list of open files, which the way out (frame/program_exit)
// closes without knowing what kind of file each is. Each thread has its own:
// files opened by a helper thread are never closed by the program's way out,
// nor the program's by a helper.

#include <cstdint>
#include <string>

namespace brasko {

// Which file an open one is, for "File already open".
struct FileIdentity {
    std::string full_name;  // absolute name on disk; for memory, the name it was opened with
    bool on_disk = false;   // false for memory, a caller's function
    std::uint64_t device = 0, inode = 0;
};

// What the list holds of one open file. The file's record keeps it and must
// not move while it is on the list.
struct OpenFile {
    void* file = nullptr;  // the record this stands for
    // Writes out what it can and closes the file, reporting nothing; takes
    // this off the list.
    void (*close_quietly)(void* file) noexcept = nullptr;
    FileIdentity identity = {};
    OpenFile* next = nullptr;
};

// Puts the entry first on the calling thread's list.
void add_open_file(OpenFile& entry) noexcept;

// Takes the entry off the list (nothing when it is not on it).
void remove_open_file(OpenFile& entry) noexcept;

// The first entry of the calling thread's list; nullptr when no file is open.
const OpenFile* first_open_file() noexcept;

// Closes every open file of the calling thread, writing out their buffers;
// failures are not reported.
void close_all_files() noexcept;

}  // namespace brasko
