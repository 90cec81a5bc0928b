#include "frame/document_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/dos_names.h"
#include "frame/file_reasons.h"

namespace brasko {

namespace {

// The old platform used 512 bytes; a larger buffer keeps system calls rare.
constexpr std::size_t buffer_size = 64 * 1024;

// read(2), tried again after an interruption unless it brought a signal to act on.
ssize_t read_handle(int handle, unsigned char* into, std::size_t count) {
    ssize_t got;
    while ((got = ::read(handle, into, count)) < 0 && errno == EINTR) check_for_signal();
    return got;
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

void check_length(const std::string& text, std::size_t limit) {
    if (text.size() > limit) stop_with_error("Illegal function call");
}

}  // namespace

void append_without_nuls(std::string& text, std::string_view bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = begin + bytes.size();
    while (begin < end) {
        const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
        const unsigned char* run_end = nul != nullptr ? static_cast<const unsigned char*>(nul) : end;
        text.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(run_end - begin));
        begin = nul != nullptr ? past_nuls(run_end + 1, end) : end;
    }
}

// ---- the handle ----

// Closes; 0 or the operating system's error.
int DocumentReader::release() {
    int error = 0;
    if (handle_ >= 0 && ::close(handle_) != 0) error = errno;
    handle_ = -1;
    open_ = false;
    buffer_start_ = buffer_end_ = 0;
    remove_open_file(entry_);
    return error;
}

// Failures are passed over: this runs on the way out, after a report.
void DocumentReader::close_quietly(void* file) noexcept { static_cast<DocumentReader*>(file)->release(); }

// A read or a look at the file failed with the system's `error`.
void DocumentReader::fail_on(int error, CallSite where) const {
    stop_with_file_error(message_for_error(error), {shown_name_, system_reason(error)}, where);
}

void DocumentReader::prepare(std::string_view name, std::size_t buffer_bytes, FileIdentity identity, int handle) {
    if (open_) release();
    shown_name_ = std::string(name);
    handle_ = handle;
    open_ = true;
    end_flag_ = false;
    stopped_at_mark_ = false;
    line_ends_ = {};
    // Left as they are: refill gives values to the padding after what it
    // reads, the only bytes past the data that are ever loaded.
    buffer_.resize(buffer_bytes);
    buffer_start_ = buffer_end_ = 0;
    next_nul_ = 0;
    consumed_ = 0;
    memory_input_ = {};
    memory_taken_ = 0;
    source_ = {};
    source_length_ = 0;
    opened_length_ = 0;
    entry_ = OpenFile{this, close_quietly, std::move(identity)};
    add_open_file(entry_);
}

DocumentReader::~DocumentReader() {
    if (open_) release();
}

// ---- reading ----

// Ends the data at the first 0x1A held from buffer_start_ on, if any, and
// finds the next NUL: lines before it can be handed out in place.
void DocumentReader::end_data_at_mark() {
    const unsigned char* from = read_base_ + buffer_start_;
    const std::size_t held = bytes_held_ - buffer_start_;
    buffer_end_ = bytes_held_;
    if (const void* mark = std::memchr(from, end_of_file_mark, held)) {
        buffer_end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - read_base_);
        end_flag_ = true;
        stopped_at_mark_ = true;
    }
    const void* nul = std::memchr(from, 0, buffer_end_ - buffer_start_);
    next_nul_ =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - read_base_) : buffer_end_;
}

// Moves the next bytes of the source into the buffer; false at the end of data.
// Data ends at the first 0x1A: nothing after it is fetched, unless reading a
// line takes it as a keep pair's count (take_count_at_mark).
bool DocumentReader::refill() {
    if (end_flag_) return false;
    // Reading paces the conversion, so a signal is acted on here.
    check_for_signal();
    std::size_t count = 0;
    if (source_.read != nullptr) {
        // The caller's function may hand out less than asked, as read(2) does.
        const std::int64_t got = source_.read(source_.context, buffer_.data(), buffer_size);
        if (got < 0 || static_cast<std::uint64_t>(got) > buffer_size) stop_with_error(message_for_error(EIO));
        count = static_cast<std::size_t>(got);
        read_base_ = buffer_.data();
    } else if (handle_ < 0) {
        const std::size_t remaining = memory_input_.size() - memory_taken_;
        const auto* source = reinterpret_cast<const unsigned char*>(memory_input_.data()) + memory_taken_;
        if (remaining > 2 * line_padding) {
            // Read where the bytes lie, all but the last few: those stay
            // behind as the padding of the lines before them.
            count = remaining - line_padding;
            read_base_ = source;
        } else {
            count = remaining;
            std::memcpy(buffer_.data(), source, count);
            read_base_ = buffer_.data();
        }
        memory_taken_ += count;
    } else {
        const ssize_t got = read_handle(handle_, buffer_.data(), buffer_size);
        if (got < 0) fail_on(errno);
        count = static_cast<std::size_t>(got);
        read_base_ = buffer_.data();
    }
    // The padding that follows the bytes held is loaded in whole chunks
    // with them: it must have values.
    if (read_base_ == buffer_.data()) std::memset(buffer_.data() + count, 0, line_padding);
    buffer_start_ = 0;
    bytes_held_ = count;
    if (count == 0) end_flag_ = true;
    end_data_at_mark();
    return buffer_start_ < buffer_end_;
}

// Reads from the handle into `into`, by the rules of refill: data ends at
// the first 0x1A or at the file's end. Only with the buffer empty.
std::size_t DocumentReader::read_directly(unsigned char* into, std::size_t count) {
    check_for_signal();
    const ssize_t got = read_handle(handle_, into, count);
    if (got < 0) fail_on(errno);
    auto taken = static_cast<std::size_t>(got);
    if (const void* mark = std::memchr(into, end_of_file_mark, taken)) {
        taken = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - into);
        end_flag_ = true;
        stopped_at_mark_ = true;
        bytes_held_ = buffer_end_;  // the bytes past it are not held
    }
    if (got == 0) end_flag_ = true;
    consumed_ += static_cast<std::int64_t>(taken);
    return taken;
}

// Where the buffer's next NUL stands, from its first unread byte on.
std::size_t DocumentReader::next_nul_from_start() const {
    const unsigned char* begin = read_base_ + buffer_start_;
    const void* nul = std::memchr(begin, 0, buffer_end_ - buffer_start_);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - read_base_) : buffer_end_;
}

void DocumentReader::require_data(CallSite where) {
    if (!has_byte()) stop_with_file_error("Input past end of file", {shown_name_, ""}, where);
}

// Where the data stopped at a 0x1A right behind a line's opening 0x0B (NULs
// count as absent), that 0x1A is the keep pair's count: it goes into the
// line, and the data goes on after it. Only once the buffer is used up.
bool DocumentReader::take_count_at_mark(std::string& line) {
    if (!stopped_at_mark_ || buffer_end_ >= bytes_held_ || end_mark_ends_data(line_so_far(line))) return false;
    line += static_cast<char>(end_of_file_mark);
    buffer_start_ = buffer_end_ + 1;
    consumed_ += 1;
    end_flag_ = stopped_at_mark_ = false;
    end_data_at_mark();
    return true;
}

// Appends the buffered bytes up to `stop` (or the buffer's end) to `text`,
// NULs left out; true when `stop` was met, which stays unread.
bool DocumentReader::append_up_to(std::string& text, unsigned char stop, std::size_t longest) {
    const unsigned char* begin = read_base_ + buffer_start_;
    const unsigned char* end = read_base_ + buffer_end_;
    const void* found = std::memchr(begin, stop, static_cast<std::size_t>(end - begin));
    const unsigned char* run_end = found != nullptr ? static_cast<const unsigned char*>(found) : end;
    append_without_nuls(text, {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(run_end - begin)});
    consume(static_cast<std::size_t>(run_end - begin));
    check_length(text, longest);
    return found != nullptr;
}

PaddedLine DocumentReader::read_line_in_place_slowly(std::string& line_copy) {
    read_line(*this, line_copy);
    line_copy.append(line_padding, '\0');
    return PaddedLine({line_copy.data(), line_copy.size() - line_padding});
}

// ---- opening and closing ----

void open_for_reading(DocumentReader& file, std::string_view name, NameRule rule) {
    if (rule == NameRule::dos && is_bad_file_name(name)) stop_with_file_error("Bad file name", {std::string(name), ""});
    LastLook look;
    const std::string path = rule == NameRule::dos ? resolve_name(name, look) : std::string(name);
    bool special;
    struct stat opened;
    const int handle = open_regular_file(path, O_RDONLY, special, opened, look.seen ? &look.info : nullptr);
    // A directory, FIFO or device is no file to read, as on the old platform.
    if (special) stop_with_file_error("File not found", {std::string(name), reason_no_file_opens(name)});
    if (handle < 0) {
        const int error = errno;
        stop_with_file_error(message_for_read_open(error, path), {std::string(name), system_reason(error)});
    }
    file.prepare(name, buffer_size + line_padding, identity_of(opened, absolute_path(path)), handle);
    file.opened_length_ = static_cast<std::int64_t>(opened.st_size);
}

// The two steps of open_readable_handle and open_handle_if_plain (at the end
// of this file) with nothing between them: the name looked at and opened,
// then what was opened looked at. A run of several documents takes the
// first itself and has libbrasko take the second, so that each document is
// still opened once.
bool open_if_readable(DocumentReader& file, std::string_view name, NameRule rule) {
    std::string path;
    const int handle = open_readable_handle(name, rule, path);
    return handle >= 0 && open_handle_if_plain(file, handle, path, name);
}

void show_as(DocumentReader& file, std::string_view name) { file.shown_name_ = std::string(name); }

void open_memory_for_reading(DocumentReader& file, std::string_view bytes, std::string_view name,
                             std::int64_t bytes_before) {
    file.prepare(name, buffer_size + line_padding, FileIdentity{std::string(name)});
    file.memory_input_ = bytes;
    file.consumed_ = bytes_before;
}

void open_source_for_reading(DocumentReader& file, ByteSource source, std::int64_t length, std::string_view name) {
    file.prepare(name, buffer_size + line_padding, FileIdentity{std::string(name)});
    file.source_ = source;
    file.source_length_ = length;
}

void close_file(DocumentReader& file) {
    if (!file.open_) return;  // closing twice is harmless, as it always was
    const std::string name = file.shown_name_;
    if (const int error = file.release()) stop_with_file_error(message_for_error(error), {name, system_reason(error)});
}

// ---- lines ----

void read_line(DocumentReader& file, std::string& line) {
    line.clear();
    file.require_data();
    const LineEnds ends = file.line_ends_;
    while (file.has_byte() || file.take_count_at_mark(line)) {
        if (!file.append_up_to(line, ends.end, longest_line)) continue;
        file.consume(1);
        // The end byte may stay in the line (NULs between count as absent).
        if (!end_byte_ends_line(ends, line_so_far(line))) {
            line += static_cast<char>(ends.end);
            check_length(line, longest_line);
            continue;
        }
        // After the end byte that ends a line: the bytes that belong to the line end.
        if (file.has_byte() && follows_line_end(ends, file.read_base_[file.buffer_start_])) file.consume(1);
        return;
    }
}

std::string read_line(DocumentReader& file) {
    std::string line;
    read_line(file, line);
    return line;
}

void read_lines_ending_in(DocumentReader& file, LineEnds ends) { file.line_ends_ = ends; }

LineEnds line_ends_held(DocumentReader& file) {
    bool feed_seen = false;
    if (file.handle_ < 0) {
        const std::string_view bytes = file.memory_input_;
        if (bytes.find(static_cast<char>(carriage_return)) != std::string_view::npos) return first_word_line_ends;
        feed_seen = bytes.find(static_cast<char>(line_feed)) != std::string_view::npos;
    } else {
        off_t offset = 0;
        if (file.buffer_start_ >= file.buffer_end_ && file.consumed_ == 0 && !file.end_flag_) {
            // Nothing read yet: the first bytes are read into the buffer as
            // reading would read them, and looked at there (a document holds a
            // CR in its first line), so that they are read once.
            file.refill();
            if (std::memchr(file.read_base_, carriage_return, file.bytes_held_) != nullptr) return first_word_line_ends;
            feed_seen = std::memchr(file.read_base_, line_feed, file.bytes_held_) != nullptr;
            offset = static_cast<off_t>(file.bytes_held_);
            if (file.bytes_held_ == 0) return first_word_line_ends;
        }
        // Read beside the buffer: where reading stands stays.
        std::vector<unsigned char> chunk(buffer_size);
        for (;;) {
            ssize_t got;
            while ((got = ::pread(file.handle_, chunk.data(), chunk.size(), offset)) < 0 && errno == EINTR) {
                check_for_signal();
            }
            if (got < 0) file.fail_on(errno);
            if (got == 0) break;
            const auto count = static_cast<std::size_t>(got);
            if (std::memchr(chunk.data(), carriage_return, count) != nullptr) return first_word_line_ends;
            feed_seen = feed_seen || std::memchr(chunk.data(), line_feed, count) != nullptr;
            offset += got;
        }
    }
    return feed_seen ? line_feed_line_ends : first_word_line_ends;
}

PaddedLine padded_line_in(std::string_view line_and_padding) {
    return PaddedLine(
        line_and_padding.substr(0, line_and_padding.size() - std::min(line_and_padding.size(), line_padding)));
}

// ---- bytes ----

std::string_view bytes_held(DocumentReader& file) {
    if (!file.has_byte()) return {};
    return {reinterpret_cast<const char*>(file.read_base_ + file.buffer_start_), file.buffer_end_ - file.buffer_start_};
}

std::size_t read_bytes(DocumentReader& file, unsigned char* into, std::size_t count) {
    // Below this a request goes through the buffer, as lines do.
    constexpr std::size_t smallest_direct_read = 4096;
    std::size_t got = 0;
    while (got < count) {
        if (file.buffer_start_ < file.buffer_end_) {
            const std::size_t take = std::min(count - got, file.buffer_end_ - file.buffer_start_);
            std::memcpy(into + got, file.read_base_ + file.buffer_start_, take);
            file.consume(take);
            got += take;
        } else if (file.handle_ >= 0 && !file.end_flag_ && count - got >= smallest_direct_read) {
            // Straight from the file to its place: no copy through the buffer.
            got += file.read_directly(into + got, count - got);
        } else if (!file.refill()) {
            break;
        }
    }
    return got;
}

DocumentBytes document_bytes(DocumentReader& file) {
    if (file.handle_ < 0) return {-1, file.memory_input_, 0, {}};
    const std::string_view held = bytes_held(file);
    const int handle = ::fcntl(file.handle_, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return {};
    return {handle, {}, file.consumed_, held};
}

void release_document_bytes(DocumentBytes& bytes) {
    if (bytes.handle >= 0) ::close(bytes.handle);
    bytes = {};
}

std::int64_t read_bytes_at(const DocumentBytes& bytes, std::int64_t offset, unsigned char* into, std::size_t count) {
    if (offset < 0) return -1;
    if (bytes.handle < 0) {
        const auto from = std::min(static_cast<std::size_t>(offset), bytes.memory.size());
        const std::size_t taken = std::min(count, bytes.memory.size() - from);
        std::memcpy(into, bytes.memory.data() + from, taken);
        return static_cast<std::int64_t>(taken);
    }
    std::size_t got = 0;
    const std::int64_t held_end = bytes.held_at + static_cast<std::int64_t>(bytes.held.size());
    if (offset >= bytes.held_at && offset < held_end) {
        got = std::min(count, static_cast<std::size_t>(held_end - offset));
        std::memcpy(into, bytes.held.data() + (offset - bytes.held_at), got);
    }
    while (got < count) {
        const ssize_t read =
            ::pread(bytes.handle, into + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return -1;
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    return static_cast<std::int64_t>(got);
}

void reposition_for_reading(DocumentReader& file, std::int64_t offset) {
    if (offset >= file.consumed_ &&
        offset - file.consumed_ <= static_cast<std::int64_t>(file.buffer_end_ - file.buffer_start_)) {
        file.consume(static_cast<std::size_t>(offset - file.consumed_));
        return;
    }
    if (file.source_.read != nullptr) stop_with_error(message_for_error(ESPIPE));
    if (file.handle_ >= 0 && lseek(file.handle_, static_cast<off_t>(offset), SEEK_SET) < 0) file.fail_on(errno);
    if (file.handle_ < 0) file.memory_taken_ = static_cast<std::size_t>(offset);
    file.buffer_start_ = file.buffer_end_ = 0;
    file.next_nul_ = 0;
    file.end_flag_ = false;
    file.stopped_at_mark_ = false;
    file.consumed_ = offset;
}

// ---- what the file is ----

std::string_view full_name(const DocumentReader& file) { return file.entry_.identity.full_name; }

std::string_view shown_name(const DocumentReader& file) { return file.shown_name_; }

std::int64_t file_length(DocumentReader& file) {
    if (file.handle_ < 0) {
        if (file.source_.read != nullptr) return file.source_length_;
        return static_cast<std::int64_t>(file.memory_input_.size());
    }
    return file.opened_length_;
}

int open_readable_handle(std::string_view name, NameRule rule, std::string& path) {
    if (name.empty() || (rule == NameRule::dos && is_bad_file_name(name))) return -1;
    LastLook look;
    path = rule == NameRule::dos ? resolve_name(name, look) : std::string(name);
    bool special;
    return open_plain_name(path, O_RDONLY, special, look.seen ? &look.info : nullptr);
}

bool open_handle_if_plain(DocumentReader& file, int handle, std::string_view path, std::string_view name,
                          std::int64_t* length) {
    struct stat opened;
    if (!keep_if_plain(handle, O_RDONLY, opened)) return false;
    if (length != nullptr) *length = static_cast<std::int64_t>(opened.st_size);
    file.prepare(name, buffer_size + line_padding, identity_of(opened, absolute_path(path)), handle);
    file.opened_length_ = static_cast<std::int64_t>(opened.st_size);
    return true;
}

}  // namespace brasko
