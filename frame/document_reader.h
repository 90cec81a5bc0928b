#pragma once
// A file the program reads (a document, BRASKO.inf): on disk, in memory or
// from a function of the caller's. Its lines end by the rule of
// frame/line_ends; raw bytes can be read too, and a file on disk or in memory
// repositioned. Every failure ends the program through the error report.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "frame/chunk_writer.h"
#include "frame/file_opening.h"
#include "frame/line_ends.h"
#include "frame/open_files.h"
#include "frame/program_exit.h"

namespace brasko {

// Bytes read from a function of the caller's: up to `count` of the next into
// `into`; how many (0 at the end), or -1 when they cannot be had.
struct ByteSource {
    std::int64_t (*read)(void* context, unsigned char* into, std::size_t count) = nullptr;
    void* context = nullptr;
};

// Readable bytes that follow every line read_line_in_place hands out, so
// that a line can be scanned in whole chunks.
constexpr std::size_t line_padding = 64;

class DocumentReader;
struct LineInBuffer;

// A line followed by line_padding readable bytes of no meaning. Only the
// line readers below and padded_line_in make one, so code that loads whole
// chunks past a line's end can ask for this type and be sure of the bytes
// behind it.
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
    friend class DocumentReader;
    friend std::optional<LineInBuffer> peek_line_in_place(DocumentReader& file);
    friend PaddedLine padded_line_in(std::string_view line_and_padding);
};

// A line that lies whole in the file's buffer, and the bytes that reading it
// consumes (its CR, and the LF after that, included).
struct LineInBuffer {
    PaddedLine line;
    std::size_t bytes;
};

// A line held elsewhere: `line_and_padding` is the line followed by
// line_padding bytes (at least that many bytes). Good as long as they are.
PaddedLine padded_line_in(std::string_view line_and_padding);

// Opens an existing plain file for reading ("File not found" for anything else).
void open_for_reading(DocumentReader& file, std::string_view name, NameRule rule = NameRule::dos);

// open_for_reading for a name file_exists accepts, in one look: true once
// open; false, with nothing opened or reported, for any other name.
bool open_if_readable(DocumentReader& file, std::string_view name, NameRule rule = NameRule::dos);

// open_if_readable in its two steps, for a caller that hands the handle on
// between them (to libbrasko): the name opened, -1 for one that opens no
// plain file, `path` set to the path it was found at; then the handle, named
// `name` in reports, kept and opened for reading when it is a plain file
// (false, the handle closed, otherwise), its length told when asked for.
int open_readable_handle(std::string_view name, NameRule rule, std::string& path);
bool open_handle_if_plain(DocumentReader& file, int handle, std::string_view path, std::string_view name,
                          std::int64_t* length = nullptr);

// Opens bytes held in memory for reading, as if they were a file's contents
// after `bytes_before` others: positions and counts go on from there. The
// bytes must outlive the file's opening.
void open_memory_for_reading(DocumentReader& file, std::string_view bytes, std::string_view name = "MEMORY",
                             std::int64_t bytes_before = 0);

// Opens the bytes a function hands out for reading, as a file of
// `length` bytes would be read (file_length answers it; the bytes decide
// where the data ends). Nothing read is ever read again: such a file cannot
// be repositioned. A failure of the function is "Device I/O error".
void open_source_for_reading(DocumentReader& file, ByteSource source, std::int64_t length, std::string_view name);

// From now on the file is named so in what its failures report (a copy
// that stands for another, such as standard input's).
void show_as(DocumentReader& file, std::string_view name);

// Closes the file.
void close_file(DocumentReader& file);

// Reads the next line into `line`, by the rule of frame/line_ends (CR ends
// it; LF and LF CR stay in it; NUL dropped).
void read_line(DocumentReader& file, std::string& line);

// The next line, as a new text.
std::string read_line(DocumentReader& file);

// From now on the file's lines end as `ends` says (CR, as First Word's,
// until this is called).
void read_lines_ending_in(DocumentReader& file, LineEnds ends);

// The line ends a document holds: LF where it holds no CR at all but an LF,
// First Word's CR otherwise. Looks at the file's bytes from its start up to
// the first CR, and leaves where reading stands as it was.
LineEnds line_ends_held(DocumentReader& file);

// The line ends the file is read with.
LineEnds line_ends_of(const DocumentReader& file);

// Reads the next line by the same rules as read_line, handing it out where it
// lies in the file's buffer when it can, and in `line_copy` otherwise.
PaddedLine read_line_in_place(DocumentReader& file, std::string& line_copy);

// The next line, when it lies whole in the buffer and reading it needs none
// of read_line's general rules; nothing otherwise. Nothing is consumed: the
// line is good until the file is next read or closed.
std::optional<LineInBuffer> peek_line_in_place(DocumentReader& file);

// The unread bytes of the buffer before the next NUL and before the last
// byte held, followed by line_padding readable bytes of no meaning: where a
// reader that finds line ends its own fast way (many lines at a time) may
// look for them. A line from the first unread byte up to the first end byte
// among them lies plainly in the buffer, with the byte after its end; what
// that end byte means, frame/line_ends says, and a line longer than
// longest_line is read_line's to refuse. Good until the file is next read or
// closed.
std::string_view plain_bytes_ahead(DocumentReader& file);

// Consumes the next `count` bytes of the buffer, as peek_line_in_place,
// plain_bytes_ahead or bytes_held counted them.
void pass_over(DocumentReader& file, std::size_t count);

// The bytes held and not yet consumed, as they stand (no line rules), up to
// the end of data; the next are read in when none are held; empty at the
// end of data. Good until the file is next read or closed.
std::string_view bytes_held(DocumentReader& file);

// Moves up to `count` of the next bytes as they stand into `into` (no line
// rules; nothing after the end of data); returns how many.
std::size_t read_bytes(DocumentReader& file, unsigned char* into, std::size_t count);

// Goes to where `offset` bytes of the data had been consumed, so that reading
// goes on from there (a file on disk or in memory only): within the bytes
// the buffer holds unread, by passing over them (read as reading on would
// read them, whatever the file holds since); elsewhere by dropping what is
// buffered.
void reposition_for_reading(DocumentReader& file, std::int64_t offset);

// True when no byte is left before the end of data (the end, or a 0x1A).
bool at_end(DocumentReader& file);

// True when the data read so far ended at a 0x1A rather than at the file's
// end (reading lines may still go on past it, as a keep pair's count).
bool data_stopped_at_mark(const DocumentReader& file);

// The bytes consumed so far.
std::int64_t bytes_consumed(const DocumentReader& file);

// True for a file on disk, false for one in memory or behind a function.
bool reads_from_disk(const DocumentReader& file);

// True for a file that reposition_for_reading can move in: one on disk or in memory.
bool can_reposition(const DocumentReader& file);

// A document's bytes where they lie, for threads that read blocks of it at
// offsets of their own (beside the file's own reading): a handle of its own
// on disk (a duplicate, so that closing the file, as a stop or a failure
// does while those threads still read, never pulls it from under them), or
// its memory, and the bytes the file's buffer holds unread, which are taken
// from there as reading on would take them (the file may have changed
// since). Taken from a file that can be repositioned, which may read its
// next bytes in for it; where no handle can be had, it holds no bytes. Good
// while the file is not read; given back by release_document_bytes.
struct DocumentBytes {
    int handle = -1;
    std::string_view memory;
    std::int64_t held_at = 0;  // where the bytes held stand in the file
    std::string_view held;
};
DocumentBytes document_bytes(DocumentReader& file);
void release_document_bytes(DocumentBytes& bytes);

// Up to `count` bytes from `offset` (as reposition_for_reading counts it)
// into `into`, as they stand: no line rules, no end of data at a 0x1A. How
// many (fewer only where the file ends), or -1 when they cannot be read.
// Reports nothing, looks at no signal, and may be called on any thread.
std::int64_t read_bytes_at(const DocumentBytes& bytes, std::int64_t offset, unsigned char* into, std::size_t count);

// True while the file is open.
bool is_open(const DocumentReader& file);

// The file's absolute name on disk (for memory, the name it was opened with);
// good while the file stays as it is opened.
std::string_view full_name(const DocumentReader& file);

// The name the file's failures report.
std::string_view shown_name(const DocumentReader& file);

// A count of bytes consumed as a read position: 128-byte steps, rounded up;
// 1 before anything is read. Inline: asked at every text line.
inline std::int64_t read_position_at(std::int64_t consumed) {
    if (consumed == 0) return 1;
    return (consumed + 127) / 128;
}

// The file's length in bytes as the operating system reported it when the
// file was opened (asked more than once a document, of the look that opening
// made already).
std::int64_t file_length(DocumentReader& file);

// Appends the bytes to `text`, NULs left out, as lines and items drop them
// (a run of NULs is passed a stretch at a time).
void append_without_nuls(std::string& text, std::string_view bytes);

// The caller owns the record; while it is open the program's list of open
// files points at it, so it must not move.
class DocumentReader {
public:
    DocumentReader() = default;
    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;
    // Closes the handle without reporting anything (normal paths call close_file).
    ~DocumentReader();

private:
    std::string shown_name_;  // the name as the program was given it, for the report
    int handle_ = -1;         // operating-system handle; -1 for memory, a function or closed
    bool open_ = false;
    bool end_flag_ = false;                     // the end of data has been met
    bool stopped_at_mark_ = false;              // the data ended at a 0x1A (at buffer_end_), not at the file's end
    LineEnds line_ends_ = {};                   // the byte that ends its lines
    ByteBuffer buffer_;                         // cleared when made
    const unsigned char* read_base_ = nullptr;  // where the bytes held lie (the buffer, or a memory file's own)
    std::size_t buffer_start_ = 0;              // next unread byte, from read_base_
    std::size_t buffer_end_ = 0;                // bytes held from read_base_ up to the end of data
    std::size_t bytes_held_ = 0;                // bytes held from read_base_, those past a 0x1A included
    std::size_t next_nul_ = 0;                  // where the buffer's next NUL stands (buffer_end_ when none)
    std::int64_t consumed_ = 0;                 // bytes consumed
    std::string_view memory_input_;             // reading from memory
    std::size_t memory_taken_ = 0;              // reading from memory: bytes already moved into the buffer
    ByteSource source_ = {};                    // reading from the caller's function
    std::int64_t source_length_ = 0;            // reading from the caller's function: the length it was given
    std::int64_t opened_length_ = 0;            // on disk: the length when opened
    OpenFile entry_;                            // on the program's list of open files

    void prepare(std::string_view name, std::size_t buffer_bytes, FileIdentity identity, int handle = -1);
    int release();
    static void close_quietly(void* file) noexcept;
    [[noreturn]] void fail_on(int error, CallSite where = CallSite::current()) const;
    void end_data_at_mark();
    bool refill();
    std::size_t read_directly(unsigned char* into, std::size_t count);
    std::size_t next_nul_from_start() const;
    bool has_byte() { return buffer_start_ < buffer_end_ || refill(); }
    void consume(std::size_t count) {
        buffer_start_ += count;
        consumed_ += static_cast<std::int64_t>(count);
    }
    void require_data(CallSite where = CallSite::current());
    bool take_count_at_mark(std::string& line);
    bool append_up_to(std::string& text, unsigned char stop, std::size_t longest);
    PaddedLine read_line_in_place_slowly(std::string& line_copy);

    friend void open_for_reading(DocumentReader&, std::string_view, NameRule);
    friend bool open_handle_if_plain(DocumentReader&, int, std::string_view, std::string_view, std::int64_t*);
    friend void open_memory_for_reading(DocumentReader&, std::string_view, std::string_view, std::int64_t);
    friend void open_source_for_reading(DocumentReader&, ByteSource, std::int64_t, std::string_view);
    friend void show_as(DocumentReader&, std::string_view);
    friend void close_file(DocumentReader&);
    friend void read_line(DocumentReader&, std::string&);
    friend void read_lines_ending_in(DocumentReader&, LineEnds);
    friend LineEnds line_ends_held(DocumentReader&);
    friend LineEnds line_ends_of(const DocumentReader&);
    friend PaddedLine read_line_in_place(DocumentReader&, std::string&);
    friend std::optional<LineInBuffer> peek_line_in_place(DocumentReader&);
    friend std::string_view plain_bytes_ahead(DocumentReader&);
    friend void pass_over(DocumentReader&, std::size_t);
    friend std::string_view bytes_held(DocumentReader&);
    friend std::size_t read_bytes(DocumentReader&, unsigned char*, std::size_t);
    friend void reposition_for_reading(DocumentReader&, std::int64_t);
    friend bool at_end(DocumentReader&);
    friend bool data_stopped_at_mark(const DocumentReader&);
    friend std::int64_t bytes_consumed(const DocumentReader&);
    friend bool reads_from_disk(const DocumentReader&);
    friend bool can_reposition(const DocumentReader&);
    friend DocumentBytes document_bytes(DocumentReader&);
    friend bool is_open(const DocumentReader&);
    friend std::string_view full_name(const DocumentReader&);
    friend std::string_view shown_name(const DocumentReader&);
    friend std::int64_t file_length(DocumentReader&);
};

// Inline: a line is read millions of times a document.

inline std::optional<LineInBuffer> peek_line_in_place(DocumentReader& file) {
    if (file.buffer_start_ >= file.buffer_end_) return std::nullopt;
    const unsigned char* begin = file.read_base_ + file.buffer_start_;
    const std::size_t held = file.buffer_end_ - file.buffer_start_;
    const void* found = std::memchr(begin, file.line_ends_.end, held);
    if (found == nullptr) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - begin);
    if (file.next_nul_ < file.buffer_start_) file.next_nul_ = file.next_nul_from_start();
    // The general rules are needed for a NUL to drop, an end byte that stays
    // in the line, a line too long, or a line end whose next byte is not yet
    // in the buffer.
    const bool plain = length + 1 < held && file.buffer_start_ + length < file.next_nul_ && length <= longest_line &&
                       end_byte_ends_line(file.line_ends_, line_so_far({reinterpret_cast<const char*>(begin), length}));
    if (!plain) return std::nullopt;
    return LineInBuffer{PaddedLine({reinterpret_cast<const char*>(begin), length}),
                        length + (follows_line_end(file.line_ends_, begin[length + 1]) ? 2 : 1)};
}

inline std::string_view plain_bytes_ahead(DocumentReader& file) {
    if (file.buffer_start_ + 1 >= file.buffer_end_) return {};
    if (file.next_nul_ < file.buffer_start_) file.next_nul_ = file.next_nul_from_start();
    return {reinterpret_cast<const char*>(file.read_base_ + file.buffer_start_),
            std::min(file.next_nul_, file.buffer_end_ - 1) - file.buffer_start_};
}

inline void pass_over(DocumentReader& file, std::size_t count) { file.consume(count); }

inline PaddedLine read_line_in_place(DocumentReader& file, std::string& line_copy) {
    if (const std::optional<LineInBuffer> next = peek_line_in_place(file)) {
        pass_over(file, next->bytes);
        return next->line;
    }
    return file.read_line_in_place_slowly(line_copy);
}

inline bool at_end(DocumentReader& file) { return !file.has_byte(); }

inline bool data_stopped_at_mark(const DocumentReader& file) { return file.stopped_at_mark_; }

inline LineEnds line_ends_of(const DocumentReader& file) { return file.line_ends_; }

inline std::int64_t bytes_consumed(const DocumentReader& file) { return file.consumed_; }

inline bool reads_from_disk(const DocumentReader& file) { return file.handle_ >= 0; }

inline bool can_reposition(const DocumentReader& file) { return file.source_.read == nullptr; }

inline bool is_open(const DocumentReader& file) { return file.open_; }

}  // namespace brasko
