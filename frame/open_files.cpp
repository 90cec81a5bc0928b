#include "frame/open_files.h"

namespace brasko {

namespace {

thread_local OpenFile* open_files = nullptr;

}  // namespace

void add_open_file(OpenFile& entry) noexcept {
    entry.next = open_files;
    open_files = &entry;
}

void remove_open_file(OpenFile& entry) noexcept {
    for (OpenFile** link = &open_files; *link != nullptr; link = &(*link)->next) {
        if (*link == &entry) {
            *link = entry.next;
            break;
        }
    }
    entry.next = nullptr;
}

const OpenFile* first_open_file() noexcept { return open_files; }

void close_all_files() noexcept {
    // Failures are passed over: this runs on the way out, after a report.
    while (open_files != nullptr) {
        OpenFile& entry = *open_files;
        entry.close_quietly(entry.file);
        // A file that failed to take itself off is taken off here, so that the way out ends.
        if (open_files == &entry) remove_open_file(entry);
    }
}

}  // namespace brasko
