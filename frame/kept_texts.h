#pragma once
// Short texts kept to the end of a run (the names of a folder listed, the RTF
// files written), one after the other in blocks that never move: many
// thousand of them cost what they hold, without the spare room and the copy
// of a buffer that doubles as it grows.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brasko {

struct KeptTexts {
    // The first block is small (most folders hold few names), each next one
    // twice the one before, up to this.
    static constexpr std::size_t largest_block = 64 * 1024;
    static constexpr std::size_t first_block = 512;
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size;
    };
    std::vector<Block> blocks;
    std::size_t used = 0;  // of the last block
};

// Keeps the texts one after the other, each followed by a NUL; where the
// first lies. Nothing when together they do not fit in one block (no name
// on disk is that long) or the places run out.
inline std::optional<std::uint32_t> keep_texts(KeptTexts& kept, std::initializer_list<std::string_view> texts) {
    std::size_t size = 0;
    for (const std::string_view text : texts) size += text.size() + 1;
    if (size > KeptTexts::largest_block) return std::nullopt;
    if (kept.blocks.empty() || kept.used + size > kept.blocks.back().size) {
        // Below 2^16 blocks: a place + 1 still fits in 32 bits.
        if (kept.blocks.size() >= UINT16_MAX) return std::nullopt;
        std::size_t block = kept.blocks.empty() ? KeptTexts::first_block
                                                : std::min(2 * kept.blocks.back().size, KeptTexts::largest_block);
        while (block < size) block *= 2;
        kept.blocks.push_back({std::unique_ptr<char[]>(new char[block]), block});  // left as they are
        kept.used = 0;
    }
    // A place is the block's number and where in it, 16 bits each.
    const std::size_t at = (kept.blocks.size() - 1) << 16 | kept.used;
    char* into = kept.blocks.back().bytes.get() + kept.used;
    for (const std::string_view text : texts) {
        if (!text.empty()) std::memcpy(into, text.data(), text.size());
        into[text.size()] = '\0';
        into += text.size() + 1;
    }
    kept.used += size;
    return static_cast<std::uint32_t>(at);
}

// The text kept at `place`, up to its NUL.
inline std::string_view kept_text(const KeptTexts& kept, std::uint32_t place) {
    return std::string_view(kept.blocks[place >> 16].bytes.get() + (place & 0xFFFFu));
}

}  // namespace brasko
