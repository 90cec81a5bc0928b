#include "frame/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "frame/dos_names.h"
#include "frame/file_reasons.h"
#include "frame/open_files.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// The old platform used 512 bytes; a larger buffer keeps system calls rare.
constexpr std::size_t buffer_size = 64 * 1024;
// Written files are handed on (to their chunk writer, where the program
// chose one) a chunk at a time (fewer, larger hand-overs), each as soon as it
// is full: where a failed
// write is met then depends on the bytes alone, not on the pieces they were
// written in.
// A whole chunk and the largest room reserved just before it filled.
constexpr std::size_t write_buffer_size = write_chunk + largest_reservation;
constexpr std::size_t longest_text = 32767;
constexpr unsigned char quote = '"';

// ---- the list of open files ----

void close_quietly(void* file) noexcept;

void link_open(TextFile& file) {
    fields_of(file).open_entry = OpenFile{&file, close_quietly};
    add_open_file(fields_of(file).open_entry);
}

void unlink_open(TextFile& file) { remove_open_file(fields_of(file).open_entry); }

// ---- failures, as the operating system names them ----

const char* message_for_error(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        case EACCES:
        case EISDIR:
        case EPERM:
        // A name the system refuses to create: too long, a loop of links, taken.
        case ENAMETOOLONG:
        case ELOOP:
        case EEXIST:
            return "Path/File access error";
        case ETXTBSY:
        case EBUSY:
        case EWOULDBLOCK:
        case EROFS:  // the disk is write-protected
            return "Permission denied";
        case EMFILE:
        case ENFILE:
            return "Too many files";
        case ENXIO:
        case ENODEV:
            return "Disk not ready";
        case ENOENT:
            return "File not found";
        case ENOTDIR:
            return "Path not found";
        default:
            return "Device I/O error";
    }
}

// True when the directory part of `path` does not lead to a directory.
bool directory_missing(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info;
    return stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

const char* message_for_read_open(int error, const std::string& path) {
    switch (error) {
        case ENOENT:
            return directory_missing(path) ? "Path not found" : "File not found";
        case ENOTDIR:
            return "Path not found";
        case ETXTBSY:
        case EBUSY:
        case EWOULDBLOCK:
        case EMFILE:
        case ENFILE:
        case EIO:
        case ENXIO:
        case ENODEV:
            return message_for_error(error);
        default:
            // Whatever else keeps a file from being read, it is not there to read.
            return "File not found";
    }
}

// ---- the handle ----

// A memory file takes copies of what it is lent; a disk file and a
// function's file write the bytes lent where they lie.
bool lends_nothing(const TextFile& file) { return fields_of(file).handle < 0 && fields_of(file).sink.write == nullptr; }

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

// The bytes a writing file hands on at once: a disk file's chunk; a memory
// file's whole buffer, whenever it is full.
std::size_t chunk_of(const TextFile& file) {
    return lends_nothing(file) ? fields_of(file).buffer.size() : write_chunk;
}

// Hands on the buffer's first `count` bytes and keeps the `keep` bytes after
// them at its start; 0 or the operating system's error. With `more_to_come`
// the bytes may still be on their way when this returns (an error then is
// that of a chunk written for certain by now, so that the same bytes always
// meet it at the same place); without, they are in the file.
int pass_on(TextFile& file, std::size_t count, std::size_t keep, bool more_to_come) {
    TextFile::Fields& fields = fields_of(file);
    unsigned char* bytes = fields.buffer.data();
    if (fields.memory_output != nullptr) {
        fields.memory_output->append(reinterpret_cast<const char*>(bytes), count);
        std::memmove(bytes, bytes + count, keep);
        return 0;
    }
    // The borrowed pieces go with this chunk; the next starts without.
    const BorrowedPieces borrowed = fields.borrowed;
    fields.borrowed.count = 0;
    fields.write_limit = write_chunk;
    const bool any = count > 0 || borrowed.count > 0;
    if (any) ++fields.chunks_passed;
    if (fields.sink.write != nullptr) {
        const int error = any ? hand_all_pieces(fields.sink, bytes, count, borrowed) : 0;
        std::memmove(bytes, bytes + count, keep);
        return error;
    }
    // A file that fills a chunk is a large one: from then on a thread of
    // its own does the writing while the program goes on filling.
    if (more_to_come && fields.background == nullptr && fields.make_chunk_writer != nullptr) {
        fields.background = fields.make_chunk_writer(fields.handle, fields.buffer.size());
        fields.make_chunk_writer = nullptr;  // once: without a writer the file writes by itself
        fields.chunks_before_background = fields.chunks_passed - (any ? 1 : 0);
    }
    if (fields.background == nullptr) {
        const int error = any ? write_all_pieces(fields.handle, bytes, count, borrowed) : 0;
        std::memmove(bytes, bytes + count, keep);
        return error;
    }
    const int error = any ? fields.background->hand_over(fields.buffer, count, keep, borrowed) : 0;
    if (error != 0 || more_to_come) return error;
    return fields.background->wait_until_written();
}

// Writes every waiting byte out; they are in the file when this returns. 0
// or the operating system's error (the first one met).
int write_out(TextFile& file) {
    if (!fields_of(file).open || !fields_of(file).for_writing) return 0;
    const std::size_t waiting = fields_of(file).buffer_end;
    fields_of(file).buffer_end = 0;
    return pass_on(file, waiting, 0, false);
}

// Closes without writing anything out; 0 or the operating system's error.
int release(TextFile& file) {
    // What was handed over reaches the file before the handle closes.
    int error = fields_of(file).background ? fields_of(file).background->wait_until_written() : 0;
    fields_of(file).background.reset();
    if (fields_of(file).handle >= 0 && ::close(fields_of(file).handle) != 0 && error == 0) error = errno;
    fields_of(file).handle = -1;
    fields_of(file).open = false;
    fields_of(file).buffer_start = fields_of(file).buffer_end = 0;
    fields_of(file).borrowed.count = 0;
    unlink_open(file);
    return error;
}

// The file is given up at once, so that ending the program does not try the
// failed write again; what reached the file before stays.
[[noreturn]] void fail_writing(TextFile& file, int error, CallSite where) {
    FailedFile failed{fields_of(file).shown_name, system_reason(error)};
    release(file);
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

// A read or a look at the file failed with the system's `error`.
[[noreturn]] void fail_on(const TextFile& file, int error, CallSite where = CallSite::current()) {
    stop_with_file_error(message_for_error(error), {fields_of(file).shown_name, system_reason(error)}, where);
}

void write_out_or_stop(TextFile& file, CallSite where = CallSite::current()) {
    if (const int error = write_out(file)) fail_writing(file, error, where);
}

}  // namespace

// Hands on each chunk as soon as it is full. A failure is reported from here
// alone, whichever write filled the chunk.
void pass_on_full_chunks(TextFile& file) {
    while (fields_of(file).buffer_end >= fields_of(file).write_limit) {
        const std::size_t chunk = fields_of(file).write_limit;
        const std::size_t keep = fields_of(file).buffer_end - chunk;
        fields_of(file).buffer_end = keep;
        if (const int error = pass_on(file, chunk, keep, true)) fail_writing(file, error, CallSite::current());
    }
}

namespace {

void prepare(TextFile& file, std::string_view name, bool for_writing, std::size_t buffer_bytes) {
    const bool was_for_writing = fields_of(file).for_writing;
    if (fields_of(file).open) {
        write_out(file);
        release(file);
    }
    fields_of(file).shown_name = std::string(name);
    fields_of(file).full_name.clear();
    fields_of(file).handle = -1;
    fields_of(file).open = true;
    fields_of(file).for_writing = for_writing;
    fields_of(file).end_flag = false;
    fields_of(file).stopped_at_mark = false;
    fields_of(file).line_ends = {};
    // A buffer for reading is loaded past its data in whole chunks: its
    // bytes must have values, unlike those of one that is written into.
    const std::size_t valued = was_for_writing ? 0 : std::min(fields_of(file).buffer.size(), buffer_bytes);
    fields_of(file).buffer.resize(buffer_bytes);
    if (!for_writing)
        std::fill(fields_of(file).buffer.begin() + static_cast<std::ptrdiff_t>(valued), fields_of(file).buffer.end(),
                  0);
    fields_of(file).buffer_start = fields_of(file).buffer_end = 0;
    fields_of(file).write_limit = write_chunk;
    fields_of(file).borrowed.count = 0;
    fields_of(file).chunks_passed = fields_of(file).chunks_before_background = 0;
    fields_of(file).make_chunk_writer = nullptr;
    fields_of(file).next_nul = 0;
    fields_of(file).consumed = 0;
    fields_of(file).written = 0;
    fields_of(file).memory_input = {};
    fields_of(file).memory_taken = 0;
    fields_of(file).memory_output = nullptr;
    fields_of(file).source = {};
    fields_of(file).sink = {};
    fields_of(file).source_length = 0;
    fields_of(file).device = fields_of(file).inode = 0;
    link_open(file);
}

// Opens a plain file, and nothing else: a FIFO would wait for a writer or
// a reader, a device might never end. The name is looked at first, and what
// was opened (without waiting) is looked at again, in case the name changed
// in between. -1 with errno set when opening fails; -1 with `special` set when
// the name is no plain file. `opened` is what the handle was found to be.
int open_regular_file(const std::string& path, int flags, bool& special, struct stat& opened) {
    special = false;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            special = true;
            return -1;
        }
    } else if (errno == ENOENT && (flags & O_CREAT) == 0) {
        // Nothing of that name to open (the question a run asks of every RTF name).
        return -1;
    }
    int handle;
    while ((handle = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
        check_for_signal();
    }
    // A FIFO that appeared meanwhile, opened for writing with no reader.
    if (handle < 0 && errno == ENXIO) special = true;
    if (handle < 0) return -1;
    if (fstat(handle, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(handle);
        special = true;
        return -1;
    }
    // Status flags as opened, O_NONBLOCK off (access and creation flags are
    // not status flags: F_SETFL passes over them).
    fcntl(handle, F_SETFL, flags);
    return handle;
}

void remember_identity(TextFile& file, const struct stat& info) {
    fields_of(file).device = static_cast<std::uint64_t>(info.st_dev);
    fields_of(file).inode = static_cast<std::uint64_t>(info.st_ino);
}

void remember_identity(TextFile& file) {
    struct stat info;
    if (fstat(fields_of(file).handle, &info) == 0) remember_identity(file, info);
}

// ---- reading ----

// read(2), tried again after an interruption unless it brought a signal to act on.
ssize_t read_handle(int handle, unsigned char* into, std::size_t count) {
    ssize_t got;
    while ((got = ::read(handle, into, count)) < 0 && errno == EINTR) check_for_signal();
    return got;
}

// Ends the data at the first 0x1A held from buffer_start on, if any, and
// finds the next NUL: lines before it can be handed out in place.
void end_data_at_mark(TextFile::Fields& fields) {
    const unsigned char* from = fields.read_base + fields.buffer_start;
    const std::size_t held = fields.bytes_held - fields.buffer_start;
    fields.buffer_end = fields.bytes_held;
    if (const void* mark = std::memchr(from, end_of_file_mark, held)) {
        fields.buffer_end = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - fields.read_base);
        fields.end_flag = true;
        fields.stopped_at_mark = true;
    }
    const void* nul = std::memchr(from, 0, fields.buffer_end - fields.buffer_start);
    fields.next_nul = nul != nullptr
                          ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - fields.read_base)
                          : fields.buffer_end;
}

// Moves the next bytes of the source into the buffer; false at the end of data.
// Data ends at the first 0x1A: nothing after it is fetched, unless reading a
// line takes it as a keep pair's count (take_count_at_mark).
bool refill(TextFile& file) {
    if (fields_of(file).end_flag) return false;
    // Reading paces the conversion, so a signal is acted on here.
    check_for_signal();
    TextFile::Fields& fields = fields_of(file);
    std::size_t count = 0;
    if (fields.source.read != nullptr) {
        // The caller's function may hand out less than asked, as read(2) does.
        const std::int64_t got = fields.source.read(fields.source.context, fields.buffer.data(), buffer_size);
        if (got < 0 || static_cast<std::uint64_t>(got) > buffer_size) stop_with_error(message_for_error(EIO));
        count = static_cast<std::size_t>(got);
        fields.read_base = fields.buffer.data();
    } else if (fields.handle < 0) {
        const std::size_t remaining = fields.memory_input.size() - fields.memory_taken;
        const auto* source = reinterpret_cast<const unsigned char*>(fields.memory_input.data()) + fields.memory_taken;
        if (remaining > 2 * line_padding) {
            // Read where the bytes lie, all but the last few: those stay
            // behind as the padding of the lines before them.
            count = remaining - line_padding;
            fields.read_base = source;
        } else {
            count = remaining;
            std::memcpy(fields.buffer.data(), source, count);
            fields.read_base = fields.buffer.data();
        }
        fields.memory_taken += count;
    } else {
        const ssize_t got = read_handle(fields.handle, fields.buffer.data(), buffer_size);
        if (got < 0) fail_on(file, errno);
        count = static_cast<std::size_t>(got);
        fields.read_base = fields.buffer.data();
    }
    fields.buffer_start = 0;
    fields.bytes_held = count;
    if (count == 0) fields.end_flag = true;
    end_data_at_mark(fields);
    return fields_of(file).buffer_start < fields_of(file).buffer_end;
}

// Reads from the handle into `into`, by the rules of refill: data ends at
// the first 0x1A or at the file's end. Only with the buffer empty.
std::size_t read_directly(TextFile& file, unsigned char* into, std::size_t count) {
    check_for_signal();
    const ssize_t got = read_handle(fields_of(file).handle, into, count);
    if (got < 0) fail_on(file, errno);
    auto taken = static_cast<std::size_t>(got);
    if (const void* mark = std::memchr(into, end_of_file_mark, taken)) {
        taken = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - into);
        fields_of(file).end_flag = true;
        fields_of(file).stopped_at_mark = true;
        fields_of(file).bytes_held = fields_of(file).buffer_end;  // the bytes past it are not held
    }
    if (got == 0) fields_of(file).end_flag = true;
    fields_of(file).consumed += static_cast<std::int64_t>(taken);
    return taken;
}

}  // namespace

std::size_t next_nul_from_start(const TextFile& file) {
    const unsigned char* begin = fields_of(file).read_base + fields_of(file).buffer_start;
    const void* nul = std::memchr(begin, 0, fields_of(file).buffer_end - fields_of(file).buffer_start);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - fields_of(file).read_base)
                          : fields_of(file).buffer_end;
}

namespace {

inline bool has_byte(TextFile& file) {
    return fields_of(file).buffer_start < fields_of(file).buffer_end || refill(file);
}

// Only after has_byte answered true.
inline unsigned char next_byte(const TextFile& file) { return fields_of(file).read_base[fields_of(file).buffer_start]; }

inline void consume(TextFile& file, std::size_t count) {
    fields_of(file).buffer_start += count;
    fields_of(file).consumed += static_cast<std::int64_t>(count);
}

void require_data(TextFile& file, CallSite where = CallSite::current()) {
    if (!has_byte(file)) stop_with_file_error("Input past end of file", {fields_of(file).shown_name, ""}, where);
}

// The first byte from `from` on that is no NUL (`end` when none). Runs of
// NULs are passed a stretch at a time: a hole in a sparse file is NULs by
// the gigabyte.
const unsigned char* past_nuls(const unsigned char* from, const unsigned char* end) {
    static constexpr unsigned char nuls[256] = {};
    while (end - from >= std::ptrdiff_t{sizeof nuls} && std::memcmp(from, nuls, sizeof nuls) == 0) from += sizeof nuls;
    while (from < end && *from == 0) ++from;
    return from;
}

// Appends the bytes, NULs left out.
void append_without_nuls(std::string& text, const unsigned char* begin, const unsigned char* end) {
    while (begin < end) {
        const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
        const unsigned char* run_end = nul != nullptr ? static_cast<const unsigned char*>(nul) : end;
        text.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(run_end - begin));
        begin = nul != nullptr ? past_nuls(run_end + 1, end) : end;
    }
}

void check_length(const std::string& text, std::size_t limit) {
    if (text.size() > limit) stop_with_error("Illegal function call");
}

// Where the data stopped at a 0x1A right behind a line's opening 0x0B (NULs
// count as absent), that 0x1A is the keep pair's count: it goes into the
// line, and the data goes on after it. Only once the buffer is used up.
bool take_count_at_mark(TextFile& file, std::string& line) {
    TextFile::Fields& fields = fields_of(file);
    if (!fields.stopped_at_mark || fields.buffer_end >= fields.bytes_held || end_mark_ends_data(line_so_far(line))) {
        return false;
    }
    line += static_cast<char>(end_of_file_mark);
    fields.buffer_start = fields.buffer_end + 1;
    fields.consumed += 1;
    fields.end_flag = fields.stopped_at_mark = false;
    end_data_at_mark(fields);
    return true;
}

// After a CR that ends an item: an LF directly after it belongs to it.
void consume_line_feed(TextFile& file) {
    if (has_byte(file) && next_byte(file) == line_feed) consume(file, 1);
}

// After the end byte that ends a line: the bytes that belong to the line end.
void consume_rest_of_line_end(TextFile& file) {
    if (has_byte(file) && follows_line_end(fields_of(file).line_ends, next_byte(file))) consume(file, 1);
}

// Appends the buffered bytes up to `stop` (or the buffer's end) to `text`,
// NULs left out; true when `stop` was met, which stays unread.
bool append_up_to(TextFile& file, std::string& text, unsigned char stop, std::size_t longest) {
    const unsigned char* begin = fields_of(file).read_base + fields_of(file).buffer_start;
    const unsigned char* end = fields_of(file).read_base + fields_of(file).buffer_end;
    const void* found = std::memchr(begin, stop, static_cast<std::size_t>(end - begin));
    const unsigned char* run_end = found != nullptr ? static_cast<const unsigned char*>(found) : end;
    append_without_nuls(text, begin, run_end);
    consume(file, static_cast<std::size_t>(run_end - begin));
    check_length(text, longest);
    return found != nullptr;
}

void skip_spaces(TextFile& file) {
    while (has_byte(file) && next_byte(file) == ' ') consume(file, 1);
}

void read_quoted_item(TextFile& file, std::string& item) {
    consume(file, 1);  // the opening quote
    while (has_byte(file)) {
        if (append_up_to(file, item, quote, longest_text)) {
            consume(file, 1);
            break;
        }
    }
    skip_spaces(file);
    if (!has_byte(file)) return;
    if (next_byte(file) == ',') {
        consume(file, 1);
    } else if (next_byte(file) == carriage_return) {
        consume(file, 1);
        consume_line_feed(file);
    }
}

void read_plain_item(TextFile& file, std::string& item) {
    bool after_line_feed = false;
    while (has_byte(file)) {
        const unsigned char byte = next_byte(file);
        consume(file, 1);
        if (byte == ',') break;
        if (byte == carriage_return) {
            if (after_line_feed) continue;  // LF CR is not a line end
            consume_line_feed(file);
            break;
        }
        if (byte == 0) continue;
        after_line_feed = byte == line_feed;
        if (after_line_feed) continue;
        item += static_cast<char>(byte);
        check_length(item, longest_text);
    }
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(' ');
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
}

}  // namespace

TextFile::~TextFile() {
    if (fields_.open) {
        write_out(*this);
        release(*this);
    }
}

// ---- opening and closing ----

const char* message_for_write_open(int error) {
    switch (error) {
        case ENOENT:
            return "Path not found";
        case ENOSPC:
        case EDQUOT:
            // Refused at creation: no room for one more directory entry.
            return "Too many files";
        default:
            return message_for_error(error);
    }
}

bool file_exists(std::string_view name, NameRule rule) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) return false;
    bool special;
    struct stat opened;
    const int handle =
        open_regular_file(rule == NameRule::dos ? resolve_name(name) : std::string(name), O_RDONLY, special, opened);
    if (handle < 0) return false;
    ::close(handle);
    return true;
}

namespace {

// The file reads from `handle`, opened from `path` for the name given and
// found to be `opened`.
void read_from_handle(TextFile& file, std::string_view name, const std::string& path, int handle,
                      const struct stat& opened) {
    prepare(file, name, false, buffer_size + line_padding);
    fields_of(file).handle = handle;
    fields_of(file).full_name = absolute_path(path);
    remember_identity(file, opened);
}

}  // namespace

void open_for_reading(TextFile& file, std::string_view name, NameRule rule) {
    if (rule == NameRule::dos && is_bad_file_name(name)) stop_with_file_error("Bad file name", {std::string(name), ""});
    const std::string path = rule == NameRule::dos ? resolve_name(name) : std::string(name);
    bool special;
    struct stat opened;
    const int handle = open_regular_file(path, O_RDONLY, special, opened);
    // A directory, FIFO or device is no file to read, as on the old platform.
    if (special) stop_with_file_error("File not found", {std::string(name), reason_no_file_opens(name)});
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_read_open(error, path), {std::string(name), system_reason(error)});
    }
    read_from_handle(file, name, path, handle, opened);
}

bool open_if_readable(TextFile& file, std::string_view name, NameRule rule) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) return false;
    const std::string path = rule == NameRule::dos ? resolve_name(name) : std::string(name);
    bool special;
    struct stat opened;
    const int handle = open_regular_file(path, O_RDONLY, special, opened);
    if (handle < 0) return false;
    read_from_handle(file, name, path, handle, opened);
    return true;
}

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// True when some open file has this full name (without regard to case) or is this very file on disk.
bool already_open(const std::string& full_name, const std::string& path) {
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    for (const OpenFile* entry = first_open_file(); entry != nullptr; entry = entry->next) {
        const TextFile* file = static_cast<const TextFile*>(entry->file);
        if (fields_of(*file).handle < 0) continue;  // memory files have no name on disk
        if (same_ignoring_case(fields_of(*file).full_name, full_name)) return true;
        if (exists && fields_of(*file).device == static_cast<std::uint64_t>(info.st_dev) &&
            fields_of(*file).inode == static_cast<std::uint64_t>(info.st_ino)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string path_for_writing(std::string_view name, NameRule rule) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) {
        stop_with_file_error("Bad file name", {std::string(name), ""});
    }
    std::string path = rule == NameRule::dos ? resolve_name(name) : std::string(name);
    // Tested before anything is emptied: the document being read must survive.
    if (already_open(absolute_path(path), path)) stop_with_file_error("File already open", {std::string(name), ""});
    return path;
}

void open_path_for_writing(TextFile& file, const std::string& path, std::string_view name) {
    bool special;
    struct stat opened;
    const int handle = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, special, opened);
    if (special) stop_with_file_error("Path/File access error", {std::string(name), "Not a plain file"});
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_write_open(error), {std::string(name), system_reason(error)});
    }
    note_created(path);
    prepare(file, name, true, write_buffer_size);
    fields_of(file).handle = handle;
    fields_of(file).full_name = absolute_path(path);
    remember_identity(file, opened);
}

void show_as(TextFile& file, std::string_view name) { fields_of(file).shown_name = std::string(name); }

void open_standard_output_for_writing(TextFile& file) {
    // A handle of its own: closing the file leaves standard output open.
    const int handle = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_write_open(error), {"standard output", system_reason(error)});
    }
    prepare(file, "standard output", true, write_buffer_size);
    fields_of(file).handle = handle;
    fields_of(file).full_name = "(standard output)";
    remember_identity(file);
}

void open_for_writing(TextFile& file, std::string_view name) {
    open_path_for_writing(file, path_for_writing(name), name);
}

namespace {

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

}  // namespace

bool create_for_writing(TextFile& file, const std::string& path, const std::optional<FileOwnership>& like, int& error) {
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
    prepare(file, path, true, write_buffer_size);
    fields_of(file).handle = handle;
    fields_of(file).full_name = absolute_path(path);
    remember_identity(file);
    return true;
}

void open_memory_for_reading(TextFile& file, std::string_view bytes, std::string_view name, std::int64_t bytes_before) {
    prepare(file, name, false, buffer_size + line_padding);
    fields_of(file).full_name = std::string(name);
    fields_of(file).memory_input = bytes;
    fields_of(file).consumed = bytes_before;
}

void open_source_for_reading(TextFile& file, ByteSource source, std::int64_t length, std::string_view name) {
    prepare(file, name, false, buffer_size + line_padding);
    fields_of(file).full_name = std::string(name);
    fields_of(file).source = source;
    fields_of(file).source_length = length;
}

void open_sink_for_writing(TextFile& file, ByteSink sink, std::string_view name) {
    // As a disk file: chunks handed on as they fill, the bytes lent among them.
    prepare(file, name, true, write_buffer_size);
    fields_of(file).full_name = std::string(name);
    fields_of(file).sink = sink;
    fields_of(file).write_limit = write_chunk;
}

void open_memory_for_writing(TextFile& file, std::string& sink, std::string_view name) {
    // Memory files are small or many (one for each helper thread): the
    // largest room asked for is enough.
    prepare(file, name, true, largest_reservation);
    fields_of(file).full_name = std::string(name);
    fields_of(file).memory_output = &sink;
    fields_of(file).write_limit = fields_of(file).buffer.size();
}

void close_file(TextFile& file) {
    if (!fields_of(file).open) return;  // closing twice is harmless, as it always was
    write_out_or_stop(file);
    const std::string name = fields_of(file).shown_name;
    if (const int error = release(file)) stop_with_file_error(message_for_error(error), {name, system_reason(error)});
}

void hand_full_chunks_to(TextFile& file, ChunkWriterMaker make) {
    if (fields_of(file).open && fields_of(file).for_writing && fields_of(file).handle >= 0) {
        fields_of(file).make_chunk_writer = make;
    }
}

void commit_file(TextFile& file) {
    write_out_or_stop(file);
    if (fields_of(file).handle >= 0 && fsync(fields_of(file).handle) != 0 && errno != EINVAL)
        fail_writing(file, errno, CallSite::current());
}

namespace {

// Failures are passed over: this runs on the way out, after a report.
void close_quietly(void* file) noexcept {
    write_out(*static_cast<TextFile*>(file));
    release(*static_cast<TextFile*>(file));
}

}  // namespace

// ---- reading ----

void read_line(TextFile& file, std::string& line) {
    line.clear();
    require_data(file);
    const LineEnds ends = fields_of(file).line_ends;
    while (has_byte(file) || take_count_at_mark(file, line)) {
        if (!append_up_to(file, line, ends.end, longest_line)) continue;
        consume(file, 1);
        // The end byte may stay in the line (NULs between count as absent).
        if (!end_byte_ends_line(ends, line_so_far(line))) {
            line += static_cast<char>(ends.end);
            check_length(line, longest_line);
            continue;
        }
        consume_rest_of_line_end(file);
        return;
    }
}

void read_lines_ending_in(TextFile& file, LineEnds ends) { fields_of(file).line_ends = ends; }

LineEnds line_ends_held(TextFile& file) {
    const TextFile::Fields& fields = fields_of(file);
    bool feed_seen = false;
    if (fields.handle < 0) {
        const std::string_view bytes = fields.memory_input;
        if (bytes.find(static_cast<char>(carriage_return)) != std::string_view::npos) return first_word_line_ends;
        feed_seen = bytes.find(static_cast<char>(line_feed)) != std::string_view::npos;
    } else {
        off_t offset = 0;
        if (fields.buffer_start >= fields.buffer_end && fields.consumed == 0 && !fields.end_flag) {
            // Nothing read yet: the first bytes are read into the buffer as
            // reading would read them, and looked at there (a document holds a
            // CR in its first line), so that they are read once.
            refill(file);
            if (std::memchr(fields.read_base, carriage_return, fields.bytes_held) != nullptr) {
                return first_word_line_ends;
            }
            feed_seen = std::memchr(fields.read_base, line_feed, fields.bytes_held) != nullptr;
            offset = static_cast<off_t>(fields.bytes_held);
            if (fields.bytes_held == 0) return first_word_line_ends;
        }
        // Read beside the buffer: where reading stands stays.
        std::vector<unsigned char> chunk(buffer_size);
        for (;;) {
            ssize_t got;
            while ((got = ::pread(fields.handle, chunk.data(), chunk.size(), offset)) < 0 && errno == EINTR) {
                check_for_signal();
            }
            if (got < 0) fail_on(file, errno);
            if (got == 0) break;
            const auto count = static_cast<std::size_t>(got);
            if (std::memchr(chunk.data(), carriage_return, count) != nullptr) return first_word_line_ends;
            feed_seen = feed_seen || std::memchr(chunk.data(), line_feed, count) != nullptr;
            offset += got;
        }
    }
    return feed_seen ? line_feed_line_ends : first_word_line_ends;
}

PaddedLine read_line_in_place_slowly(TextFile& file, std::string& line_copy) {
    read_line(file, line_copy);
    line_copy.append(line_padding, '\0');
    return PaddedLine({line_copy.data(), line_copy.size() - line_padding});
}

PaddedLine padded_line_in(std::string_view line_and_padding) {
    return PaddedLine(
        line_and_padding.substr(0, line_and_padding.size() - std::min(line_and_padding.size(), line_padding)));
}

std::string read_line(TextFile& file) {
    std::string line;
    read_line(file, line);
    return line;
}

std::string read_item(TextFile& file) {
    skip_spaces(file);
    require_data(file);
    std::string item;
    if (next_byte(file) == quote) {
        read_quoted_item(file, item);
    } else {
        read_plain_item(file, item);
    }
    return item;
}

std::size_t read_bytes(TextFile& file, unsigned char* into, std::size_t count) {
    // Below this a request goes through the buffer, as lines do.
    constexpr std::size_t smallest_direct_read = 4096;
    std::size_t got = 0;
    while (got < count) {
        if (fields_of(file).buffer_start < fields_of(file).buffer_end) {
            const std::size_t take = std::min(count - got, fields_of(file).buffer_end - fields_of(file).buffer_start);
            std::memcpy(into + got, fields_of(file).read_base + fields_of(file).buffer_start, take);
            consume(file, take);
            got += take;
        } else if (fields_of(file).handle >= 0 && !fields_of(file).end_flag && count - got >= smallest_direct_read) {
            // Straight from the file to its place: no copy through the buffer.
            got += read_directly(file, into + got, count - got);
        } else if (!refill(file)) {
            break;
        }
    }
    return got;
}

void reposition_for_reading(TextFile& file, std::int64_t offset) {
    if (fields_of(file).source.read != nullptr) stop_with_error(message_for_error(ESPIPE));
    if (fields_of(file).handle >= 0 && lseek(fields_of(file).handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail_on(file, errno);
    }
    if (fields_of(file).handle < 0) fields_of(file).memory_taken = static_cast<std::size_t>(offset);
    fields_of(file).buffer_start = fields_of(file).buffer_end = 0;
    fields_of(file).next_nul = 0;
    fields_of(file).end_flag = false;
    fields_of(file).stopped_at_mark = false;
    fields_of(file).consumed = offset;
}

bool at_end_of_buffer(TextFile& file) { return !has_byte(file); }

std::string_view full_name(const TextFile& file) { return fields_of(file).full_name; }


std::int64_t file_length(TextFile& file) {
    if (fields_of(file).for_writing) write_out_or_stop(file);
    if (fields_of(file).handle < 0) {
        if (fields_of(file).memory_output != nullptr)
            return static_cast<std::int64_t>(fields_of(file).memory_output->size());
        if (fields_of(file).sink.write != nullptr) return fields_of(file).written;
        if (fields_of(file).source.read != nullptr) return fields_of(file).source_length;
        return static_cast<std::int64_t>(fields_of(file).memory_input.size());
    }
    struct stat info;
    if (fstat(fields_of(file).handle, &info) != 0) fail_on(file, errno);
    return static_cast<std::int64_t>(info.st_size);
}

// ---- writing ----

void write_text(TextFile& file, std::string_view text) {
    if (!fields_of(file).open || !fields_of(file).for_writing) fail_writing(file, EBADF, CallSite::current());
    if (text.size() < fields_of(file).write_limit - fields_of(file).buffer_end) {
        // Most texts are a few bytes and fit: no loop, no writing out.
        std::memcpy(fields_of(file).buffer.data() + fields_of(file).buffer_end, text.data(), text.size());
        fields_of(file).buffer_end += text.size();
        fields_of(file).written += static_cast<std::int64_t>(text.size());
        return;
    }
    // Cut at the chunks' ends: nothing to move along after a chunk is passed on.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size();
    fields_of(file).written += static_cast<std::int64_t>(remaining);
    while (remaining > 0) {
        const std::size_t room = std::min(remaining, fields_of(file).write_limit - fields_of(file).buffer_end);
        std::memcpy(fields_of(file).buffer.data() + fields_of(file).buffer_end, bytes, room);
        fields_of(file).buffer_end += room;
        bytes += room;
        remaining -= room;
        pass_on_full_chunks(file);
    }
}

unsigned char* reserve_for_writing_slowly(TextFile& file, std::size_t count) {
    if (!fields_of(file).open || !fields_of(file).for_writing) fail_writing(file, EBADF, CallSite::current());
    if (count > largest_reservation) stop_with_error("Illegal function call");
    // A disk file always has the room (its full chunks are passed on at
    // once); a memory file is written out.
    if (fields_of(file).buffer.size() - fields_of(file).buffer_end < count) write_out_or_stop(file);
    return fields_of(file).buffer.data() + fields_of(file).buffer_end;
}

void drop_unwritten(TextFile& file) {
    fields_of(file).buffer_end = 0;
    fields_of(file).borrowed.count = 0;
    fields_of(file).write_limit = chunk_of(file);
}

void write_borrowed(TextFile& file, std::string_view text) {
    TextFile::Fields& fields = fields_of(file);
    // Memory files are written into memory at once: nothing to lend.
    if (lends_nothing(file) || !fields.open || !fields.for_writing) return write_text(file, text);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size();
    while (remaining > 0) {
        BorrowedPieces& borrowed = fields.borrowed;
        BorrowedPiece* last = borrowed.count > 0 ? &borrowed.pieces[borrowed.count - 1] : nullptr;
        const bool continues_last =
            last != nullptr && last->after_own == fields.buffer_end && last->bytes + last->size == bytes;
        // A chunk of many pieces takes the rest as copies.
        if (!continues_last && borrowed.count == most_borrowed_pieces) {
            return write_text(file, {reinterpret_cast<const char*>(bytes), remaining});
        }
        // Full chunks are passed on at once: there is room before the limit.
        const std::size_t taken = std::min(remaining, fields.write_limit - fields.buffer_end);
        if (continues_last) {
            last->size += taken;
        } else {
            borrowed.pieces[borrowed.count++] = BorrowedPiece{fields.buffer_end, bytes, taken};
        }
        fields.write_limit -= taken;
        fields.written += static_cast<std::int64_t>(taken);
        bytes += taken;
        remaining -= taken;
        if (fields.buffer_end >= fields.write_limit) pass_on_full_chunks(file);
    }
}

bool borrowed_bytes_released(const TextFile& file, std::size_t mark) {
    const TextFile::Fields& fields = fields_of(file);
    // Closing wrote everything out; a memory file copies what it is borrowed.
    if (!fields.open || lends_nothing(file)) return true;
    if (mark >= fields.chunks_passed) return false;  // some may be in the chunk still filling
    if (fields.background == nullptr || mark < fields.chunks_before_background) return true;  // written at once
    return fields.background->chunks_written() > mark - fields.chunks_before_background;
}

bool wait_until_released(TextFile& file, std::size_t mark) {
    if (borrowed_bytes_released(file, mark)) return true;
    const TextFile::Fields& fields = fields_of(file);
    if (mark >= fields.chunks_passed) return false;
    fields.background->wait_until_chunks_written(mark - fields.chunks_before_background + 1);
    return true;
}

void stop_borrowing(TextFile& file) noexcept {
    TextFile::Fields& fields = fields_of(file);
    if (!fields.open || !fields.for_writing) return;
    // The chunk still filling holds less than a chunk: its borrowed pieces fit
    // in the buffer in their places. From the last back, each run of the
    // buffer's own bytes moves up past the pieces before it.
    unsigned char* buffer = fields.buffer.data();
    std::size_t lent_before = 0;
    for (std::size_t i = 0; i < fields.borrowed.count; ++i) lent_before += fields.borrowed.pieces[i].size;
    std::size_t own_end = fields.buffer_end;
    fields.buffer_end += lent_before;
    for (std::size_t i = fields.borrowed.count; i-- > 0;) {
        const BorrowedPiece& piece = fields.borrowed.pieces[i];
        std::memmove(buffer + piece.after_own + lent_before, buffer + piece.after_own, own_end - piece.after_own);
        lent_before -= piece.size;
        std::memcpy(buffer + piece.after_own + lent_before, piece.bytes, piece.size);
        own_end = piece.after_own;
    }
    fields.borrowed.count = 0;
    fields.write_limit = chunk_of(file);
    if (fields.background != nullptr) fields.background->wait_until_written();
}

void write_line(TextFile& file, std::string_view text) {
    write_text(file, text);
    write_text(file, "\r\n");
}

void write_record(TextFile& file, std::initializer_list<std::string_view> items) {
    bool first = true;
    for (std::string_view item : items) {
        if (!first) write_text(file, ",");
        first = false;
        write_text(file, "\"");
        write_text(file, item);
        write_text(file, "\"");
    }
    write_text(file, "\r\n");
}

}  // namespace brasko
