/*
 * Reads and writes quoted or plain items separated by commas and line ends. read_item looks at the
 * first byte that is no space and hands over to the quoted or the plain reader. Each of them also
 * takes the separator behind its item, so the next call starts at the next item; the position in
 * the file is the only state between calls.
 */
#include "frame/settings_items.h"

#include <cstring>
#include <optional>

#include "frame/line_ends.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr std::size_t longest_text = 32767;
constexpr unsigned char quote = '"';

// The next byte as it stands; nothing at the end of data.
std::optional<unsigned char> next_byte(DocumentReader& file) {
    const std::string_view held = bytes_held(file);
    if (held.empty()) return std::nullopt;
    return static_cast<unsigned char>(held.front());
}

// At the end of data the empty optional equals no byte, so the answer is false.
bool next_is(DocumentReader& file, unsigned char byte) { return next_byte(file) == byte; }

// Called as an item grows, so a missing closing quote cannot gather a whole large file: 32,767
// bytes pass, 32,768 stop.
void check_length(const std::string& text) {
    if (text.size() > longest_text) stop_with_error("Illegal function call");
}

// After a CR that ends an item: an LF directly after it belongs to it.
void pass_line_feed(DocumentReader& file) {
    if (next_is(file, line_feed)) pass_over(file, 1);
}

void skip_spaces(DocumentReader& file) {
    while (next_is(file, ' ')) pass_over(file, 1);
}

void read_quoted_item(DocumentReader& file, std::string& item) {
    pass_over(file, 1);  // the opening quote
    // An item may span several held stretches: one without a quote is taken whole and the next is
    // looked at. If the data ends first, what was gathered is the item.
    for (std::string_view held = bytes_held(file); !held.empty(); held = bytes_held(file)) {
        const void* found = std::memchr(held.data(), quote, held.size());
        const std::size_t run =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - held.data()) : held.size();
        append_without_nuls(item, held.substr(0, run));
        pass_over(file, run);
        check_length(item);
        if (found != nullptr) {
            pass_over(file, 1);
            break;
        }
    }
    skip_spaces(file);
    const std::optional<unsigned char> after = next_byte(file);
    // Any other byte stays unread and begins the next item: "a"b, gives a and then b.
    if (after == ',') {
        pass_over(file, 1);
    } else if (after == carriage_return) {
        pass_over(file, 1);
        pass_line_feed(file);
    }
}

void read_plain_item(DocumentReader& file, std::string& item) {
    bool after_line_feed = false;
    while (const std::optional<unsigned char> next = next_byte(file)) {
        const unsigned char byte = *next;
        pass_over(file, 1);
        if (byte == ',') break;
        if (byte == carriage_return) {
            if (after_line_feed) continue;  // LF CR is not a line end
            pass_line_feed(file);
            break;
        }
        // Skipped before the flag is updated, so a NUL between LF and CR does not turn that CR
        // into a line end.
        if (byte == 0) continue;
        // Line feeds are dropped from the item: a, LF, CR, b and a comma give "ab".
        after_line_feed = byte == line_feed;
        if (after_line_feed) continue;
        item += static_cast<char>(byte);
        check_length(item);
    }
    // Leading spaces and tabs go, but only spaces at the end. An item of blanks alone becomes
    // empty.
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(' ');
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
}

}  // namespace

std::string read_item(SettingsItemReader& items) {
    DocumentReader& file = items.file_;
    skip_spaces(file);
    const std::optional<unsigned char> first = next_byte(file);
    // Spaces were skipped first, so a file with only spaces left counts as ended. An empty item
    // before a comma is still an item.
    if (!first) stop_with_file_error("Input past end of file", {std::string(shown_name(file)), ""});
    std::string item;
    if (*first == quote) {
        read_quoted_item(file, item);
    } else {
        read_plain_item(file, item);
    }
    return item;
}

// Two items 0.8 and NO become "0.8","NO" and CR LF; an empty item is written as two quotes and
// reads back empty.
void write_record(OutputFile& file, std::initializer_list<std::string_view> items) {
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
