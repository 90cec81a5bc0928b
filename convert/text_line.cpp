#include "convert/text_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "frame/console_port.h"
#include "frame/extended.h"
#include "frame/keys.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr unsigned char page_break = 0x0C;
constexpr unsigned char style_mark = 0x1B;
constexpr unsigned char indent_fill = 0x1C;
constexpr unsigned char tab_fill = 0x1D;
constexpr unsigned char soft_space = 0x1E;

// What the text pass does with each byte: most are written as they are, a
// soft space as a blank, an indent fill not at all; the rest stop the copy
// and are handled one by one. Low byte: the byte written; high byte: how
// many bytes are written (0 or 1), or the bit that stops the copy.
constexpr std::uint16_t counts_bit = 0x100;
constexpr std::uint16_t stops_bit = 0x8000;

constexpr std::array<std::uint16_t, 256> byte_rules = [] {
    std::array<std::uint16_t, 256> rules{};
    for (int byte = 0; byte < 256; ++byte) rules[byte] = static_cast<std::uint16_t>(byte | counts_bit);
    rules[soft_space] = ' ' | counts_bit;
    rules[indent_fill] = 0;
    for (const unsigned char byte : {page_break, style_mark, tab_fill, static_cast<unsigned char>('\\'),
                                     static_cast<unsigned char>('{'), static_cast<unsigned char>('}')}) {
        rules[byte] = stops_bit;
    }
    return rules;
}();

// The same for two bytes at once, the first in the low byte of the index:
// the bytes written (the first in the low byte), how many (0 to 2) from bit
// 16, and the stop bit when either byte stops the copy.
constexpr std::uint32_t pair_stops_bit = 0x80000000u;

// Built when the program starts (a quarter of a millisecond): too large a
// job for every compiler's constant evaluation.
const std::array<std::uint32_t, 65536> pair_rules = [] {
    std::array<std::uint32_t, 65536> rules{};
    for (std::uint32_t first = 0; first < 256; ++first) {
        for (std::uint32_t second = 0; second < 256; ++second) {
            const std::uint32_t first_rule = byte_rules[first];
            const std::uint32_t second_rule = byte_rules[second];
            std::uint32_t rule = pair_stops_bit;
            if (((first_rule | second_rule) & stops_bit) == 0) {
                const std::uint32_t first_count = first_rule >> 8;
                const std::uint32_t written = (first_rule & 0xFF) | (second_rule & 0xFF) << (8 * first_count);
                rule = (written & 0xFFFF) | (first_count + (second_rule >> 8)) << 16;
            }
            rules[first | second << 8] = rule;
        }
    }
    return rules;
}();

// ---- writing into the RTF file's buffer ----

// The room reserved in the RTF file's write buffer while one line is
// translated: bytes go straight into it, and are handed over at the end.
struct RtfRoom {
    TextFile* file;
    unsigned char* next;
    unsigned char* limit;
};

// Every piece a line writes besides its text fits in this much (six style
// words are 54 bytes), so that one test of the room covers any of them.
constexpr std::size_t piece_room = 64;
// The longest line and its pieces fit in one room.
constexpr std::size_t largest_room = 64 * 1024;

RtfRoom open_room(TextFile& file, std::size_t count) {
    unsigned char* start = reserve_for_writing(file, count);
    return {&file, start, start + count};
}

void close_room(RtfRoom& room) {
    unsigned char* start = room.file->buffer.data() + room.file->buffer_end;
    commit_reserved(*room.file, static_cast<std::size_t>(room.next - start));
    room.limit = room.next;
}

// Rare: kept out of line, so that the test in front of every piece stays small.
[[gnu::noinline]] void renew_room(RtfRoom& room, std::size_t count) {
    close_room(room);
    room = open_room(*room.file, count);
}

[[gnu::always_inline]] inline void ensure_room(RtfRoom& room, std::size_t count) {
    if (static_cast<std::size_t>(room.limit - room.next) < count) renew_room(room, count);
}

// A text of any length; one longer than a room goes around it.
void put_text(RtfRoom& room, std::string_view text) {
    if (text.size() > largest_room) {
        close_room(room);
        write_text(*room.file, text);
        room = open_room(*room.file, 0);
        return;
    }
    ensure_room(room, text.size());
    std::memcpy(room.next, text.data(), text.size());
    room.next += text.size();
}

// A word fixed in the program: its length is known, so no call copies it.
template <std::size_t size>
void put(RtfRoom& room, const char (&word)[size]) {
    ensure_room(room, size - 1);
    std::memcpy(room.next, word, size - 1);
    room.next += size - 1;
}

// A short word in a padded slot, copied whole and counted by its length.
struct ShortWord {
    std::array<char, 16> bytes;
    std::size_t size;
};

template <std::size_t size>
constexpr ShortWord short_word(const char (&word)[size]) {
    static_assert(size <= 16);
    ShortWord padded{};
    for (std::size_t i = 0; i + 1 < size; ++i) padded.bytes[i] = word[i];
    padded.size = size - 1;
    return padded;
}

void put(RtfRoom& room, const ShortWord& word) {
    ensure_room(room, word.bytes.size());
    std::memcpy(room.next, word.bytes.data(), word.bytes.size());
    room.next += word.size;
}

// The words of the style bits 0x01 to 0x20, in that order: one style byte
// writes its words in this sequence.
constexpr std::array<ShortWord, 6> style_on_words = {short_word("\\b "),   short_word("\\strike "),
                                                     short_word("\\i "),   short_word("\\ul "),
                                                     short_word("\\up6 "), short_word("\\dn6 ")};
constexpr std::array<ShortWord, 6> style_off_words = {short_word("\\b0 "),  short_word("\\strike0 "),
                                                      short_word("\\i0 "),  short_word("\\ul0 "),
                                                      short_word("\\up0 "), short_word("\\dn0 ")};
constexpr std::array<bool ConversionState::*, 6> style_flags = {
    &ConversionState::bold_on,      &ConversionState::strike_on,      &ConversionState::italic_on,
    &ConversionState::underline_on, &ConversionState::superscript_on, &ConversionState::subscript_on,
};

// Where the line's text and fill bytes stand; style pairs take no column.
struct LineColumns {
    int first_col = 0;
    int last_col = 0;
    int fill_col = -1;
    int indent_col = 0;
};

unsigned char byte_at(std::string_view line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

// ---- eight bytes at a time ----

using Word = std::uint64_t;
constexpr bool words_work = std::endian::native == std::endian::little;
constexpr Word low_bits = 0x0101010101010101u;
constexpr Word high_bits = 0x8080808080808080u;

Word load_word(const unsigned char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

Word every_byte(unsigned char byte) { return low_bits * byte; }

// 0x80 in each byte of the word that is zero, 0 in every other: exact, no
// borrow runs from one byte into the next.
Word zero_bytes(Word word) {
    const Word low_seven = ~high_bits;
    return ~(((word & low_seven) + low_seven) | word | low_seven);
}

// ---- the layout of a line ----

// Columns byte by byte: the rule as it stands, for any line.
LineColumns measure_columns_bytewise(std::string_view line) {
    LineColumns columns;
    int column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_at(line, i);
        if (byte == style_mark) {
            ++i;  // its style byte is not looked at
            continue;
        }
        ++column;
        if (byte >= 0x20) {
            if (columns.first_col == 0) columns.first_col = column;
            columns.last_col = column;
        } else if (byte == indent_fill || byte == tab_fill) {
            columns.fill_col = column;
            // A fill right behind a soft space, or at the line's start, is a
            // hanging position rather than an indent.
            if (i > 0 && byte_at(line, i - 1) != soft_space) columns.indent_col = column;
        }
    }
    return columns;
}

// Where a line's style pairs stand (the index of each 0x1B that opens one),
// so that the layout can be read from both ends without walking every byte.
struct StylePairs {
    static constexpr std::size_t most = 32;
    std::array<std::size_t, most> starts;
    std::size_t count = 0;
    bool too_many = false;
};

StylePairs find_style_pairs(std::string_view line) {
    StylePairs pairs;
    std::size_t from = 0;
    while (from < line.size()) {
        const void* mark = std::memchr(line.data() + from, style_mark, line.size() - from);
        if (mark == nullptr) break;
        if (pairs.count == StylePairs::most) {
            pairs.too_many = true;
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - line.data());
        pairs.starts[pairs.count++] = at;
        from = at + 2;  // a 0x1B and whatever byte follows form one pair
    }
    return pairs;
}

// The pairs that start before index i.
std::size_t pairs_before(const StylePairs& pairs, std::size_t i) {
    std::size_t count = 0;
    while (count < pairs.count && pairs.starts[count] < i) ++count;
    return count;
}

bool in_style_pair(const StylePairs& pairs, std::size_t i) {
    for (std::size_t k = 0; k < pairs.count; ++k) {
        if (pairs.starts[k] == i || pairs.starts[k] + 1 == i) return true;
    }
    return false;
}

// The column of a byte that is not part of a style pair.
int column_of(const StylePairs& pairs, std::size_t i) {
    return static_cast<int>(i + 1 - 2 * pairs_before(pairs, i));
}

bool is_fill(unsigned char byte) { return byte == indent_fill || byte == tab_fill; }

// The index of the last fill byte before `end`, or -1.
std::ptrdiff_t last_fill_before(std::string_view line, std::size_t end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    if constexpr (words_work) {
        // 0x1C and 0x1D differ only in their lowest bit.
        const Word fill_pattern = every_byte(indent_fill);
        const Word without_lowest = ~low_bits;
        while (end >= sizeof(Word)) {
            const Word fills = zero_bytes((load_word(bytes + end - sizeof(Word)) & without_lowest) ^ fill_pattern);
            if (fills != 0) {
                return static_cast<std::ptrdiff_t>(end - sizeof(Word)) + (63 - std::countl_zero(fills)) / 8;
            }
            end -= sizeof(Word);
        }
    }
    while (end > 0) {
        --end;
        if (is_fill(bytes[end])) return static_cast<std::ptrdiff_t>(end);
    }
    return -1;
}

LineColumns measure_columns(std::string_view line) {
    const StylePairs pairs = find_style_pairs(line);
    if (pairs.too_many) return measure_columns_bytewise(line);
    LineColumns columns;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (byte_at(line, i) >= 0x20 && !in_style_pair(pairs, i)) {
            columns.first_col = column_of(pairs, i);
            break;
        }
    }
    for (std::size_t i = line.size(); columns.first_col != 0 && i-- > 0;) {
        if (byte_at(line, i) >= 0x20 && !in_style_pair(pairs, i)) {
            columns.last_col = column_of(pairs, i);
            break;
        }
    }
    // From the right: the last fill, then on to the last indent fill, which
    // is neither the line's first byte nor right behind a soft space.
    for (std::ptrdiff_t i = last_fill_before(line, line.size()); i >= 0;
         i = last_fill_before(line, static_cast<std::size_t>(i))) {
        const auto at = static_cast<std::size_t>(i);
        if (in_style_pair(pairs, at)) continue;
        if (columns.fill_col < 0) columns.fill_col = column_of(pairs, at);
        if (at > 0 && byte_at(line, at - 1) != soft_space) {
            columns.indent_col = column_of(pairs, at);
            break;
        }
    }
    return columns;
}

std::string progress_figure(const ConversionRun& run, std::int32_t position) {
    const std::int32_t hundredfold = position * 100;
    const double quotient = extended_to_double(
        extended_divide(extended_from_integer(hundredfold), extended_from_double(run.state.progress_total)));
    std::string figure = number_field(quotient, 3);
    figure += "% Completed";
    return figure;
}

// The first read position after `position` whose figure differs from
// `figure`. The figure only grows with the position, so every position before
// the one returned shows `figure`; an answer too early is merely wasteful, one
// too late would hide a change, so the search steps down before it steps up.
std::int32_t next_figure_change(const ConversionRun& run, std::int32_t position, const std::string& figure) {
    constexpr int steps = 64;
    const double total = run.state.progress_total;
    const double shown = std::floor(static_cast<double>(position) * 100.0 / total + 0.5);
    const double estimate = std::ceil((shown + 0.5) * total / 100.0);
    std::int32_t candidate = std::max(position + 1, static_cast<std::int32_t>(std::min(estimate, 2147483647.0)));
    for (int step = 0; candidate - 1 > position && progress_figure(run, candidate - 1) != figure; ++step, --candidate) {
        if (step == steps) return position + 1;
    }
    for (int step = 0; step < steps && progress_figure(run, candidate) == figure; ++step) {
        if (candidate == std::numeric_limits<std::int32_t>::max()) break;
        ++candidate;
    }
    return candidate;
}

void show_progress(ConversionRun& run) {
    // A document under one block has no base to measure against: no figure.
    if (run.state.progress_total == 0) return;
    const std::int32_t position = read_position(run.document);
    if (position < run.progress_recheck_position) return;
    std::string figure = progress_figure(run, position);
    run.progress_recheck_position = next_figure_change(run, position, figure);
    if (figure == run.shown_progress) return;
    console().locate(5, 5);
    console().write(figure);
    console().new_line();
    run.shown_progress = std::move(figure);
}

// Each flag follows its bit; a word is written only where the style changes.
void apply_style_byte(ConversionRun& run, RtfRoom& room, unsigned char style) {
    ConversionState& state = run.state;
    const unsigned shown = unsigned{state.bold_on} | unsigned{state.strike_on} << 1 | unsigned{state.italic_on} << 2 |
                           unsigned{state.underline_on} << 3 | unsigned{state.superscript_on} << 4 |
                           unsigned{state.subscript_on} << 5;
    // Most style bytes change one style, or none.
    for (unsigned changed = (style ^ shown) & 0x3Fu; changed != 0; changed &= changed - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        const bool set = (style >> bit) & 1u;
        put(room, set ? style_on_words[bit] : style_off_words[bit]);
        state.*style_flags[bit] = set;
    }
}

// Looking at the keyboard costs the terminal a system call; a person cannot
// tell a millisecond. The clock itself is read at most once in 4 KB of the
// document, which takes far less than a millisecond to convert. After a key
// was found the next 0x1D looks again at once: more may be waiting.
void look_at_keyboard(ConversionRun& run, RtfRoom& room) {
    constexpr std::int64_t bytes_between_clock_reads = 4096;
    constexpr auto time_between_looks = std::chrono::milliseconds(1);
    run.key_look_bytes = run.document.consumed + bytes_between_clock_reads;
    const auto now = std::chrono::steady_clock::now();
    if (now < run.key_look_time) return;
    run.key_look_time = now + time_between_looks;
    // Whatever way the program ends from here, the file gets every byte so far.
    close_room(room);
    const std::string key = poll_key();
    if (key == " ") {
        close_file(run.document);
        close_file(run.rtf);
        stop_on_request();
    }
    // Keys typed ahead are taken one at each 0x1D, as they always were.
    if (!key.empty()) {
        run.key_look_bytes = 0;
        run.key_look_time = {};
    }
}

void stop_on_space_bar(ConversionRun& run, RtfRoom& room) {
    if (run.document.consumed >= run.key_look_bytes) look_at_keyboard(run, room);
}

void put_twips_word(ConversionRun& run, RtfRoom& room, std::string_view word, int columns) {
    put_text(room, word);
    put_text(room, columns_to_twips_in_place(static_cast<std::int16_t>(columns), run.state.pitch));
    put(room, " ");
}

struct OpeningWords {
    bool aligned = false;
    bool indented = false;
};

OpeningWords put_opening_words(ConversionRun& run, RtfRoom& room, const LineColumns& columns, bool block_layout) {
    OpeningWords opening;
    if (block_layout) {
        put_twips_word(run, room, "\\li", columns.indent_col);
        opening.indented = true;
        // The first-line indent is never positive: text left of the indent hangs.
        const int hang = columns.first_col - 1 - columns.indent_col;
        if (hang < 0) put_twips_word(run, room, "\\fi", hang);
    } else if (columns.indent_col + 1 == columns.first_col) {
        if (columns.indent_col > 0 && columns.last_col == run.state.ruler_width) {
            put(room, "\\qr ");
            opening.aligned = true;
        } else if (columns.first_col + columns.last_col >= run.state.ruler_width) {
            // The gap in front is at least the gap behind, less one column.
            put(room, "\\qc ");
            opening.aligned = true;
        }
    }
    return opening;
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void end_paragraph(ConversionRun& run, RtfRoom& room) {
    if (run.paragraph_end_text.empty() || !same_text(run.paragraph_end_alignment, run.state.alignment)) {
        // Built again only when a ruler has changed the alignment.
        run.paragraph_end_text = "\\par \r\n\\li0 \\fi0 ";
        run.paragraph_end_text += run.state.alignment;
        if (run.settings.force_plain == "YES") run.paragraph_end_text += "\\plain ";
        run.paragraph_end_alignment = run.state.alignment;
    }
    put_text(room, run.paragraph_end_text);
    run.state.at_paragraph_start = true;
}

[[gnu::always_inline]] inline void put_pair(unsigned char*& out, std::uint32_t pair) {
    const auto written = static_cast<std::uint16_t>(pair);
    std::memcpy(out, &written, sizeof written);
    out += pair >> 16;
}

// The four pairs of a word, stored and counted; false, storing nothing, when
// a byte of the word stops the copy.
[[gnu::always_inline]] inline bool put_word(unsigned char*& out, Word word) {
    const std::uint32_t first_pair = pair_rules[word & 0xFFFF];
    const std::uint32_t second_pair = pair_rules[(word >> 16) & 0xFFFF];
    const std::uint32_t third_pair = pair_rules[(word >> 32) & 0xFFFF];
    const std::uint32_t fourth_pair = pair_rules[word >> 48];
    if ((first_pair | second_pair | third_pair | fourth_pair) & pair_stops_bit) return false;
    put_pair(out, first_pair);
    put_pair(out, second_pair);
    put_pair(out, third_pair);
    put_pair(out, fourth_pair);
    return true;
}

// Copies bytes from `in` up to the next one that needs words of its own (or
// the line's end), soft spaces as blanks and indent fills left out; the room
// must hold them. `line` is where the line begins.
const unsigned char* copy_plain_bytes(const unsigned char* line, const unsigned char* in, const unsigned char* end,
                                      unsigned char*& out) {
    if constexpr (words_work) {
        // Eight bytes a round, two to a table entry, with one test for a byte
        // that stops; each pair is stored, then counted, without a branch of
        // its own. A word with a byte that stops is left to the loop below.
        bool stopped = false;
        for (; end - in >= 8 && !stopped; in += 8) stopped = !put_word(out, load_word(in));
        if (stopped) {
            in -= 8;
        } else if (in < end && end - line >= 8) {
            // The last few bytes as one more word: the line's last eight,
            // shifted down past those already copied, with indent fills (which
            // write nothing) moved in above them. Spares a short loop's branches.
            const auto left = static_cast<unsigned>(end - in);
            const Word last = load_word(end - 8) >> (8 * (8 - left)) | every_byte(indent_fill) << (8 * left);
            if (put_word(out, last)) return end;
        }
    }
    for (; in < end; ++in) {
        const unsigned rule = byte_rules[*in];
        if (rule & stops_bit) break;
        *out = static_cast<unsigned char>(rule);
        out += rule >> 8;
    }
    return in;
}

}  // namespace

void translate_text_line(ConversionRun& run, std::string_view line) {
    show_progress(run);
    if (line.empty()) return;

    // Enough for the text, the opening words and several pieces, so that the
    // room is seldom renewed in the middle of a line.
    RtfRoom room = open_room(run.rtf, std::min(line.size(), largest_room - 4 * piece_room) + 4 * piece_room);
    const bool paragraph_start = run.state.at_paragraph_start;
    const bool ends_soft = byte_at(line, line.size() - 1) == soft_space;
    // The layout matters only where a paragraph opens.
    OpeningWords opening;
    if (paragraph_start) {
        const LineColumns columns = measure_columns(line);
        const bool block_layout = ends_soft || columns.indent_col < columns.fill_col;
        opening = put_opening_words(run, room, columns, block_layout);
    }

    // Whether a text character of this line has been written: counted are
    // soft spaces, escaped bytes and bytes passed through.
    bool text_written = false;
    bool ends_with_style_pair = false;
    const auto* const line_start = reinterpret_cast<const unsigned char*>(line.data());
    const unsigned char* in = line_start;
    const unsigned char* const end = line_start + line.size();
    for (;; ++in) {
        ensure_room(room, static_cast<std::size_t>(end - in) + piece_room);
        unsigned char* out = room.next;
        in = copy_plain_bytes(line_start, in, end, out);
        if (out != room.next) text_written = true;
        room.next = out;
        if (in == end) break;
        switch (*in) {
            case '\\':
                put(room, "\\\\");
                text_written = true;
                break;
            case '{':
                put(room, "\\{");
                text_written = true;
                break;
            case '}':
                put(room, "\\}");
                text_written = true;
                break;
            case page_break:
                put(room, "\\page \r\n");
                break;
            case style_mark:
                // A lone 0x1B at the line's end has no style byte and writes nothing.
                if (in + 1 < end) {
                    apply_style_byte(run, room, *++in);
                    ends_with_style_pair = in + 1 == end;
                }
                break;
            default:  // tab_fill
                if (paragraph_start && !opening.aligned) {
                    if (text_written) {
                        put(room, "\\tab ");
                    } else if (!ends_soft && !opening.indented) {
                        put(room, "\\tab \r\n");
                    }
                }
                stop_on_space_bar(run, room);
                break;
        }
        if (in + 1 == end) break;
    }

    // A style byte does not count as the line's last byte: the pair ends the line hard.
    if (ends_soft && !ends_with_style_pair) {
        run.state.at_paragraph_start = false;
    } else {
        end_paragraph(run, room);
    }
    close_room(room);
}

}  // namespace brasko
