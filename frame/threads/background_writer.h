#pragma once
// Writing a file's full buffers on a thread of its own, so that converting
// and the operating system's copying into the file go on at the same time.

#include <cstddef>
#include <memory>

#include "frame/chunk_writer.h"

namespace brasko {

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
// On one or two processors no thread is started (unless `thread` says
// always; never, with `never`): each hand-over writes at once, and failures
// are told exactly as the thread tells them. Null when no thread can be
// started, nor its buffers had (the caller then writes by itself).
enum class WriterThread { where_it_pays, always, never };
BackgroundWriterHandle start_background_writer(int handle, std::size_t buffer_size,
                                               WriterThread thread = WriterThread::where_it_pays);

// Queues the first `count` bytes of `buffer` and puts a buffer of the same
// size in its place that starts with the `keep` bytes that followed them,
// waiting while every spare one is still queued. Returns the first error the
// thread has met (0 for none) once the bytes that met it are written for
// certain, whatever the timing: three hand-overs later; after an error
// nothing more reaches the file.
// The chunk is the buffer's bytes with the `borrowed` pieces among them; their
// bytes must stay as they are until chunks_written counts this hand-over.
int hand_over(BackgroundWriter& writer, ByteBuffer& buffer, std::size_t count, std::size_t keep,
              const BorrowedPieces& borrowed);

// The hand-overs, from the first, whose bytes are written by now (or were
// given up after an error): their borrowed bytes are no longer looked at.
std::size_t chunks_written(const BackgroundWriter& writer);

// Waits until chunks_written reaches `count` (at most the hand-overs so far).
void wait_until_chunks_written(BackgroundWriter& writer, std::size_t count);

// Waits until everything queued is in the file; returns the first error (0 for none).
int wait_until_written(BackgroundWriter& writer);

// Waits as wait_until_written does, then ends the thread; returns the first error.
int stop_background_writer(BackgroundWriterHandle& writer);

// The background writer as the writer of a file's full chunks (a
// ChunkWriterMaker, for hand_full_chunks_to): null when it cannot be had.
std::unique_ptr<ChunkWriter> make_background_chunk_writer(int handle, std::size_t buffer_size);

// The same with a thread of its own on any machine, so that the thread's
// path is tried where the program would not take it (a two-processor CI).
std::unique_ptr<ChunkWriter> make_threaded_chunk_writer(int handle, std::size_t buffer_size);

// The same without a thread on any machine: for a file written between
// the blocks of the block path, whose helpers keep the other processors
// busy (a writer's thread there waits for most chunks, and must be woken).
std::unique_ptr<ChunkWriter> make_unthreaded_chunk_writer(int handle, std::size_t buffer_size);

}  // namespace brasko
