#include "convert/text_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/byte_chunks.h"
#include "convert/document_bytes.h"
#include "convert/line_columns.h"
#include "frame/console_port.h"
#include "frame/extended.h"
#include "frame/keys.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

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
    // Committing may pass a full chunk on and move the buffer: an empty room
    // at the buffer's new end, to be renewed before it is written into.
    room.next = room.limit = room.file->buffer.data() + room.file->buffer_end;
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

std::string progress_figure(const ConversionRun& run, std::int64_t position) {
    // 64 bits: positions of documents beyond 2 GB must not overflow.
    const std::int64_t hundredfold = position * 100;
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
std::int64_t next_figure_change(const ConversionRun& run, std::int64_t position, const std::string& figure) {
    constexpr int steps = 64;
    // Far beyond any file's read position, yet safe to multiply by 100.
    constexpr double largest_candidate = 1e15;
    const double total = run.state.progress_total;
    const double shown = std::floor(static_cast<double>(position) * 100.0 / total + 0.5);
    const double estimate = std::ceil((shown + 0.5) * total / 100.0);
    std::int64_t candidate = std::max(position + 1, static_cast<std::int64_t>(std::min(estimate, largest_candidate)));
    for (int step = 0; candidate - 1 > position && progress_figure(run, candidate - 1) != figure; ++step, --candidate) {
        if (step == steps) return position + 1;
    }
    for (int step = 0; step < steps && progress_figure(run, candidate) == figure; ++step) {
        if (candidate >= static_cast<std::int64_t>(largest_candidate)) break;
        ++candidate;
    }
    return candidate;
}

}  // namespace

void take_style_byte(ConversionState& state, unsigned char style) {
    for (std::size_t bit = 0; bit < style_flags.size(); ++bit) state.*style_flags[bit] = (style >> bit) & 1u;
}

namespace {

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

void stop_on_space_bar(ConversionRun& run, RtfRoom& room) {
    if (run.block_notes != nullptr) {
        // Away from the screen: the place is noted for the look made when the
        // block's bytes are written out.
        const auto in_room = room.next - (room.file->buffer.data() + room.file->buffer_end);
        run.block_notes->events.push_back({static_cast<std::uint32_t>(run.rtf.consumed + in_room),
                                           static_cast<std::uint32_t>(run.document.consumed), BlockEvent::tab_fill});
        return;
    }
    if (!keyboard_due(run, run.document_offset + run.document.consumed)) return;
    // Whatever way the program ends from here, the file gets every byte so far.
    close_room(room);
    look_for_space_bar(run);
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

// ---- the text ----

// The bytes a text line cannot copy as they are, besides soft spaces.
[[gnu::always_inline]] inline ChunkMask special_bytes(Chunk chunk) {
    // 0x1C and 0x1D differ only in their lowest bit.
    static_assert((indent_fill | 1) == tab_fill);
    return ChunkMask((chunk & every(0xFE)) == every(indent_fill)) | ChunkMask(chunk == every(style_mark)) |
           ChunkMask(chunk == every(page_break)) | ChunkMask(chunk == every('\\')) |
           ChunkMask(chunk == every('{')) | ChunkMask(chunk == every('}'));
}

// The chunk as written: soft spaces become blanks, all else stays.
[[gnu::always_inline]] inline Chunk blanks_for_soft_spaces(Chunk chunk) {
    const ChunkMask soft = chunk == every(soft_space);
    return chunk ^ (std::bit_cast<Chunk>(soft) & every(soft_space ^ ' '));
}

// Room that any stretch of one block needs: each byte written at most twice,
// plus the whole chunks stored past a stretch's end, plus one piece.
constexpr std::size_t block_room = 2 * block_size + 2 * chunk_size + piece_room;

// Writes the plain bytes from `from` to `to` (soft spaces as blanks) in whole
// chunks; what lands past the stretch's end is written over next. Both ends
// lie in the line, which is followed by its padding, so the loads stay in bounds.
[[gnu::always_inline]] inline void put_plain_bytes(unsigned char*& out, const unsigned char* from,
                                                   const unsigned char* to) {
    const auto count = static_cast<std::size_t>(to - from);
    // Most stretches between special bytes are short: two chunks, no loop.
    store_chunk(out, blanks_for_soft_spaces(load_chunk(from)));
    store_chunk(out + chunk_size, blanks_for_soft_spaces(load_chunk(from + chunk_size)));
    for (std::size_t done = 2 * chunk_size; done < count; done += chunk_size) {
        store_chunk(out + done, blanks_for_soft_spaces(load_chunk(from + done)));
    }
    out += count;
}

bool is_escaped(unsigned char byte) { return byte == '\\' || byte == '{' || byte == '}'; }

// What a text line needs besides its bytes, for the rare special bytes.
struct LineText {
    bool paragraph_start;
    bool ends_soft;
    OpeningWords opening;
    // Whether a text character of this line has been written: counted are
    // soft spaces, escaped bytes and bytes passed through.
    bool text_written = false;
    bool ends_with_style_pair = false;
};

// A style pair, a tab fill or a page break at `at`; returns where the
// plain bytes go on.
const unsigned char* put_rare_byte(ConversionRun& run, RtfRoom& room, LineText& text, const unsigned char* at,
                                   const unsigned char* end) {
    switch (*at) {
        case page_break:
            put(room, "\\page \r\n");
            return at + 1;
        case style_mark:
            // A lone 0x1B at the line's end has no style byte and writes nothing.
            if (at + 1 == end) return end;
            apply_style_byte(run, room, at[1]);
            text.ends_with_style_pair = at + 2 == end;
            return at + 2;
        default:  // tab_fill
            if (text.paragraph_start && !text.opening.aligned) {
                if (text.text_written) {
                    put(room, "\\tab ");
                } else if (!text.ends_soft && !text.opening.indented) {
                    put(room, "\\tab \r\n");
                }
            }
            stop_on_space_bar(run, room);
            return at + 1;
    }
}

// The line's bytes, a block of 64 at a time: between special bytes the plain
// bytes go in whole chunks; an indent fill writes nothing and an escaped byte
// gets a backslash in front, without a branch of their own.
void put_line_text(ConversionRun& run, RtfRoom& room, LineText& text, const unsigned char* line,
                   const unsigned char* end) {
    const unsigned char* plain = line;  // the first byte not yet written
    for (const unsigned char* block = line; block < end; block += block_size) {
        // The plain bytes still to write from the blocks before, and this block's.
        ensure_room(room, static_cast<std::size_t>(std::max(block - plain, std::ptrdiff_t{0})) + block_room);
        std::uint64_t specials = block_bits(block, [](Chunk chunk) { return special_bytes(chunk); }) & low_bits(static_cast<std::size_t>(end - block));
        for (; specials != 0; specials &= specials - 1) {
            const unsigned char* at = block + std::countr_zero(specials);
            if (at < plain) continue;  // the style byte of a pair already written
            text.text_written |= at > plain;
            put_plain_bytes(room.next, plain, at);
            const unsigned char byte = *at;
            if (byte == indent_fill || is_escaped(byte)) {
                const bool escaped = byte != indent_fill;
                *room.next = '\\';
                room.next += escaped;
                text.text_written |= escaped;
                plain = at + !escaped;  // the escaped byte itself goes with the plain bytes
                continue;
            }
            plain = put_rare_byte(run, room, text, at, end);
            ensure_room(room, block_room);
        }
    }
    text.text_written |= end > plain;
    ensure_room(room, static_cast<std::size_t>(end - plain) + block_room);
    put_plain_bytes(room.next, plain, end);
}

}  // namespace

void show_progress_at(ConversionRun& run, std::int64_t position) {
    // A document under one block has no base to measure against: no figure.
    if (run.state.progress_total == 0) return;
    if (position < run.progress_recheck_position) return;
    std::string figure = progress_figure(run, position);
    run.progress_recheck_position = next_figure_change(run, position, figure);
    if (figure == run.shown_progress) return;
    if (run.block_notes != nullptr) {
        // Away from the screen: shown when the block is written out, once
        // the RTF bytes before it are.
        run.block_notes->events.push_back({static_cast<std::uint32_t>(run.rtf.consumed),
                                           static_cast<std::uint32_t>(run.document.consumed),
                                           BlockEvent::progress_figure});
        run.shown_progress = std::move(figure);
        return;
    }
    console().locate(5, 5);
    console().write(figure);
    console().new_line();
    run.shown_progress = std::move(figure);
}

// Looking at the keyboard costs the terminal a system call; a person cannot
// tell a millisecond. The clock itself is read at most once in 4 KB of the
// document, which takes far less than a millisecond to convert.
bool keyboard_due(ConversionRun& run, std::int64_t consumed) {
    constexpr std::int64_t bytes_between_clock_reads = 4096;
    constexpr auto time_between_looks = std::chrono::milliseconds(1);
    if (consumed < run.key_look_bytes) return false;
    run.key_look_bytes = consumed + bytes_between_clock_reads;
    const auto now = std::chrono::steady_clock::now();
    if (now < run.key_look_time) return false;
    run.key_look_time = now + time_between_looks;
    return true;
}

void look_for_space_bar(ConversionRun& run) {
    const std::string key = poll_key();
    if (key == " ") {
        close_file(run.document);
        close_file(run.rtf);
        stop_on_request();
    }
    // Keys typed ahead are taken one at each 0x1D, as they always were: after
    // a key was found the next 0x1D looks again at once.
    if (!key.empty()) {
        run.key_look_bytes = 0;
        run.key_look_time = {};
    }
}

void translate_text_line(ConversionRun& run, std::string_view line) {
    show_progress_at(run, read_position_at(run.document_offset + run.document.consumed));
    if (line.empty()) return;

    // Enough for the text, the opening words and several pieces, so that the
    // room is seldom renewed in the middle of a line.
    RtfRoom room = open_room(run.rtf, std::min(2 * line.size(), largest_room - 4 * piece_room) + 4 * piece_room);
    LineText text{run.state.at_paragraph_start, static_cast<unsigned char>(line.back()) == soft_space, {}};
    // The layout matters only where a paragraph opens.
    if (text.paragraph_start) {
        const LineColumns columns = measure_columns(line);
        const bool block_layout = text.ends_soft || columns.indent_col < columns.fill_col;
        text.opening = put_opening_words(run, room, columns, block_layout);
    }
    const auto* const start = reinterpret_cast<const unsigned char*>(line.data());
    put_line_text(run, room, text, start, start + line.size());

    // A style byte does not count as the line's last byte: the pair ends the line hard.
    if (text.ends_soft && !text.ends_with_style_pair) {
        run.state.at_paragraph_start = false;
    } else {
        end_paragraph(run, room);
    }
    close_room(room);
}

}  // namespace brasko
