#pragma once
// A file the program writes (the RTF file, BRASKO.inf): on disk, to standard
// output, into memory or to a function of the caller's. Bytes go through a
// write buffer that is handed on a chunk at a time (to a chunk writer, where
// the conversion chose one); room in it can be reserved and filled in place,
// and bytes can be borrowed instead of copied. Every failure ends the program
// through the error report.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/chunk_writer.h"
#include "frame/file_opening.h"
#include "frame/open_files.h"
#include "frame/program_exit.h"

namespace brasko {

// A file on disk is written out in chunks of this many bytes.
inline constexpr std::size_t write_chunk = 128 * 1024;
// The most room reserve_for_writing hands out at once.
inline constexpr std::size_t largest_reservation = 64 * 1024;

// Bytes written to a function of the caller's: all `count` of them; 0, or
// not 0 when they could not be written: minus the system's error number
// (-ENOSPC) to have it reported as a disk's, -1 or above 0 for EIO.
struct ByteSink {
    int (*write)(void* context, const unsigned char* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
};

// The permission bits, owner and group of a file on disk.
struct FileOwnership {
    std::uint32_t mode = 0;  // the permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

class OutputFile;

// Creates the file, or empties an existing plain one, and opens it for
// writing ("Path/File access error" for a FIFO, device or socket).
void open_for_writing(OutputFile& file, std::string_view name);

// open_for_writing for a POSIX path that passed path_for_writing's checks;
// `name` is the name the program was given.
void open_path_for_writing(OutputFile& file, const std::string& path, std::string_view name);

// Opens the program's standard output for writing, as a file named "standard
// output": what is written goes there byte for byte, a pipe as well.
void open_standard_output_for_writing(OutputFile& file);

// Creates a file under exactly this POSIX path, which must be free (no link
// is followed, nothing existing is touched), and opens it for writing. With
// `like` the file gets those permission bits, and that owner and group where
// the process may set them, before anything is written; without, the usual
// ones. False with `error` set (EEXIST when the name is taken) when no file
// was created.
bool create_for_writing(OutputFile& file, const std::string& path, const std::optional<FileOwnership>& like,
                        int& error);

// Opens a byte string in memory for writing; written bytes are appended to it.
void open_memory_for_writing(OutputFile& file, std::string& sink, std::string_view name = "MEMORY");

// Opens a function for writing: the written bytes are handed to it a chunk
// at a time, in order, each once; bytes lent (write_borrowed) are handed
// where they lie, never copied. A failure of the function is "Device I/O
// error", as a disk's would be.
void open_sink_for_writing(OutputFile& file, ByteSink sink, std::string_view name);

// Writes out what is still buffered, then closes.
void close_file(OutputFile& file);

// A file on disk that will be large: once a chunk of it fills, its full
// chunks go to the writer `make` makes (the background writer), while the
// program goes on filling. Without, the file writes each chunk itself as it
// fills.
void hand_full_chunks_to(OutputFile& file, ChunkWriterMaker make);

// Writes out what is still buffered and has the operating system put it on
// the disk, so that a file about to replace another is complete.
void commit_file(OutputFile& file);

// True while the file is open.
bool is_open(const OutputFile& file);

// The file's absolute name on disk (for memory, the name it was opened with);
// good while the file stays as it is opened.
std::string_view full_name(const OutputFile& file);

// The file's length in bytes: what is buffered is written out first.
std::int64_t file_length(OutputFile& file);

// The bytes written so far, those still buffered included.
std::int64_t bytes_written(const OutputFile& file);

// Writes the text's bytes unchanged, with no line end.
void write_text(OutputFile& file, std::string_view text);

// Writes the text's bytes, then CR LF.
void write_line(OutputFile& file, std::string_view text);

// Writes the text's bytes as write_text does, but a disk file may keep
// pointing at them instead of copying them: they must stay as they are
// until borrowed_bytes_released answers true for a mark taken after them, or
// the file is closed, or stop_borrowing is called.
void write_borrowed(OutputFile& file, std::string_view text);

// The mark for the bytes borrowed so far, for borrowed_bytes_released.
std::size_t borrowing_mark(const OutputFile& file);

// True when the file no longer points at any byte borrowed before the mark was taken.
bool borrowed_bytes_released(const OutputFile& file, std::size_t mark);

// Waits until borrowed_bytes_released answers true for the mark; false at once
// when it never would without more writing (the bytes are in the chunk still
// filling).
bool wait_until_released(OutputFile& file, std::size_t mark);

// Copies the borrowed bytes still waiting into the file's buffer and waits until
// those handed on are written: the file then points at no borrowed byte.
void stop_borrowing(OutputFile& file) noexcept;

// Room at the end of the write buffer for at least `count` bytes (at most
// 65,536); fill it, then hand the bytes over with commit_reserved. The room
// is good until the file is next written.
unsigned char* reserve_for_writing(OutputFile& file, std::size_t count);

// Where the next byte written would go in the write buffer; good until the
// file is next written or closed.
unsigned char* write_buffer_end(OutputFile& file);

// Where the write buffer's chunk ends (its borrowed bytes counted): a room that
// reaches this far must be committed before more is written, so that the
// chunk is handed on where a line by line writer would hand it on. Good until
// the file is next written.
const unsigned char* write_chunk_end(OutputFile& file);

// Counts the first `count` bytes of the reserved room as written.
void commit_reserved(OutputFile& file, std::size_t count);

// Drops the bytes still buffered for writing, so that nothing more of them
// reaches the file or the memory it writes to.
void drop_unwritten(OutputFile& file);

// The caller owns the record; while it is open the program's list of open
// files points at it, so it must not move.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes the handle without reporting anything (normal paths call close_file).
    ~OutputFile();

private:
    std::string shown_name_;  // the name as the program was given it, for the report
    int handle_ = -1;         // operating-system handle; -1 for memory, a function or closed
    bool open_ = false;
    ByteBuffer buffer_;
    std::size_t waiting_ = 0;                       // the buffer's bytes not yet handed on, from its start
    std::size_t chunk_end_ = 0;                     // the buffer's bytes that fill the chunk, with the borrowed ones
    BorrowedPieces borrowed_;                       // bytes of the chunk left where their owner keeps them
    std::size_t chunks_passed_ = 0;                 // chunks handed on, from the first
    std::size_t chunks_before_background_ = 0;      // those written before the chunk writer took over
    std::int64_t written_ = 0;                      // bytes written, those still buffered included
    std::string* memory_output_ = nullptr;          // writing to memory
    ByteSink sink_ = {};                            // writing to the caller's function
    ChunkWriterMaker make_chunk_writer_ = nullptr;  // makes `background_` once a chunk filled
    std::unique_ptr<ChunkWriter> background_;       // takes the full chunks, once one filled
    OpenFile entry_;                                // on the program's list of open files

    void prepare(std::string_view name, std::size_t buffer_bytes);
    void opened_on_disk(int handle, const std::string& path);
    bool lends_nothing() const;
    std::size_t chunk_size() const;
    int pass_on(std::size_t count, std::size_t keep, bool more_to_come);
    void pass_on_full_chunks();
    int write_out();
    int release();
    [[noreturn]] void fail_writing(int error, CallSite where);
    void write_out_or_stop(CallSite where = CallSite::current());
    unsigned char* reserve_slowly(std::size_t count);
    static void close_quietly(void* file) noexcept;

    friend void open_path_for_writing(OutputFile&, const std::string&, std::string_view);
    friend void open_standard_output_for_writing(OutputFile&);
    friend bool create_for_writing(OutputFile&, const std::string&, const std::optional<FileOwnership>&, int&);
    friend void open_memory_for_writing(OutputFile&, std::string&, std::string_view);
    friend void open_sink_for_writing(OutputFile&, ByteSink, std::string_view);
    friend void close_file(OutputFile&);
    friend void hand_full_chunks_to(OutputFile&, ChunkWriterMaker);
    friend void commit_file(OutputFile&);
    friend bool is_open(const OutputFile&);
    friend std::string_view full_name(const OutputFile&);
    friend std::int64_t file_length(OutputFile&);
    friend std::int64_t bytes_written(const OutputFile&);
    friend void write_text(OutputFile&, std::string_view);
    friend void write_borrowed(OutputFile&, std::string_view);
    friend std::size_t borrowing_mark(const OutputFile&);
    friend bool borrowed_bytes_released(const OutputFile&, std::size_t);
    friend bool wait_until_released(OutputFile&, std::size_t);
    friend void stop_borrowing(OutputFile&) noexcept;
    friend unsigned char* reserve_for_writing(OutputFile&, std::size_t);
    friend unsigned char* write_buffer_end(OutputFile&);
    friend const unsigned char* write_chunk_end(OutputFile&);
    friend void commit_reserved(OutputFile&, std::size_t);
    friend void drop_unwritten(OutputFile&);
};

// Inline: room is reserved and committed millions of times a document.

inline std::int64_t bytes_written(const OutputFile& file) { return file.written_; }

inline std::size_t borrowing_mark(const OutputFile& file) { return file.chunks_passed_; }

inline bool is_open(const OutputFile& file) { return file.open_; }

inline unsigned char* write_buffer_end(OutputFile& file) { return file.buffer_.data() + file.waiting_; }

inline const unsigned char* write_chunk_end(OutputFile& file) { return file.buffer_.data() + file.chunk_end_; }

inline unsigned char* reserve_for_writing(OutputFile& file, std::size_t count) {
    if (file.open_ && count <= largest_reservation && file.buffer_.size() - file.waiting_ >= count) {
        return file.buffer_.data() + file.waiting_;
    }
    return file.reserve_slowly(count);
}

inline void commit_reserved(OutputFile& file, std::size_t count) {
    file.waiting_ += count;
    file.written_ += static_cast<std::int64_t>(count);
    if (file.waiting_ >= file.chunk_end_) file.pass_on_full_chunks();
}

}  // namespace brasko
