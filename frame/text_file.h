#pragma once
// Text files read as lines and quoted items, and written as text, lines and
// records. Every failure ends the program through the error report.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/chunk_writer.h"
#include "frame/line_ends.h"
#include "frame/open_files.h"

namespace brasko {

// A file on disk is written out in chunks of this many bytes.
inline constexpr std::size_t write_chunk = 128 * 1024;
// The most room reserve_for_writing hands out at once.
inline constexpr std::size_t largest_reservation = 64 * 1024;

// Bytes read from a function of the caller's: up to `count` of the next into
// `into`; how many (0 at the end), or -1 when they cannot be had.
struct ByteSource {
    std::int64_t (*read)(void* context, unsigned char* into, std::size_t count) = nullptr;
    void* context = nullptr;
};

// Bytes written to a function of the caller's: all `count` of them; 0, or
// not 0 when they could not be written: minus the system's error number
// (-ENOSPC) to have it reported as a disk's, -1 or above 0 for EIO.
struct ByteSink {
    int (*write)(void* context, const unsigned char* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
};

// A file opened for reading or for writing. The caller owns the record; while
// it is open the program's list of open files points at it, so it must not
// move. Bytes may also come from or go to memory (tests, fuzzing).
struct TextFile {
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // Closes the handle without reporting anything (normal paths call close_file).
    ~TextFile();

    // What the operations below keep of the file. Only frame/text_file.cpp
    // looks inside; other code asks the operations.
    struct Fields {
        std::string full_name;   // absolute name, for "File already open"
        std::string shown_name;  // the name as the program was given it
        int handle = -1;         // operating-system handle; -1 for memory or closed
        bool open = false;
        bool for_writing = false;
        bool end_flag = false;         // reading: the end of data has been met
        bool stopped_at_mark = false;  // reading: the data ended at a 0x1A (at buffer_end), not at the file's end
        LineEnds line_ends = {};       // reading: the byte that ends its lines
        ByteBuffer buffer;             // cleared when made for reading; for writing, read where written
        const unsigned char* read_base =
            nullptr;                   // reading: where the bytes held lie (the buffer, or a memory file's own)
        std::size_t buffer_start = 0;  // reading: next unread byte, from read_base
        std::size_t buffer_end = 0;  // reading: bytes held from read_base up to the end of data; writing: bytes waiting
        std::size_t bytes_held = 0;  // reading: bytes held from read_base, those past a 0x1A included
        std::size_t write_limit = 0;    // writing: the buffer's bytes that fill the chunk, with the borrowed ones
        BorrowedPieces borrowed;        // writing: bytes of the chunk left where their owner keeps them
        std::size_t chunks_passed = 0;  // writing: chunks handed on, from the first
        std::size_t chunks_before_background = 0;  // writing: those written before the background writer started
        std::size_t next_nul = 0;                  // reading: where the buffer's next NUL stands (buffer_end when none)
        std::int64_t consumed = 0;                 // reading: bytes consumed
        std::int64_t written = 0;                  // writing: bytes written, those still buffered included
        std::string_view memory_input;             // reading from memory
        std::size_t memory_taken = 0;              // reading from memory: bytes already moved into the buffer
        std::string* memory_output = nullptr;      // writing to memory
        ByteSource source = {};                    // reading from the caller's function
        ByteSink sink = {};                        // writing to the caller's function
        std::int64_t source_length = 0;            // reading from the caller's function: the length it was given
        std::uint64_t device = 0, inode = 0;       // identity of the file on disk
        OpenFile open_entry;                       // the program's list of open files
        ChunkWriterMaker make_chunk_writer = nullptr;  // writing: makes `background` once a chunk filled
        std::unique_ptr<ChunkWriter> background;       // writing: takes the full chunks, once one filled
    };

private:
    Fields fields_;
    friend Fields& fields_of(TextFile& file) noexcept;
    friend const Fields& fields_of(const TextFile& file) noexcept;
};

// The file's fields, for the file operations alone (inline, so that the
// small ones below cost no call on the translation's paths).
inline TextFile::Fields& fields_of(TextFile& file) noexcept { return file.fields_; }
inline const TextFile::Fields& fields_of(const TextFile& file) noexcept { return file.fields_; }

// How a name is found on disk: by the DOS name rules (frame/dos_names), or
// exactly as spelt, a path of this system.
enum class NameRule { dos, exact };

// True when the named file is a plain file that can be opened for reading (a
// directory, FIFO, device or socket never is); nothing stays open and nothing
// is shown, and nothing is waited for.
bool file_exists(std::string_view name, NameRule rule = NameRule::dos);

// Opens an existing plain file for reading ("File not found" for anything else).
void open_for_reading(TextFile& file, std::string_view name, NameRule rule = NameRule::dos);

// open_for_reading for a name file_exists accepts, in one look: true once
// open; false, with nothing opened or reported, for any other name.
bool open_if_readable(TextFile& file, std::string_view name, NameRule rule = NameRule::dos);

// Creates the file, or empties an existing plain one, and opens it for
// writing ("Path/File access error" for a FIFO, device or socket).
void open_for_writing(TextFile& file, std::string_view name);

// From now on the file is named so in what its failures report (a copy
// that stands for another, such as standard input's).
void show_as(TextFile& file, std::string_view name);

// Opens the program's standard output for writing, as a file named "standard
// output": what is written goes there byte for byte, a pipe as well.
void open_standard_output_for_writing(TextFile& file);

// The checks open_for_writing makes before anything is touched ("Bad file
// name", "File already open"); the POSIX path of the name.
std::string path_for_writing(std::string_view name, NameRule rule = NameRule::dos);

// open_for_writing for a POSIX path that passed those checks; `name` is the
// name the program was given.
void open_path_for_writing(TextFile& file, const std::string& path, std::string_view name);

// The permission bits, owner and group of a file on disk.
struct FileOwnership {
    std::uint32_t mode = 0;  // the permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Creates a file under exactly this POSIX path, which must be free (no link
// is followed, nothing existing is touched), and opens it for writing. With
// `like` the file gets those permission bits, and that owner and group where
// the process may set them, before anything is written; without, the usual
// ones. False with `error` set (EEXIST when the name is taken) when no file
// was created.
bool create_for_writing(TextFile& file, const std::string& path, const std::optional<FileOwnership>& like, int& error);

// The error report's message for an operating-system error met while
// creating, opening for writing or replacing a file.
const char* message_for_write_open(int error);

// Opens bytes held in memory for reading, as if they were a file's contents
// after `bytes_before` others: positions and counts go on from there. The
// bytes must outlive the file's opening.
void open_memory_for_reading(TextFile& file, std::string_view bytes, std::string_view name = "MEMORY",
                             std::int64_t bytes_before = 0);

// Opens a byte string in memory for writing; written bytes are appended to it.
void open_memory_for_writing(TextFile& file, std::string& sink, std::string_view name = "MEMORY");

// Opens the bytes a function hands out for reading, as a file of
// `length` bytes would be read (file_length answers it; the bytes decide
// where the data ends). Nothing read is ever read again: such a file cannot
// be repositioned. A failure of the function is "Device I/O error".
void open_source_for_reading(TextFile& file, ByteSource source, std::int64_t length, std::string_view name);

// Opens a function for writing: the written bytes are handed to it a chunk
// at a time, in order, each once; bytes lent (write_borrowed) are handed
// where they lie, never copied. A failure of the function is "Device I/O
// error", as a disk's would be.
void open_sink_for_writing(TextFile& file, ByteSink sink, std::string_view name);

// Writes out what is still buffered, then closes.
void close_file(TextFile& file);

// A file on disk open for writing, that will be large: once a chunk of it
// fills, its full chunks go to the writer `make` makes (the background
// writer), while the program goes on filling. Without, the file writes each
// chunk itself as it fills.
void hand_full_chunks_to(TextFile& file, ChunkWriterMaker make);

// Writes out what is still buffered and has the operating system put it on
// the disk, so that a file about to replace another is complete.
void commit_file(TextFile& file);

// Reads the next line into `line`, by the rule of frame/line_ends (CR ends
// it; LF and LF CR stay in it; NUL dropped).
void read_line(TextFile& file, std::string& line);

// From now on the file's lines end as `ends` says (CR, as First Word's,
// until this is called).
void read_lines_ending_in(TextFile& file, LineEnds ends);

// The line ends a document holds: LF where it holds no CR at all but an LF,
// First Word's CR otherwise. Looks at the file's bytes from its start up to
// the first CR, and leaves where reading stands as it was.
LineEnds line_ends_held(TextFile& file);

// The line ends the file is read with.
inline LineEnds line_ends_of(const TextFile& file);

// Readable bytes that follow every line read_line_in_place hands out, so
// that a line can be scanned in whole chunks.
constexpr std::size_t line_padding = 64;

// A line followed by line_padding readable bytes of no meaning. Only the
// line readers below and padded_line_in make one, so code that loads whole
// chunks past a line's end can ask for this type and be sure of the bytes
// behind it.
struct LineInBuffer;

class PaddedLine {
public:
    // The line's bytes; good until its file is next read or closed.
    std::string_view text() const { return text_; }
    // The line without its first `count` bytes (at most all of them); the
    // padding still follows it. Good as long as this line is.
    PaddedLine after(std::size_t count) const { return PaddedLine(text_.substr(std::min(count, text_.size()))); }

private:
    explicit PaddedLine(std::string_view text) : text_(text) {}
    std::string_view text_;
    friend std::optional<LineInBuffer> peek_line_in_place(TextFile& file);
    friend PaddedLine read_line_in_place_slowly(TextFile& file, std::string& line_copy);
    friend PaddedLine padded_line_in(std::string_view line_and_padding);
};

// A line held elsewhere: `line_and_padding` is the line followed by
// line_padding bytes (at least that many bytes). Good as long as they are.
PaddedLine padded_line_in(std::string_view line_and_padding);

// Reads the next line by the same rules as read_line, handing it out where it
// lies in the file's buffer when it can, and in `line_copy` otherwise.
PaddedLine read_line_in_place(TextFile& file, std::string& line_copy);

// A line that lies whole in the file's buffer, and the bytes that reading it
// consumes (its CR, and the LF after that, included).
struct LineInBuffer {
    PaddedLine line;
    std::size_t bytes;
};

// The next line, when it lies whole in the buffer and reading it needs none
// of read_line's general rules; nothing otherwise. Nothing is consumed: the
// line is good until the file is next read or closed.
std::optional<LineInBuffer> peek_line_in_place(TextFile& file);

// The unread bytes of the buffer before the next NUL and before the last
// byte held, followed by line_padding readable bytes of no meaning: where a
// reader that finds line ends its own fast way (many lines at a time) may
// look for them. A line from the first unread byte up to the first end byte
// among them lies plainly in the buffer, with the byte after its end; what
// that end byte means, frame/line_ends says, and a line longer than
// longest_line is read_line's to refuse. Good until the file is next read or
// closed.
std::string_view plain_bytes_ahead(TextFile& file);

// Consumes the next `count` bytes of the buffer, as peek_line_in_place counted them.
void pass_over(TextFile& file, std::size_t count);

// read_line_in_place for every line that does not lie plainly in the buffer.
PaddedLine read_line_in_place_slowly(TextFile& file, std::string& line_copy);

// Where the buffer's next NUL stands, from its first unread byte on.
std::size_t next_nul_from_start(const TextFile& file);

// The next line, as a new text.
std::string read_line(TextFile& file);

// The next item of a quoted record.
std::string read_item(TextFile& file);

// Moves up to `count` of the next bytes as they stand into `into` (no line
// rules; nothing after the end of data); returns how many.
std::size_t read_bytes(TextFile& file, unsigned char* into, std::size_t count);

// Goes back to where `offset` bytes of the data had been consumed, dropping
// what is buffered, so that reading goes on from there (a file on disk or in
// memory only).
void reposition_for_reading(TextFile& file, std::int64_t offset);

// True when no byte is left before the end of data (the end, or a 0x1A).
bool at_end(TextFile& file);

// True when the data read so far ended at a 0x1A rather than at the file's
// end (reading lines may still go on past it, as a keep pair's count).
inline bool data_stopped_at_mark(const TextFile& file);

// at_end once the buffer is used up.
bool at_end_of_buffer(TextFile& file);

inline bool at_end(TextFile& file) {
    return fields_of(file).buffer_start >= fields_of(file).buffer_end && at_end_of_buffer(file);
}

// A file open for reading: the bytes consumed so far.
inline std::int64_t bytes_consumed(const TextFile& file) { return fields_of(file).consumed; }

// A file open for writing: the bytes written so far, those still buffered included.
inline std::int64_t bytes_written(const TextFile& file) { return fields_of(file).written; }

// True for a file on disk, false for one in memory or behind a function.
inline bool reads_from_disk(const TextFile& file) { return fields_of(file).handle >= 0; }

// True for a file that reposition_for_reading can move in: one on disk or in memory.
inline bool can_reposition(const TextFile& file) { return fields_of(file).source.read == nullptr; }

// True while the file is open.
inline bool is_open(const TextFile& file) { return fields_of(file).open; }

// The file's absolute name on disk (for memory, the name it was opened with);
// good while the file stays as it is opened.
std::string_view full_name(const TextFile& file);

// A count of bytes consumed as a read position: 128-byte steps, rounded up;
// 1 before anything is read. Inline: asked at every text line.
inline std::int64_t read_position_at(std::int64_t consumed) {
    if (consumed == 0) return 1;
    return (consumed + 127) / 128;
}

// The file's length in bytes as the operating system reports it.
std::int64_t file_length(TextFile& file);

// Writes the text's bytes unchanged, with no line end.
void write_text(TextFile& file, std::string_view text);

// Writes the text's bytes as write_text does, but a disk file may keep
// pointing at them instead of copying them: they must stay as they are
// until borrowed_bytes_released answers true for a mark taken after them, or
// the file is closed, or stop_borrowing is called.
void write_borrowed(TextFile& file, std::string_view text);

// The mark for the bytes borrowed so far, for borrowed_bytes_released.
inline std::size_t borrowing_mark(const TextFile& file) { return fields_of(file).chunks_passed; }

// True when the file no longer points at any byte borrowed before the mark was taken.
bool borrowed_bytes_released(const TextFile& file, std::size_t mark);

// Waits until borrowed_bytes_released answers true for the mark; false at once
// when it never would without more writing (the bytes are in the chunk still
// filling).
bool wait_until_released(TextFile& file, std::size_t mark);

// Copies the borrowed bytes still waiting into the file's buffer and waits until
// those handed on are written: the file then points at no borrowed byte.
void stop_borrowing(TextFile& file) noexcept;

// Writes the text's bytes, then CR LF.
void write_line(TextFile& file, std::string_view text);

// Room at the end of the write buffer for at least `count` bytes (at most
// 65,536); fill it, then hand the bytes over with commit_reserved. The room
// is good until the file is next written.
unsigned char* reserve_for_writing(TextFile& file, std::size_t count);

// reserve_for_writing where the room is not simply there.
unsigned char* reserve_for_writing_slowly(TextFile& file, std::size_t count);

// Hands on the write buffer's full chunks.
void pass_on_full_chunks(TextFile& file);

// Drops the bytes still buffered for writing, so that nothing more of them
// reaches the file or the memory it writes to.
void drop_unwritten(TextFile& file);

// Where the next byte written would go in the write buffer; good until the
// file is next written or closed.
inline unsigned char* write_buffer_end(TextFile& file) {
    return fields_of(file).buffer.data() + fields_of(file).buffer_end;
}

// Counts the first `count` bytes of the reserved room as written.
void commit_reserved(TextFile& file, std::size_t count);

// Inline: a line is read, and its room reserved and committed, millions of
// times a document.

inline std::optional<LineInBuffer> peek_line_in_place(TextFile& file) {
    TextFile::Fields& fields = fields_of(file);
    if (fields.buffer_start >= fields.buffer_end) return std::nullopt;
    const unsigned char* begin = fields.read_base + fields.buffer_start;
    const std::size_t held = fields.buffer_end - fields.buffer_start;
    const void* found = std::memchr(begin, fields.line_ends.end, held);
    if (found == nullptr) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - begin);
    if (fields.next_nul < fields.buffer_start) fields.next_nul = next_nul_from_start(file);
    // The general rules are needed for a NUL to drop, an end byte that stays
    // in the line, a line too long, or a line end whose next byte is not yet
    // in the buffer.
    const bool plain =
        length + 1 < held && fields.buffer_start + length < fields.next_nul && length <= longest_line &&
        end_byte_ends_line(fields.line_ends, line_so_far({reinterpret_cast<const char*>(begin), length}));
    if (!plain) return std::nullopt;
    return LineInBuffer{PaddedLine({reinterpret_cast<const char*>(begin), length}),
                        length + (follows_line_end(fields.line_ends, begin[length + 1]) ? 2 : 1)};
}

inline std::string_view plain_bytes_ahead(TextFile& file) {
    TextFile::Fields& fields = fields_of(file);
    if (fields.buffer_start + 1 >= fields.buffer_end) return {};
    if (fields.next_nul < fields.buffer_start) fields.next_nul = next_nul_from_start(file);
    return {reinterpret_cast<const char*>(fields.read_base + fields.buffer_start),
            std::min(fields.next_nul, fields.buffer_end - 1) - fields.buffer_start};
}

inline bool data_stopped_at_mark(const TextFile& file) { return fields_of(file).stopped_at_mark; }

inline LineEnds line_ends_of(const TextFile& file) { return fields_of(file).line_ends; }

inline void pass_over(TextFile& file, std::size_t count) {
    fields_of(file).buffer_start += count;
    fields_of(file).consumed += static_cast<std::int64_t>(count);
}

inline PaddedLine read_line_in_place(TextFile& file, std::string& line_copy) {
    if (const std::optional<LineInBuffer> next = peek_line_in_place(file)) {
        pass_over(file, next->bytes);
        return next->line;
    }
    return read_line_in_place_slowly(file, line_copy);
}

// Where the write buffer's chunk ends (its borrowed bytes counted): a room that
// reaches this far must be committed before more is written, so that the
// chunk is handed on where a line by line writer would hand it on. Good until
// the file is next written.
inline const unsigned char* write_chunk_end(TextFile& file) {
    return fields_of(file).buffer.data() + fields_of(file).write_limit;
}

inline unsigned char* reserve_for_writing(TextFile& file, std::size_t count) {
    TextFile::Fields& fields = fields_of(file);
    if (fields.open && fields.for_writing && count <= largest_reservation &&
        fields.buffer.size() - fields.buffer_end >= count) {
        return fields.buffer.data() + fields.buffer_end;
    }
    return reserve_for_writing_slowly(file, count);
}

inline void commit_reserved(TextFile& file, std::size_t count) {
    TextFile::Fields& fields = fields_of(file);
    fields.buffer_end += count;
    fields.written += static_cast<std::int64_t>(count);
    if (fields.buffer_end >= fields.write_limit) pass_on_full_chunks(file);
}

// Writes one record: each item in double quotes, single commas between, CR LF after.
void write_record(TextFile& file, std::initializer_list<std::string_view> items);

}  // namespace brasko
