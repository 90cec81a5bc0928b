#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "frame/dos_names.h"

namespace brasko {

namespace {

// Written files are handed on (to their chunk writer, where the program
// chose one) a chunk at a time (fewer, larger hand-overs), each as soon as it
// is full: where a failed write is met then depends on the bytes alone, not
// on the pieces they were written in. A whole chunk and the largest room
// reserved just before it filled.
constexpr std::size_t write_buffer_size = write_chunk + largest_reservation;

// Gives the open file the owner, group and permission bits, as far as the
// process and the file system allow: what they refuse stays as created.
void take_ownership(int handle, const FileOwnership& like) {
    // Owner first: a change of owner clears the set-id bits.
    const uid_t owner = static_cast<uid_t>(like.owner);
    const gid_t group = static_cast<gid_t>(like.group);
    const uid_t same_owner = static_cast<uid_t>(-1);
    if (fchown(handle, owner, group) != 0 && fchown(handle, same_owner, group) != 0) {
        // Neither may be set: the file stays the user's own.
    }
    if (fchmod(handle, static_cast<mode_t>(like.mode & 07777u)) != 0) {
        // The file system keeps no such bits: the file stays private.
    }
}

// Hands the first `count` bytes of `own`, with the borrowed pieces among
// them, to the sink in order, each piece where it lies; 0 or the error.
int hand_all_pieces(const ByteSink& sink, const unsigned char* own, std::size_t count, const BorrowedPieces& borrowed) {
    const auto hand = [&](const unsigned char* bytes, std::size_t size) {
        const int failed = size > 0 ? sink.write(sink.context, bytes, size) : 0;
        // Below -1 the answer is the system's error number, as a disk's (-ENOSPC: "Disk full").
        return failed < -1 && failed != INT_MIN ? -failed : failed != 0 ? EIO : 0;
    };
    std::size_t own_from = 0;
    for (std::size_t i = 0; i < borrowed.count; ++i) {
        const BorrowedPiece& piece = borrowed.pieces[i];
        if (const int error = hand(own + own_from, piece.after_own - own_from)) return error;
        if (const int error = hand(piece.bytes, piece.size)) return error;
        own_from = piece.after_own;
    }
    return hand(own + own_from, count - own_from);
}

}  // namespace

// ---- the handle ----

// A memory file takes copies of what it is lent; a disk file and a
// function's file write the bytes lent where they lie.
bool OutputFile::lends_nothing() const { return handle_ < 0 && sink_.write == nullptr; }

// The bytes the file hands on at once: a disk file's chunk; a memory file's
// whole buffer, whenever it is full.
std::size_t OutputFile::chunk_size() const { return lends_nothing() ? buffer_.size() : write_chunk; }

// Hands on the buffer's first `count` bytes and keeps the `keep` bytes after
// them at its start; 0 or the operating system's error. With `more_to_come`
// the bytes may still be on their way when this returns (an error then is
// that of a chunk written for certain by now, so that the same bytes always
// meet it at the same place); without, they are in the file.
int OutputFile::pass_on(std::size_t count, std::size_t keep, bool more_to_come) {
    unsigned char* bytes = buffer_.data();
    if (memory_output_ != nullptr) {
        memory_output_->append(reinterpret_cast<const char*>(bytes), count);
        std::memmove(bytes, bytes + count, keep);
        return 0;
    }
    // The borrowed pieces go with this chunk; the next starts without.
    const BorrowedPieces borrowed = borrowed_;
    borrowed_.count = 0;
    chunk_end_ = write_chunk;
    const bool any = count > 0 || borrowed.count > 0;
    if (any) ++chunks_passed_;
    if (sink_.write != nullptr) {
        const int error = any ? hand_all_pieces(sink_, bytes, count, borrowed) : 0;
        std::memmove(bytes, bytes + count, keep);
        return error;
    }
    // A file that fills a chunk is a large one: from then on a thread of
    // its own does the writing while the program goes on filling.
    if (more_to_come && background_ == nullptr && make_chunk_writer_ != nullptr) {
        background_ = make_chunk_writer_(handle_, buffer_.size());
        make_chunk_writer_ = nullptr;  // once: without a writer the file writes by itself
        chunks_before_background_ = chunks_passed_ - (any ? 1 : 0);
    }
    if (background_ == nullptr) {
        const int error = any ? write_all_pieces(handle_, bytes, count, borrowed) : 0;
        std::memmove(bytes, bytes + count, keep);
        return error;
    }
    const int error = any ? background_->hand_over(buffer_, count, keep, borrowed) : 0;
    if (error != 0 || more_to_come) return error;
    return background_->wait_until_written();
}

// Writes every waiting byte out; they are in the file when this returns. 0
// or the operating system's error (the first one met).
int OutputFile::write_out() {
    if (!open_) return 0;
    const std::size_t waiting = waiting_;
    waiting_ = 0;
    return pass_on(waiting, 0, false);
}

// Closes without writing anything out; 0 or the operating system's error.
int OutputFile::release() {
    // What was handed over reaches the file before the handle closes.
    int error = background_ ? background_->wait_until_written() : 0;
    background_.reset();
    if (handle_ >= 0 && ::close(handle_) != 0 && error == 0) error = errno;
    handle_ = -1;
    open_ = false;
    waiting_ = 0;
    borrowed_.count = 0;
    remove_open_file(entry_);
    return error;
}

// The file is given up at once, so that ending the program does not try the
// failed write again; what reached the file before stays.
void OutputFile::fail_writing(int error, CallSite where) {
    FailedFile failed{shown_name_, system_reason(error)};
    release();
    // A pipe whose reader has gone (the RTF on standard output, read by
    // `head`) ends the program as its SIGPIPE does, as other tools end; the
    // signal itself may have gone to a writer thread, which takes none.
    // Inside another program the signals are that program's: a failure like another.
    if (error == EPIPE && !ways_out_quiet()) {
        note_signal(SIGPIPE);
        check_for_signal();
    }
    stop_with_file_error(message_for_error(error), std::move(failed), where);
}

void OutputFile::write_out_or_stop(CallSite where) {
    if (const int error = write_out()) fail_writing(error, where);
}

// Hands on each chunk as soon as it is full. A failure is reported from here
// alone, whichever write filled the chunk.
void OutputFile::pass_on_full_chunks() {
    while (waiting_ >= chunk_end_) {
        const std::size_t chunk = chunk_end_;
        const std::size_t keep = waiting_ - chunk;
        waiting_ = keep;
        if (const int error = pass_on(chunk, keep, true)) fail_writing(error, CallSite::current());
    }
}

// Failures are passed over: this runs on the way out, after a report.
void OutputFile::close_quietly(void* file) noexcept {
    static_cast<OutputFile*>(file)->write_out();
    static_cast<OutputFile*>(file)->release();
}

void OutputFile::prepare(std::string_view name, std::size_t buffer_bytes) {
    if (open_) {
        write_out();
        release();
    }
    shown_name_ = std::string(name);
    handle_ = -1;
    open_ = true;
    buffer_.resize(buffer_bytes);
    waiting_ = 0;
    chunk_end_ = write_chunk;
    borrowed_.count = 0;
    chunks_passed_ = chunks_before_background_ = 0;
    make_chunk_writer_ = nullptr;
    written_ = 0;
    memory_output_ = nullptr;
    sink_ = {};
    entry_ = OpenFile{this, close_quietly, FileIdentity{std::string(name)}};
    add_open_file(entry_);
}

void OutputFile::opened_on_disk(int handle, const std::string& path) {
    handle_ = handle;
    entry_.identity = identity_on_disk(handle, absolute_path(path));
}

OutputFile::~OutputFile() {
    if (open_) {
        write_out();
        release();
    }
}

// ---- opening and closing ----

void open_path_for_writing(OutputFile& file, const std::string& path, std::string_view name) {
    bool special;
    struct stat opened;
    const int handle = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, special, opened);
    if (special) stop_with_file_error("Path/File access error", {std::string(name), "Not a plain file"});
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_write_open(error), {std::string(name), system_reason(error)});
    }
    note_created(path);
    file.prepare(name, write_buffer_size);
    file.handle_ = handle;
    file.entry_.identity = identity_of(opened, absolute_path(path));
}

void open_standard_output_for_writing(OutputFile& file) {
    // A handle of its own: closing the file leaves standard output open.
    const int handle = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_write_open(error), {"standard output", system_reason(error)});
    }
    file.prepare("standard output", write_buffer_size);
    file.handle_ = handle;
    file.entry_.identity = identity_on_disk(handle, "(standard output)");
}

void open_for_writing(OutputFile& file, std::string_view name) {
    open_path_for_writing(file, path_for_writing(name), name);
}

bool create_for_writing(OutputFile& file, const std::string& path, const std::optional<FileOwnership>& like,
                        int& error) {
    // A file that takes another's place is private until it has that one's bits.
    const mode_t first_mode = like ? S_IRUSR | S_IWUSR : 0666;
    int handle;
    while ((handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first_mode)) < 0 &&
           errno == EINTR) {
        check_for_signal();
    }
    if (handle < 0) {
        error = errno;
        return false;
    }
    note_created(path);
    if (like) take_ownership(handle, *like);
    file.prepare(path, write_buffer_size);
    file.opened_on_disk(handle, path);
    return true;
}

void open_sink_for_writing(OutputFile& file, ByteSink sink, std::string_view name) {
    // As a disk file: chunks handed on as they fill, the bytes lent among them.
    file.prepare(name, write_buffer_size);
    file.sink_ = sink;
    file.chunk_end_ = write_chunk;
}

void open_memory_for_writing(OutputFile& file, std::string& sink, std::string_view name) {
    // Memory files are small or many (one for each helper thread): the
    // largest room asked for is enough.
    file.prepare(name, largest_reservation);
    file.memory_output_ = &sink;
    file.chunk_end_ = file.buffer_.size();
}

void close_file(OutputFile& file) {
    if (!file.open_) return;  // closing twice is harmless, as it always was
    file.write_out_or_stop();
    const std::string name = file.shown_name_;
    if (const int error = file.release()) stop_with_file_error(message_for_error(error), {name, system_reason(error)});
}

void hand_full_chunks_to(OutputFile& file, ChunkWriterMaker make) {
    if (file.open_ && file.handle_ >= 0) file.make_chunk_writer_ = make;
}

void commit_file(OutputFile& file) {
    file.write_out_or_stop();
    if (file.handle_ >= 0 && fsync(file.handle_) != 0 && errno != EINVAL) file.fail_writing(errno, CallSite::current());
}

std::string_view full_name(const OutputFile& file) { return file.entry_.identity.full_name; }

std::int64_t file_length(OutputFile& file) {
    file.write_out_or_stop();
    if (file.memory_output_ != nullptr) return static_cast<std::int64_t>(file.memory_output_->size());
    if (file.sink_.write != nullptr) return file.written_;
    struct stat info;
    if (fstat(file.handle_, &info) != 0) {
        const int error = errno;
        stop_with_file_error(message_for_error(error), {file.shown_name_, system_reason(error)});
    }
    return static_cast<std::int64_t>(info.st_size);
}

// ---- writing ----

void write_text(OutputFile& file, std::string_view text) {
    if (!file.open_) file.fail_writing(EBADF, CallSite::current());
    if (text.size() < file.chunk_end_ - file.waiting_) {
        // Most texts are a few bytes and fit: no loop, no writing out.
        std::memcpy(file.buffer_.data() + file.waiting_, text.data(), text.size());
        file.waiting_ += text.size();
        file.written_ += static_cast<std::int64_t>(text.size());
        return;
    }
    // Cut at the chunks' ends: nothing to move along after a chunk is passed on.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size();
    file.written_ += static_cast<std::int64_t>(remaining);
    while (remaining > 0) {
        const std::size_t room = std::min(remaining, file.chunk_end_ - file.waiting_);
        std::memcpy(file.buffer_.data() + file.waiting_, bytes, room);
        file.waiting_ += room;
        bytes += room;
        remaining -= room;
        file.pass_on_full_chunks();
    }
}

unsigned char* OutputFile::reserve_slowly(std::size_t count) {
    if (!open_) fail_writing(EBADF, CallSite::current());
    if (count > largest_reservation) stop_with_error("Illegal function call");
    // A disk file always has the room (its full chunks are passed on at
    // once); a memory file is written out.
    if (buffer_.size() - waiting_ < count) write_out_or_stop();
    return buffer_.data() + waiting_;
}

void drop_unwritten(OutputFile& file) {
    file.waiting_ = 0;
    file.borrowed_.count = 0;
    file.chunk_end_ = file.chunk_size();
}

void write_borrowed(OutputFile& file, std::string_view text) {
    // Memory files are written into memory at once: nothing to lend.
    if (file.lends_nothing() || !file.open_) return write_text(file, text);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size();
    while (remaining > 0) {
        BorrowedPieces& borrowed = file.borrowed_;
        BorrowedPiece* last = borrowed.count > 0 ? &borrowed.pieces[borrowed.count - 1] : nullptr;
        const bool continues_last =
            last != nullptr && last->after_own == file.waiting_ && last->bytes + last->size == bytes;
        // A chunk of many pieces takes the rest as copies.
        if (!continues_last && borrowed.count == most_borrowed_pieces) {
            return write_text(file, {reinterpret_cast<const char*>(bytes), remaining});
        }
        // Full chunks are passed on at once: there is room before the limit.
        const std::size_t taken = std::min(remaining, file.chunk_end_ - file.waiting_);
        if (continues_last) {
            last->size += taken;
        } else {
            borrowed.pieces[borrowed.count++] = BorrowedPiece{file.waiting_, bytes, taken};
        }
        file.chunk_end_ -= taken;
        file.written_ += static_cast<std::int64_t>(taken);
        bytes += taken;
        remaining -= taken;
        if (file.waiting_ >= file.chunk_end_) file.pass_on_full_chunks();
    }
}

bool borrowed_bytes_released(const OutputFile& file, std::size_t mark) {
    // Closing wrote everything out; a memory file copies what it is borrowed.
    if (!file.open_ || file.lends_nothing()) return true;
    if (mark >= file.chunks_passed_) return false;  // some may be in the chunk still filling
    if (file.background_ == nullptr || mark < file.chunks_before_background_) return true;  // written at once
    return file.background_->chunks_written() > mark - file.chunks_before_background_;
}

bool wait_until_released(OutputFile& file, std::size_t mark) {
    if (borrowed_bytes_released(file, mark)) return true;
    if (mark >= file.chunks_passed_) return false;
    file.background_->wait_until_chunks_written(mark - file.chunks_before_background_ + 1);
    return true;
}

void stop_borrowing(OutputFile& file) noexcept {
    if (!file.open_) return;
    // The chunk still filling holds less than a chunk: its borrowed pieces fit
    // in the buffer in their places. From the last back, each run of the
    // buffer's own bytes moves up past the pieces before it.
    unsigned char* buffer = file.buffer_.data();
    std::size_t lent_before = 0;
    for (std::size_t i = 0; i < file.borrowed_.count; ++i) lent_before += file.borrowed_.pieces[i].size;
    std::size_t own_end = file.waiting_;
    file.waiting_ += lent_before;
    for (std::size_t i = file.borrowed_.count; i-- > 0;) {
        const BorrowedPiece& piece = file.borrowed_.pieces[i];
        std::memmove(buffer + piece.after_own + lent_before, buffer + piece.after_own, own_end - piece.after_own);
        lent_before -= piece.size;
        std::memcpy(buffer + piece.after_own + lent_before, piece.bytes, piece.size);
        own_end = piece.after_own;
    }
    file.borrowed_.count = 0;
    file.chunk_end_ = file.chunk_size();
    if (file.background_ != nullptr) file.background_->wait_until_written();
}

void write_line(OutputFile& file, std::string_view text) {
    write_text(file, text);
    write_text(file, "\r\n");
}

}  // namespace brasko
