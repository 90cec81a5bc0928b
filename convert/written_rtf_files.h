#pragma once
// The RTF files one run of several documents has written, so that a later
// document whose RTF file is one of them (the same name, another spelling
// of it, a link to it) does not overwrite what the run wrote.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/kept_texts.h"

namespace brasko {

// A run of many thousand documents keeps every one of its RTF files: their
// folders once each, their names and documents in kept texts, and two tables
// find a file by its name and by its place on disk in one look, whatever the
// number.
struct WrittenRtfFiles {
    struct Written {
        std::uint64_t device = 0, inode = 0;  // the file on disk; 0 when it could not be looked at
        std::uint32_t folder = 0;             // its number in `folders`
        // In `names`: the name in that folder, then the document it was written from, as named.
        std::uint32_t name_at = 0;
    };
    // Each folder written into, absolute, as it resolves, upper-cased; its number.
    std::map<std::string, std::uint32_t, std::less<>> folders;
    KeptTexts names;
    std::vector<Written> files;
    std::vector<std::uint32_t> by_name, by_place;  // a file's index + 1; 0 empty
};

// Room for `count` files to come: a run knows how many documents it has.
void expect_written(WrittenRtfFiles& written, std::size_t count);

// The RTF file a name stands for, looked at once for all that a document
// asks of it: the path the name rule finds, the absolute name of that path
// upper-cased (names that differ only in case are one), and where the file
// is on disk.
struct RtfFile {
    std::string path;
    std::string folded_name;
    std::uint64_t device = 0, inode = 0;  // 0 when nothing could be looked at
    bool missing = false;                 // nothing of that name
};
RtfFile look_at_rtf_file(std::string_view rtf_name);

// The document the run wrote the RTF file from; nothing when it wrote none there.
std::optional<std::string_view> written_from(const WrittenRtfFiles& written, const RtfFile& rtf);

// Notes that the run wrote the RTF file from the document; `rtf` as looked
// at before it was written (only its place on disk is looked at again: a
// file written beside and renamed is a new one).
void note_written(WrittenRtfFiles& written, const RtfFile& rtf, std::string_view document);

// What a document's line says when it is not converted for that:
// "skipped, A.RTF was written from A.DOC".
std::string written_before_text(std::string_view rtf_name, std::string_view document);

}  // namespace brasko
