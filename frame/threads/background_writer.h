#pragma once
// Writing a file's full buffers on a thread of its own, so that converting
// and the operating system's copying into the file go on at the same time.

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
struct LentPiece {
    std::size_t after_own = 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// The most lent pieces one chunk holds: one call of writev writes them all.
inline constexpr std::size_t most_lent_pieces = 16;

// A chunk's lent pieces, in the order they come in the file.
struct LentPieces {
    std::array<LentPiece, most_lent_pieces> pieces{};
    std::size_t count = 0;
};

// Writes the first `count` bytes of `own` with the lent pieces among them,
// every byte, trying again after an interruption or a partial write; returns
// 0 or the operating system's error.
int write_all_pieces(int handle, const unsigned char* own, std::size_t count, const LentPieces& lent);

// The thread, its queue of buffers waiting to be written and its spare
// buffers. Only the thread that started it talks to it.
struct BackgroundWriter;

// Ends the thread once everything queued is written.
struct EndBackgroundWriter {
    void operator()(BackgroundWriter* writer) const noexcept;
};
using BackgroundWriterHandle = std::unique_ptr<BackgroundWriter, EndBackgroundWriter>;

// Starts writing to the open handle; buffers exchanged are `buffer_size` bytes.
// The thread takes no signals: they stay with the program's own thread.
// On a single processor no thread is started: each hand-over writes at once,
// and failures are told exactly as the thread tells them. Null when no thread
// can be started, nor its buffers had (the caller then writes by itself).
BackgroundWriterHandle start_background_writer(int handle, std::size_t buffer_size);

// Queues the first `count` bytes of `buffer` and puts a buffer of the same
// size in its place that starts with the `keep` bytes that followed them,
// waiting while every spare one is still queued. Returns the first error the
// thread has met (0 for none) once the bytes that met it are written for
// certain, whatever the timing: three hand-overs later; after an error
// nothing more reaches the file.
// The chunk is the buffer's bytes with the `lent` pieces among them; their
// bytes must stay as they are until chunks_written counts this hand-over.
int hand_over(BackgroundWriter& writer, ByteBuffer& buffer, std::size_t count, std::size_t keep,
              const LentPieces& lent);

// The hand-overs, from the first, whose bytes are written by now (or were
// given up after an error): their lent bytes are no longer looked at.
std::size_t chunks_written(const BackgroundWriter& writer);

// Waits until chunks_written reaches `count` (at most the hand-overs so far).
void wait_until_chunks_written(BackgroundWriter& writer, std::size_t count);

// Waits until everything queued is in the file; returns the first error (0 for none).
int wait_until_written(BackgroundWriter& writer);

// Waits as wait_until_written does, then ends the thread; returns the first error.
int stop_background_writer(BackgroundWriterHandle& writer);

}  // namespace brasko
