#pragma once
// The RTF files one run of several documents has written, so that a later
// document whose RTF file is one of them (the same name, another spelling
// of it, a link to it) does not overwrite what the run wrote.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brasko {

struct WrittenRtfFiles {
    struct Written {
        std::string full_name;  // absolute, as the name resolves
        std::uint64_t device = 0, inode = 0;  // the file on disk; 0 when it could not be looked at
        std::string document;   // the document it was written from, as named
    };
    std::vector<Written> files;
};

// The document the run wrote the named RTF file from; nullptr when it wrote none there.
const std::string* written_from(const WrittenRtfFiles& written, std::string_view rtf_name);

// Notes that the run wrote the named RTF file from the document.
void note_written(WrittenRtfFiles& written, std::string_view rtf_name, std::string_view document);

// What a document's line says when it is not converted for that:
// "skipped, A.RTF was written from A.DOC".
std::string written_before_text(std::string_view rtf_name, std::string_view document);

}  // namespace brasko
