#include "convert/blocks/block_reader.h"

#include <algorithm>
#include <cstring>

namespace brasko {

std::size_t last_sure_line_end(const unsigned char* bytes, std::size_t size) {
    // A CR with a byte before it that is neither LF (LF CR stays in a line)
    // nor NUL (which counts as absent) ends a line wherever the line began.
    // CRs are looked for from position 1 up to the one before the last byte.
    for (std::size_t limit = size < 2 ? 0 : size - 1; limit > 1;) {
        const void* found = memrchr(bytes + 1, carriage_return, limit - 1);
        if (found == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        if (bytes[at - 1] != line_feed && bytes[at - 1] != 0) return at + (bytes[at + 1] == line_feed ? 2 : 1);
        limit = at;
    }
    return 0;
}

BlockCut read_block(TextFile& document, std::size_t block_bytes, BlockBytes& block,
                    std::vector<unsigned char>& carried) {
    // A long line carried over gets fresh bytes after it, so that it is not
    // searched again and again for a handful of new ones.
    block.buffer.resize(std::max(block_bytes, carried.size() + block_bytes / 2 + 2));
    std::copy(carried.begin(), carried.end(), block.buffer.begin());
    const std::size_t got =
        read_bytes(document, block.buffer.data() + carried.size(), block.buffer.size() - carried.size());
    const std::size_t size = carried.size() + got;
    const bool last = size < block.buffer.size();  // the end of data came first
    const std::size_t end = last ? size : last_sure_line_end(block.buffer.data(), size);
    const auto bytes = block.buffer.begin();
    carried.assign(bytes + static_cast<std::ptrdiff_t>(end), bytes + static_cast<std::ptrdiff_t>(size));
    if (end == 0) return size == 0 ? BlockCut::nothing_left : BlockCut::no_clear_line_end;
    block.size = end;
    return last ? BlockCut::last_block : BlockCut::block;
}

}  // namespace brasko
