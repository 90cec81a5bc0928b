#include "convert/blocks/block_reader.h"

#include <algorithm>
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

std::size_t last_paragraph_end(const unsigned char* bytes, std::size_t size, LineEnds ends) {
    const std::size_t last_end = last_sure_line_end(bytes, size, ends);
    // The latest cut that only format lines separate from the line looked at.
    std::size_t cut = last_end;
    const char other_rules[] = {'\0', static_cast<char>(ends.end)};
    for (std::size_t line_end = last_end; line_end > 0;) {
        // The end byte, and what followed it as part of the line end.
        const std::size_t end_byte = follows_line_end(ends, bytes[line_end - 1]) ? line_end - 2 : line_end - 1;
        const std::size_t start = last_sure_line_end(bytes, end_byte + 1, ends);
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

BlockCut read_block(DocumentReader& document, std::size_t block_bytes, BlockBytes& block,
                    std::vector<unsigned char>& carried, bool paragraph_ends) {
    // A long line carried over gets fresh bytes after it, so that it is not
    // searched again and again for a handful of new ones.
    block.buffer.resize(std::max(block_bytes, carried.size() + block_bytes / 2 + 2));
    std::copy(carried.begin(), carried.end(), block.buffer.begin());
    const std::size_t got =
        read_bytes(document, block.buffer.data() + carried.size(), block.buffer.size() - carried.size());
    const std::size_t size = carried.size() + got;
    const bool last = size < block.buffer.size();  // the end of data came first
    block.line_ends = line_ends_of(document);
    const std::size_t end = last             ? size
                            : paragraph_ends ? last_paragraph_end(block.buffer.data(), size, block.line_ends)
                                             : last_sure_line_end(block.buffer.data(), size, block.line_ends);
    const auto bytes = block.buffer.begin();
    carried.assign(bytes + static_cast<std::ptrdiff_t>(end), bytes + static_cast<std::ptrdiff_t>(size));
    if (end == 0) return size == 0 ? BlockCut::nothing_left : BlockCut::no_clear_line_end;
    block.size = end;
    return last ? BlockCut::last_block : BlockCut::block;
}

}  // namespace brasko
