// The floor under any converter that reads a document and writes an RTF
// file through its own buffers: what reading the document and writing as
// many bytes as its RTF holds cost, in brasko's read size (64 KB) and write
// chunk (128 KB), with no translation at all.
//
// Usage: io_floor DOCUMENT OUTPUT RTF_BYTES MODE
//   MODE "io":   the bytes are written as read (the extra ones repeat them)
//   MODE "scan": each 16-byte chunk is also looked at once, as brasko's text
//                loop does: its special bytes found and counted, its soft
//                spaces written as blanks; no special byte is acted on.
// Prints the special bytes found (so that the pass cannot be left out).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "convert/byte_chunks.h"

namespace {

using namespace brasko;

constexpr std::size_t read_size = 64 * 1024;
constexpr std::size_t write_size = 128 * 1024;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void write_whole(int handle, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(handle, bytes, count);
        if (put <= 0) fail("write");
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

// The special bytes of brasko's text loop and the carriage return that ends a line.
ChunkMask special_bytes(Chunk chunk) {
    return ChunkMask((chunk & every(0xFE)) == every(0x1C)) | ChunkMask(chunk == every(0x1B)) |
           ChunkMask(chunk == every('\\')) | ChunkMask(chunk == every('{')) | ChunkMask(chunk == every('}')) |
           ChunkMask(chunk == every('\r'));
}

// Copies `count` bytes (a multiple of 16, padding included) to `out`,
// soft spaces as blanks; returns the special bytes among them.
std::uint64_t scan_and_copy(const unsigned char* from, std::size_t count, unsigned char* out) {
    std::uint64_t specials = 0;
    for (std::size_t at = 0; at < count; at += chunk_size) {
        const Chunk chunk = load_chunk(from + at);
        specials += static_cast<std::uint64_t>(bit_count(mask_bits(special_bytes(chunk))));
        const ChunkMask soft = chunk == every(0x1E);
        store_chunk(out + at, chunk ^ (std::bit_cast<Chunk>(soft) & every(0x1E ^ ' ')));
    }
    return specials;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: io_floor DOCUMENT OUTPUT RTF_BYTES io|scan\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) fail("open");
    const auto rtf_bytes = static_cast<std::uint64_t>(std::strtoull(argv[3], nullptr, 10));
    const bool scan = std::string_view(argv[4]) == "scan";
    struct stat info;
    if (::fstat(in, &info) != 0 || info.st_size <= 0) fail("fstat");
    const auto document_bytes = static_cast<std::uint64_t>(info.st_size);

    std::vector<unsigned char> block(read_size + chunk_size);
    // The bytes waiting for a whole chunk, and room for what one block adds.
    std::vector<unsigned char> pending(write_size + 4 * read_size);
    std::size_t held = 0;
    std::uint64_t read_in = 0, written = 0, specials = 0;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), read_size);
        if (got < 0) fail("read");
        if (got == 0) break;
        const auto count = static_cast<std::size_t>(got);
        read_in += count;
        unsigned char* into = pending.data() + held;
        if (scan) {
            specials += scan_and_copy(block.data(), (count + chunk_size - 1) / chunk_size * chunk_size, into);
        } else {
            std::memcpy(into, block.data(), count);
        }
        held += count;
        // The RTF grows with the document: as many bytes as it holds by now,
        // the extra ones repeating the block's.
        const std::uint64_t due = rtf_bytes * read_in / document_bytes;
        std::size_t extra = due > written + held ? static_cast<std::size_t>(due - written - held) : 0;
        extra = std::min(extra, 3 * read_size);
        while (extra > 0) {
            const std::size_t piece = std::min(extra, count);
            std::memcpy(pending.data() + held, into, piece);
            held += piece;
            extra -= piece;
        }
        const std::size_t whole = held / write_size * write_size;
        write_whole(out, pending.data(), whole);
        written += whole;
        std::memmove(pending.data(), pending.data() + whole, held - whole);
        held -= whole;
    }
    write_whole(out, pending.data(), held);
    written += held;
    // Whatever the document left short of the RTF's size.
    std::fill(block.begin(), block.end(), 0);
    while (written < rtf_bytes) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(rtf_bytes - written, read_size));
        write_whole(out, block.data(), count);
        written += count;
    }
    std::printf("%llu special bytes\n", static_cast<unsigned long long>(specials));
    return ::close(out) == 0 ? 0 : 1;
}
