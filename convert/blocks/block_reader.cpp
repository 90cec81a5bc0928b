#include "convert/blocks/block_reader.h"

#include <cstring>
#include <string_view>

#include "convert/line_rules.h"

namespace brasko {

std::size_t last_sure_line_end(const unsigned char* bytes, std::size_t size, LineEnds ends) {
    // End bytes are looked for from position 1 up to the one before the last
    // byte; the byte in front of each tells whether it surely ends a line.
    for (std::size_t limit = size < 2 ? 0 : size - 1; limit > 1;) {
        const void* found = memrchr(bytes + 1, ends.end, limit - 1);
        if (found == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        if (end_byte_surely_ends_line(ends, bytes[at - 1])) return at + (follows_line_end(ends, bytes[at + 1]) ? 2 : 1);
        limit = at;
    }
    return 0;
}

std::size_t last_paragraph_end(const unsigned char* bytes, std::size_t size, LineEnds ends, bool from_line_start) {
    const std::size_t last_end = last_sure_line_end(bytes, size, ends);
    // The latest cut that only format lines separate from the line looked at.
    std::size_t cut = last_end;
    const char other_rules[] = {'\0', static_cast<char>(ends.end)};
    for (std::size_t line_end = last_end; line_end > 0;) {
        // The end byte, and what followed it as part of the line end.
        const std::size_t end_byte = follows_line_end(ends, bytes[line_end - 1]) ? line_end - 2 : line_end - 1;
        const std::size_t start = last_sure_line_end(bytes, end_byte + 1, ends);
        // Bytes in front of the first sure line end may be the tail of a line.
        if (start == 0 && !from_line_start) return 0;
        const std::string_view line(reinterpret_cast<const char*>(bytes) + start, end_byte - start);
        line_end = start;
        // Lines of other rules (a NUL dropped, an end byte kept) are not
        // looked at: the cut goes in front of them.
        if (line.find_first_of(std::string_view(other_rules, 2)) != std::string_view::npos) {
            cut = start;
            continue;
        }
        const LineKind kind = line_kind(line);
        if (kind.kind == LineKind::ruler || kind.kind == LineKind::other_format) continue;
        if (kind.kind == LineKind::paragraph_end || closes_paragraph_keeping_layout(line)) return cut;
        cut = start;
    }
    return 0;
}

std::size_t cut_in_window(const unsigned char* bytes, std::size_t size, LineEnds ends, bool paragraph_ends) {
    return paragraph_ends ? last_paragraph_end(bytes, size, ends, false) : last_sure_line_end(bytes, size, ends);
}

}  // namespace brasko
