#pragma once
// Writing a file's full buffers on a thread of its own, so that converting
// and the operating system's copying into the file go on at the same time.

#include <cstddef>
#include <memory>
#include <vector>

namespace brasko {

// Writes every byte to the handle, trying again after an interruption;
// returns 0 or the operating system's error.
int write_all(int handle, const unsigned char* bytes, std::size_t count);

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
int hand_over(BackgroundWriter& writer, std::vector<unsigned char>& buffer, std::size_t count, std::size_t keep);

// Waits until everything queued is in the file; returns the first error (0 for none).
int wait_until_written(BackgroundWriter& writer);

// Waits as wait_until_written does, then ends the thread; returns the first error.
int stop_background_writer(BackgroundWriterHandle& writer);

}  // namespace brasko
