#include "frame/threads/background_writer.h"

#include "frame/threads/helper_thread.h"
#include "frame/threads/spin_wait.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace brasko {

namespace {

// One buffer in the caller's hands, one being written, the rest queued or
// spare: enough to keep both threads busy, small enough for constant memory.
constexpr std::size_t buffer_count = 4;
// The spares: hand-over k gets one only once the buffer of hand-over k - 3
// is written.
constexpr std::size_t buffers_in_flight = buffer_count - 1;

struct Queued {
    ByteBuffer bytes;
    std::size_t count = 0;
    BorrowedPieces borrowed;
    std::size_t number = 0;  // the hand-over it came with, from 0
};

}  // namespace

struct BackgroundWriter {
    int handle = -1;
    std::mutex lock;
    WakeUp work_queued;                      // the thread sleeps on it
    WakeUp work_done;                        // the caller sleeps on it
    std::array<Queued, buffer_count> queue;  // a ring: `first` and `queued`
    std::size_t first = 0;
    std::atomic<std::size_t> queued = 0;  // read without the lock while spinning
    std::vector<ByteBuffer> spares;
    bool writing = false;
    std::atomic<bool> stopping = false;
    std::size_t handed_over = 0;           // hand-overs so far
    std::atomic<std::size_t> written = 0;  // hand-overs written (read without the lock)
    int error = 0;
    std::size_t failed_number = 0;  // the hand-over whose bytes met the error
    std::thread thread;
};

namespace {

// The caller's wait for the thread: with the lock held on entry and return;
// `done` is asked with the lock held.
template <typename Done>
void wait_while_busy(BackgroundWriter& writer, std::unique_lock<std::mutex>& held, Done done) {
    if (done()) return;
    held.unlock();
    sleep_until(writer.work_done, [&] {
        const std::lock_guard<std::mutex> asking(writer.lock);
        return done();
    });
    held.lock();
}

void write_queued_buffers(BackgroundWriter& writer) {
    std::unique_lock<std::mutex> held(writer.lock);
    for (;;) {
        if (writer.queued == 0 && !writer.stopping) {
            held.unlock();
            const auto work_or_stop = [&] { return writer.queued > 0 || writer.stopping; };
            if (!spin_until(work_or_stop)) sleep_until(writer.work_queued, work_or_stop);
            held.lock();
        }
        if (writer.queued == 0) return;
        Queued next = std::move(writer.queue[writer.first]);
        writer.first = (writer.first + 1) % buffer_count;
        --writer.queued;
        writer.writing = true;
        const bool failed_before = writer.error != 0;
        held.unlock();
        // After a failure nothing more is written: the file keeps what it had.
        const int error =
            failed_before ? 0 : write_all_pieces(writer.handle, next.bytes.data(), next.count, next.borrowed);
        held.lock();
        if (error != 0 && writer.error == 0) {
            writer.error = error;
            writer.failed_number = next.number;
        }
        writer.spares.push_back(std::move(next.bytes));
        writer.written = next.number + 1;
        writer.writing = false;
        notify_one(writer.work_done);
    }
}

}  // namespace

BackgroundWriterHandle start_background_writer(int handle, std::size_t buffer_size, WriterThread thread) {
    // On one or two processors a thread would only take turns with the
    // caller's and the translating helper's, with a wake-up across processors
    // for every buffer: the writing is done at once instead.
    static const bool thread_pays = usable_processors() >= 3;
    try {
        BackgroundWriterHandle writer(new BackgroundWriter);
        writer->handle = handle;
        if (thread == WriterThread::never || (!thread_pays && thread == WriterThread::where_it_pays)) return writer;
        writer->spares.reserve(buffer_count);
        for (std::size_t i = 0; i < buffers_in_flight; ++i) writer->spares.emplace_back(buffer_size);
        writer->thread = start_thread_with_signals_blocked([raw = writer.get()] { write_queued_buffers(*raw); });
        if (!writer->thread.joinable()) return nullptr;
        return writer;
    } catch (const std::bad_alloc&) {
        // Without the memory for the thread and its buffers the caller writes by itself.
        return nullptr;
    }
}

namespace {

// Without a thread: the bytes are written at once, and a failure is told as
// the thread would tell it, three hand-overs later, so that a run on one
// processor meets it at the same place as a run on many.
int write_at_once(BackgroundWriter& writer, ByteBuffer& buffer, std::size_t count, std::size_t keep,
                  const BorrowedPieces& borrowed) {
    const std::size_t number = writer.handed_over++;
    // After a failure nothing more is written: the file keeps what it had.
    if (writer.error == 0) {
        if (const int error = write_all_pieces(writer.handle, buffer.data(), count, borrowed)) {
            writer.error = error;
            writer.failed_number = number;
        }
    }
    writer.written = number + 1;
    std::memmove(buffer.data(), buffer.data() + count, keep);
    const bool told_by_now = writer.failed_number + buffers_in_flight <= number;
    return writer.error != 0 && told_by_now ? writer.error : 0;
}

}  // namespace

int hand_over(BackgroundWriter& writer, ByteBuffer& buffer, std::size_t count, std::size_t keep,
              const BorrowedPieces& borrowed) {
    if (!writer.thread.joinable()) return write_at_once(writer, buffer, count, keep, borrowed);
    std::unique_lock<std::mutex> held(writer.lock);
    // The spare first, so that the bytes kept can move into it.
    wait_while_busy(writer, held, [&] { return !writer.spares.empty(); });
    ByteBuffer next = std::move(writer.spares.back());
    writer.spares.pop_back();
    std::memcpy(next.data(), buffer.data() + count, keep);
    const std::size_t number = writer.handed_over++;
    writer.queue[(writer.first + writer.queued) % buffer_count] = Queued{std::move(buffer), count, borrowed, number};
    ++writer.queued;
    notify_one(writer.work_queued);
    buffer = std::move(next);
    // Only an error of a buffer that is written for certain by now, however
    // fast the thread was: the same bytes meet a failure at the same place.
    const bool surely_written = writer.failed_number + buffers_in_flight <= number;
    return writer.error != 0 && surely_written ? writer.error : 0;
}

std::size_t chunks_written(const BackgroundWriter& writer) { return writer.written; }

void wait_until_chunks_written(BackgroundWriter& writer, std::size_t count) {
    if (!writer.thread.joinable()) return;  // written at once
    std::unique_lock<std::mutex> held(writer.lock);
    wait_while_busy(writer, held, [&] { return writer.written >= count; });
}

int wait_until_written(BackgroundWriter& writer) {
    if (!writer.thread.joinable()) return writer.error;
    std::unique_lock<std::mutex> held(writer.lock);
    wait_while_busy(writer, held, [&] { return writer.queued == 0 && !writer.writing; });
    return writer.error;
}

int stop_background_writer(BackgroundWriterHandle& writer) {
    if (!writer) return 0;
    const int error = wait_until_written(*writer);
    writer.reset();
    return error;
}

namespace {

class BackgroundChunkWriter : public ChunkWriter {
public:
    explicit BackgroundChunkWriter(BackgroundWriterHandle writer) : writer_(std::move(writer)) {}
    int hand_over(ByteBuffer& buffer, std::size_t count, std::size_t keep, const BorrowedPieces& borrowed) override {
        return brasko::hand_over(*writer_, buffer, count, keep, borrowed);
    }
    std::size_t chunks_written() const override { return brasko::chunks_written(*writer_); }
    void wait_until_chunks_written(std::size_t count) override { brasko::wait_until_chunks_written(*writer_, count); }
    int wait_until_written() override { return brasko::wait_until_written(*writer_); }

private:
    BackgroundWriterHandle writer_;
};

std::unique_ptr<ChunkWriter> chunk_writer_of(BackgroundWriterHandle writer) {
    if (!writer) return nullptr;
    try {
        return std::make_unique<BackgroundChunkWriter>(std::move(writer));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<ChunkWriter> make_background_chunk_writer(int handle, std::size_t buffer_size) {
    return chunk_writer_of(start_background_writer(handle, buffer_size));
}

std::unique_ptr<ChunkWriter> make_threaded_chunk_writer(int handle, std::size_t buffer_size) {
    return chunk_writer_of(start_background_writer(handle, buffer_size, WriterThread::always));
}

std::unique_ptr<ChunkWriter> make_unthreaded_chunk_writer(int handle, std::size_t buffer_size) {
    return chunk_writer_of(start_background_writer(handle, buffer_size, WriterThread::never));
}

void EndBackgroundWriter::operator()(BackgroundWriter* writer) const noexcept {
    {
        const std::lock_guard<std::mutex> held(writer->lock);
        writer->stopping = true;
    }
    notify_all(writer->work_queued);
    // The thread (where there is one) writes what is still queued before it ends.
    if (writer->thread.joinable()) writer->thread.join();
    delete writer;
}

}  // namespace brasko
