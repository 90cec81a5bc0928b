#pragma once
// Sixteen bytes at a time: the compiler's vectors (SSE2 on x86-64, NEON on
// aarch64, plain words elsewhere) for finding the bytes of a line that need
// handling of their own. The same bits come out on every platform.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brasko {

using Chunk = unsigned char __attribute__((vector_size(16)));
// A comparison's answer: 0xFF in each byte that matched, 0 in every other.
using ChunkMask = signed char __attribute__((vector_size(16)));
constexpr std::size_t chunk_size = sizeof(Chunk);
// A window is four chunks: one 64-bit mask.
constexpr std::size_t window_size = 4 * chunk_size;

// A chunk of sixteen copies of the byte.
constexpr Chunk every(unsigned char b) { return Chunk{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}; }

// Sixteen bytes from anywhere (no alignment needed).
inline Chunk load_chunk(const unsigned char* bytes) {
    Chunk chunk;
    std::memcpy(&chunk, bytes, chunk_size);
    return chunk;
}

// Sixteen bytes to anywhere.
inline void store_chunk(unsigned char* bytes, Chunk chunk) { std::memcpy(bytes, &chunk, chunk_size); }

// Bit i set where byte i of the mask is set, by plain arithmetic on two words.
inline std::uint32_t mask_bits_portable(ChunkMask mask) {
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    std::uint32_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        std::uint32_t half_bits;
        if constexpr (std::endian::native == std::endian::little) {
            // Each byte's top bit multiplied into place in the top byte.
            half_bits = static_cast<std::uint32_t>(((halves[half] & 0x8080808080808080u) * 0x0002040810204081u) >> 56);
        } else {
            half_bits = 0;
            for (int byte = 0; byte < 8; ++byte) {
                if ((halves[half] >> (56 - 8 * byte)) & 0x80u) half_bits |= 1u << byte;
            }
        }
        bits |= half_bits << (8 * half);
    }
    return bits;
}

// The same bits, by the processor's own instruction where there is one.
inline std::uint32_t mask_bits(ChunkMask mask) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(mask)));
#else
    return mask_bits_portable(mask);
#endif
}

// The mask of the window at `window`, bit i for byte i, where `test` (a
// chunk to its ChunkMask) matches.
template <typename Test>
[[gnu::always_inline]] inline std::uint64_t window_bits(const unsigned char* window, Test test) {
    // Written out: the compiler keeps a loop of four otherwise, with its counting.
    const auto bits_of = [&](std::size_t chunk) {
        return std::uint64_t{mask_bits(test(load_chunk(window + chunk * chunk_size)))} << (chunk * chunk_size);
    };
    return bits_of(0) | bits_of(1) | bits_of(2) | bits_of(3);
}

// The bits set in a word. std::popcount is a library call where the
// processor's instruction is not assumed (plain x86-64); this is a few
// instructions inline.
constexpr int bit_count(std::uint64_t bits) {
#if defined(__POPCNT__) || !defined(__x86_64__)
    return std::popcount(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
#endif
}

// Bits below `count` (0 to 64).
constexpr std::uint64_t low_bits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace brasko
