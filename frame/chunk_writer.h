#pragma once
// The full chunks of a file being written, and where they go once the file
// grows large: to a writer the conversion chose for large output (the
// background writer of frame/threads), or, with none, the file writes each
// chunk itself. The file knows no thread.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace brasko {

// An allocator that leaves the bytes of a buffer as they are when it is made
// or grown: the pages of a large buffer not yet written into take no memory.
template <typename T>
struct LeftAsTheyAre : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = LeftAsTheyAre<U>;
    };
    LeftAsTheyAre() = default;
    template <typename U>
    LeftAsTheyAre(const LeftAsTheyAre<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// A file's buffer. Made or grown, its bytes have no values: a buffer written
// into is read only where it was written; one for reading is cleared first.
using ByteBuffer = std::vector<unsigned char, LeftAsTheyAre<unsigned char>>;

// Bytes of a chunk that stay where their owner keeps them instead of being
// copied into the chunk's buffer: written after the first `after_own` bytes
// of the buffer's part of the chunk.
struct BorrowedPiece {
    std::size_t after_own = 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// The most borrowed pieces one chunk holds: one call of writev writes them all.
inline constexpr std::size_t most_borrowed_pieces = 16;

// A chunk's borrowed pieces, in the order they come in the file.
struct BorrowedPieces {
    std::array<BorrowedPiece, most_borrowed_pieces> pieces{};
    std::size_t count = 0;
};

// Writes the first `count` bytes of `own` with the borrowed pieces among them,
// every byte, trying again after an interruption or a partial write; returns
// 0 or the operating system's error.
int write_all_pieces(int handle, const unsigned char* own, std::size_t count, const BorrowedPieces& borrowed);

// Takes a file's full chunks and writes them in order, at once or later.
class ChunkWriter {
public:
    // Ends once everything handed over is written.
    virtual ~ChunkWriter() = default;
    // Queues the first `count` bytes of `buffer` (with the `borrowed` pieces
    // among them) and leaves in `buffer` a buffer of the same size that
    // starts with the `keep` bytes that followed them. Returns the first
    // error met (0 for none) once the bytes that met it are written for
    // certain, whatever the timing; after an error nothing more is written.
    // Borrowed bytes must stay as they are until chunks_written counts this one.
    virtual int hand_over(ByteBuffer& buffer, std::size_t count, std::size_t keep, const BorrowedPieces& borrowed) = 0;
    // The hand-overs, from the first, whose bytes are written by now.
    virtual std::size_t chunks_written() const = 0;
    // Waits until chunks_written reaches `count` (at most the hand-overs so far).
    virtual void wait_until_chunks_written(std::size_t count) = 0;
    // Waits until everything handed over is in the file; the first error (0 for none).
    virtual int wait_until_written() = 0;
};

// Makes the writer of the full chunks for a file's handle, its buffers of
// `buffer_size` bytes; null when none can be had (the file writes by itself).
using ChunkWriterMaker = std::unique_ptr<ChunkWriter> (*)(int handle, std::size_t buffer_size);

}  // namespace brasko
