#include "convert/text_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "convert/byte_chunks.h"
#include "convert/charset.h"
#include "convert/conversion_run.h"
#include "convert/line_columns.h"
#include "convert/line_rules.h"
#include "convert/measures.h"
#include "convert/ruler.h"
#include "convert/text_line_bytewise.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

// ---- writing into the RTF file's buffer ----

// The room reserved in the RTF file's write buffer while one line is
// translated: bytes go straight into it, and are handed over at the end.
struct OutputWindow {
    OutputFile* file;
    unsigned char* start;  // the first byte not yet handed over
    unsigned char* next;
    unsigned char* limit;
};

// Every piece a line writes besides its text fits in this much (six style
// words are 54 bytes), so that one test of the room covers any of them.
constexpr std::size_t piece_room = 64;
// The longest line and its pieces fit in one room.
constexpr std::size_t largest_room = 64 * 1024;

OutputWindow open_output_window(OutputFile& file, std::size_t count) {
    unsigned char* start = reserve_for_writing(file, count);
    return {&file, start, start, start + count};
}

void close_output_window(OutputWindow& room) {
    commit_reserved(*room.file, static_cast<std::size_t>(room.next - room.start));
    // Committing may pass a full chunk on and move the buffer: an empty room
    // at the buffer's new end, to be renewed before it is written into.
    room.start = room.next = room.limit = write_buffer_end(*room.file);
}

// The RTF bytes written so far, those in the room included.
std::int64_t rtf_bytes_written(const OutputWindow& room) {
    return bytes_written(*room.file) + (room.next - room.start);
}

// Rare: kept out of line, so that the test in front of every piece stays small.
[[gnu::noinline]] void renew_output_window(OutputWindow& room, std::size_t count) {
    close_output_window(room);
    room = open_output_window(*room.file, count);
}

[[gnu::always_inline]] inline void ensure_room(OutputWindow& room, std::size_t count) {
    if (static_cast<std::size_t>(room.limit - room.next) < count) renew_output_window(room, count);
}

// A text of any length; one longer than a room goes around it.
void put_text(OutputWindow& room, std::string_view text) {
    if (text.size() > largest_room) {
        close_output_window(room);
        write_text(*room.file, text);
        room = open_output_window(*room.file, 0);
        return;
    }
    ensure_room(room, text.size());
    std::memcpy(room.next, text.data(), text.size());
    room.next += text.size();
}

// A word fixed in the program: its length is known, so no call copies it.
template <std::size_t size>
void put(OutputWindow& room, const char (&word)[size]) {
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

// The words of the style bits 0x01 to 0x20, in that order: one style byte
// writes its words in this sequence.
constexpr std::array<ShortWord, 6> style_on_words = {short_word("\\b "),   short_word("\\strike "),
                                                     short_word("\\i "),   short_word("\\ul "),
                                                     short_word("\\up6 "), short_word("\\dn6 ")};
constexpr std::array<ShortWord, 6> style_off_words = {short_word("\\b0 "),  short_word("\\strike0 "),
                                                      short_word("\\i0 "),  short_word("\\ul0 "),
                                                      short_word("\\up0 "), short_word("\\dn0 ")};
// Light text in grey: the same words but for the second.
constexpr std::array<ShortWord, 6> with_light_words(std::array<ShortWord, 6> words, ShortWord light) {
    words[1] = light;
    return words;
}
constexpr std::array<ShortWord, 6> grey_style_on_words = with_light_words(style_on_words, short_word("\\cf1 "));
constexpr std::array<ShortWord, 6> grey_style_off_words = with_light_words(style_off_words, short_word("\\cf0 "));
// The six flags in the order of the style bits 0x01 to 0x20.
constexpr std::array<bool ConversionState::*, 6> style_flags = {
    &ConversionState::bold_on,      &ConversionState::strike_on,      &ConversionState::italic_on,
    &ConversionState::underline_on, &ConversionState::superscript_on, &ConversionState::subscript_on,
};

unsigned shown_styles(const ConversionState& state) {
    return unsigned{state.bold_on} | unsigned{state.strike_on} << 1 | unsigned{state.italic_on} << 2 |
           unsigned{state.underline_on} << 3 | unsigned{state.superscript_on} << 4 | unsigned{state.subscript_on} << 5;
}

// Room for the most a style byte writes: six words in their padded slots.
constexpr std::size_t style_words_room = 6 * sizeof(ShortWord::bytes);

// The words of a style byte where the styles `shown` stand, at `out` with
// style_words_room there: a word for each style that changes, in the order
// of the bits. Returns the end of what it wrote.
[[gnu::always_inline]] inline unsigned char* put_style_words(unsigned char* out, unsigned shown, unsigned char style,
                                                             LightText light) {
    const bool grey = light == LightText::grey;
    const std::array<ShortWord, 6>& on_words = grey ? grey_style_on_words : style_on_words;
    const std::array<ShortWord, 6>& off_words = grey ? grey_style_off_words : style_off_words;
    // Most style bytes change one style, or none.
    for (unsigned changed = (style ^ shown) & 0x3Fu; changed != 0; changed &= changed - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        const ShortWord& word = ((style >> bit) & 1u) != 0 ? on_words[bit] : off_words[bit];
        std::memcpy(out, word.bytes.data(), word.bytes.size());
        out += word.size;
    }
    return out;
}

// Each flag follows its bit; a word is written only where the style changes,
// and only a changed flag is set (as set_styles would set them all).
[[gnu::always_inline]] inline void apply_style_byte(ConversionRun& run, OutputWindow& room, unsigned char style) {
    const unsigned shown = shown_styles(run.state);
    ensure_room(room, style_words_room);
    room.next = put_style_words(room.next, shown, style, run.options.light);
    for (unsigned changed = (style ^ shown) & 0x3Fu; changed != 0; changed &= changed - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        run.state.*style_flags[bit] = ((style >> bit) & 1u) != 0;
    }
}

}  // namespace

std::string style_change_words(unsigned shown, unsigned char style, LightText light) {
    const bool grey = light == LightText::grey;
    const std::array<ShortWord, 6>& on_words = grey ? grey_style_on_words : style_on_words;
    const std::array<ShortWord, 6>& off_words = grey ? grey_style_off_words : style_off_words;
    std::string words;
    for (unsigned changed = (style ^ shown) & 0x3Fu; changed != 0; changed &= changed - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        const ShortWord& word = ((style >> bit) & 1u) != 0 ? on_words[bit] : off_words[bit];
        words.append(word.bytes.data(), word.size);
    }
    return words;
}

namespace {

// Where the space bar may stop the run.
void at_tab_fill(ConversionRun& run, OutputWindow& room) {
    const std::int64_t consumed = consumed_at_line(run);
    if (tell_tab_fill(run.observer, consumed, rtf_bytes_written(room)) != AtTabFill::look_now) return;
    // Whatever way the program ends from here, the file gets every byte so far.
    close_output_window(room);
    if (run.observer.stop_requested()) stop_run_on_request(run);
}

// A control word and its measure from columns ("\\li1440 "): the word and
// the measure's slot each copied whole.
template <std::size_t size>
void put_twips_word(ConversionRun& run, OutputWindow& room, const char (&word)[size], int columns) {
    const std::string_view twips = columns_to_twips_in_place(static_cast<std::int16_t>(columns), run.state.pitch);
    ensure_room(room, size - 1 + twips_slot_size + 1);
    std::memcpy(room.next, word, size - 1);
    std::memcpy(room.next + size - 1, twips.data(), twips_slot_size);
    room.next += size - 1 + twips.size();
    *room.next++ = ' ';
}

// A control word with a measure in twips worked out here, not from columns.
void put_twips_value(OutputWindow& room, std::string_view word, std::int32_t twips) {
    put_text(room, word);
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), twips).ptr;
    put_text(room, {digits.data(), static_cast<std::size_t>(end - digits.data())});
    put(room, " ");
}

struct OpeningWords {
    bool aligned = false;
    bool indented = false;
};

// What the alignment guess gives a hard line whose text begins right behind
// its indent.
enum class Guess { none, right, centre };

// The guess as it has always been: flush right to the ruler's last column
// behind an indent, or centred where the gap in front is at least the gap
// behind, less one column.
Guess alignment_guess(const ConversionState& state, const LineColumns& columns) {
    if (columns.indent_col > 0 && columns.last_col == state.ruler_width) return Guess::right;
    if (columns.first_col + columns.last_col >= state.ruler_width) return Guess::centre;
    return Guess::none;
}

// The guess only where it leaves the line where First Word showed it: flush
// right, or both gaps within a column of the middle, measured from the
// ruler's left end, never for a line that begins there.
Guess alignment_as_shown(const ConversionState& state, const LineColumns& columns) {
    const int ruler_left = ruler_left_end(state);
    const int gap_before = columns.first_col - 1 - ruler_left;
    const int gap_after = state.ruler_width - columns.last_col;
    if (gap_before <= 0) return Guess::none;
    if (gap_after == 0) return Guess::right;
    if (gap_before - gap_after <= 2 && gap_after - gap_before <= 2) return Guess::centre;
    return Guess::none;
}

// `left_shift`: twips the left indent gives up to the left margin (0 but
// where the layout is kept).
// The column of a line's first byte that writes a character: text or a
// soft space (a blank); 0 when none does. Style pairs take no column.
int first_written_column(std::string_view line) {
    int column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte == style_mark) {
            ++i;
            continue;
        }
        ++column;
        if (byte >= 0x20 || byte == soft_space) return column;
    }
    return 0;
}

OpeningWords put_opening_words(ConversionRun& run, OutputWindow& room, const LineColumns& columns, bool block_layout,
                               const TextLineLayout& layout, std::string_view line) {
    const std::int32_t left_shift = layout.left_shift;
    OpeningWords opening;
    if (layout.at_columns && !block_layout) {
        const Guess guess =
            columns.indent_col + 1 == columns.first_col ? alignment_as_shown(run.state, columns) : Guess::none;
        if (guess == Guess::none) {
            // At its column: the indent as for a block, the fills in front writing nothing.
            block_layout = columns.indent_col > 0 || left_shift != 0;
        } else {
            // Centred within the ruler: from its left end on.
            const int ruler_left = ruler_left_end(run.state);
            if (guess == Guess::centre && ruler_left > 0) put_twips_word(run, room, "\\li", ruler_left);
            put(room, guess == Guess::right ? "\\qr " : "\\qc ");
            opening.aligned = true;
            return opening;
        }
    }
    if (block_layout) {
        if (left_shift == 0) {
            put_twips_word(run, room, "\\li", columns.indent_col);
        } else {
            put_twips_value(
                room, "\\li",
                twips_value(columns_to_twips_in_place(static_cast<std::int16_t>(columns.indent_col), run.state.pitch)) -
                    left_shift);
        }
        opening.indented = true;
        // The first-line indent is never positive: text left of the indent
        // hangs. As First Word showed it, the soft spaces that open the line
        // are blanks of it, written in front of its text.
        const int first = layout.at_columns ? first_written_column(line) : columns.first_col;
        const int hang = first - 1 - columns.indent_col;
        if (hang < 0) put_twips_word(run, room, "\\fi", hang);
    } else if (left_shift != 0) {
        put_twips_value(room, "\\li", -left_shift);
    }
    if (!block_layout && !layout.at_columns && columns.indent_col + 1 == columns.first_col) {
        const Guess guess = alignment_guess(run.state, columns);
        if (guess != Guess::none) {
            put(room, guess == Guess::right ? "\\qr " : "\\qc ");
            opening.aligned = true;
        }
    }
    if (!layout.alignment.empty()) put_text(room, layout.alignment);
    return opening;
}

// The texts compared are an alignment's few bytes: from four to eight are
// compared as two words of four (overlapping where fewer than eight), which
// costs less than a call of the library's compare.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 4 || a.size() > 8) return std::equal(a.begin(), a.end(), b.begin());
    const auto word_at = [](std::string_view text, std::size_t at) {
        std::uint32_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    };
    return word_at(a, 0) == word_at(b, 0) && word_at(a, a.size() - 4) == word_at(b, b.size() - 4);
}

// The right indent a paragraph's end undoes: only where the layout is kept.
std::int32_t right_indent_at_paragraph_end(const ConversionRun& run) {
    return run.options.keep_layout ? ruler_right_indent(run.state) : 0;
}

// True when the paragraph end's bytes were built for the alignment and the
// right indent that stand: the one test of whether they must be built again.
[[gnu::always_inline]] inline bool paragraph_end_current(const ConversionRun& run, std::int32_t right_indent) {
    return !run.paragraph_end_text.empty() && same_text(run.paragraph_end_alignment, run.state.alignment) &&
           right_indent == run.paragraph_end_right_indent;
}

void end_paragraph(ConversionRun& run, OutputWindow& room) {
    const PaddedWords& slot = run.paragraph_end_slot;
    // Most paragraphs end with the bytes the last one ended with: copied
    // whole from their slot, without a call.
    if (slot.size != 0 && paragraph_end_current(run, right_indent_at_paragraph_end(run))) {
        ensure_room(room, slot.bytes.size());
        for (std::size_t done = 0; done < slot.size; done += chunk_size) {
            store_chunk(room.next + done, load_chunk(slot.bytes.data() + done));
        }
        room.next += slot.size;
    } else {
        put_text(room, paragraph_end_words(run));
    }
    run.state.at_paragraph_start = true;
}

// ---- the text ----

// The bytes a text line cannot copy as they are, besides soft spaces: its
// own control bytes and those the writer of RTF text (convert/charset)
// escapes; with `letters`, the bytes 0x80-0xFF too, which a character set
// writes as escapes.
template <bool letters>
[[gnu::always_inline]] inline ChunkMask special_bytes(Chunk chunk) {
    // 0x1C and 0x1D differ only in their lowest bit.
    static_assert((indent_fill | 1) == tab_fill);
    // One test for each of RTF's own bytes, which the loop escapes itself.
    static_assert(rtf_own_bytes.size() == 3);
    const ChunkMask special = ChunkMask((chunk & every(0xFE)) == every(indent_fill)) |
                              ChunkMask(chunk == every(style_mark)) | ChunkMask(chunk == every(page_break)) |
                              ChunkMask(chunk == every(rtf_own_bytes[0])) |
                              ChunkMask(chunk == every(rtf_own_bytes[1])) | ChunkMask(chunk == every(rtf_own_bytes[2]));
    if constexpr (letters) return special | ChunkMask(chunk >= every(0x80));
    return special;
}

// The chunk as written: soft spaces become blanks, all else stays.
[[gnu::always_inline]] inline Chunk blanks_for_soft_spaces(Chunk chunk) {
    const ChunkMask soft = chunk == every(soft_space);
    return chunk ^ (std::bit_cast<Chunk>(soft) & every(soft_space ^ ' '));
}

// Room that any stretch of one window needs: each byte written at most twice,
// plus the whole chunks stored past a stretch's end, plus one piece.
constexpr std::size_t window_room = 2 * window_size + 2 * chunk_size + piece_room;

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

// What a text line needs besides its bytes, for the rare special bytes.
struct LineText {
    bool paragraph_start;
    bool ends_soft;
    OpeningWords opening;
    // Whether a text character of this line has been written: counted are
    // soft spaces, escaped bytes and bytes passed through.
    bool text_written = false;
};

// A style pair, a tab fill or a page break at `at`; returns where the
// plain bytes go on.
[[gnu::always_inline]] inline const unsigned char* put_rare_byte(ConversionRun& run, OutputWindow& room, LineText& text,
                                                                 const unsigned char* at, const unsigned char* end) {
    switch (*at) {
        case page_break:
            put(room, "\\page \r\n");
            return at + 1;
        case style_mark:
            // A lone 0x1B at the line's end has no style byte and writes nothing.
            if (at + 1 == end) return end;
            apply_style_byte(run, room, at[1]);
            return at + 2;
        default:  // tab_fill
            if (text.paragraph_start && !text.opening.aligned) {
                if (text.text_written) {
                    put(room, "\\tab ");
                } else if (!text.ends_soft && !text.opening.indented) {
                    put(room, "\\tab \r\n");
                }
            }
            at_tab_fill(run, room);
            return at + 1;
    }
}

// The line's bytes, a window of 64 at a time: between special bytes the plain
// bytes go in whole chunks; an indent fill writes nothing and an escaped byte
// gets a backslash in front, without a branch of their own. With `letters`
// each byte 0x80-0xFF is written as its character in the run's set.
template <bool letters>
[[gnu::always_inline]] inline void put_line_text(ConversionRun& run, OutputWindow& room, LineText& text,
                                                 const unsigned char* line, const unsigned char* end) {
    const unsigned char* plain = line;  // the first byte not yet written
    // Kept in registers while bytes are stored: a byte store could be to
    // anything for the compiler, the room and the line's record included.
    unsigned char* out = room.next;
    bool text_written = text.text_written;
    for (const unsigned char* window = line; window < end; window += window_size) {
        // The plain bytes still to write from the windows before, and this window's.
        room.next = out;
        ensure_room(room, static_cast<std::size_t>(std::max(window - plain, std::ptrdiff_t{0})) + window_room);
        out = room.next;
        std::uint64_t specials = window_bits(window, [](Chunk chunk) { return special_bytes<letters>(chunk); }) &
                                 low_bits(static_cast<std::size_t>(end - window));
        for (; specials != 0; specials &= specials - 1) {
            const unsigned char* at = window + std::countr_zero(specials);
            if (at < plain) continue;  // the style byte of a pair already written
            text_written |= at > plain;
            put_plain_bytes(out, plain, at);
            const unsigned char byte = *at;
            if (byte == indent_fill || is_rtf_own_byte(byte)) {
                const bool escaped = byte != indent_fill;
                *out = '\\';
                out += escaped;
                text_written |= escaped;
                plain = at + !escaped;  // the escaped byte itself goes with the plain bytes
                continue;
            }
            room.next = out;
            if (letters && byte >= 0x80) {
                put_text(room, rtf_text_of_byte(run.options.charset, byte));
                text_written = true;
                plain = at + 1;
            } else {
                text.text_written = text_written;
                plain = put_rare_byte(run, room, text, at, end);
            }
            ensure_room(room, window_room);
            out = room.next;
        }
    }
    text.text_written = text_written || end > plain;
    room.next = out;
    ensure_room(room, static_cast<std::size_t>(end - plain) + window_room);
    put_plain_bytes(room.next, plain, end);
}

// Room for a line's text, its opening words and several pieces, so that the
// room is seldom renewed in the middle of a line.
std::size_t room_for_line(std::size_t size) {
    return std::min(2 * size, largest_room - 4 * piece_room) + 4 * piece_room;
}

// A text line's text once its opening words stand, what ends it (an optional
// hyphen, with the layout kept a line break) and the paragraph's end where
// the line leaves none open.
template <bool letters>
[[gnu::always_inline]] inline void put_text_and_line_end(ConversionRun& run, OutputWindow& room, LineText& text,
                                                         std::string_view line, const TextLineEnd& line_end,
                                                         const TextLineLayout& layout) {
    const auto* const start = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = start + line.size() - (line_end.hyphen || layout.soft_end_breaks ? 1 : 0);
    put_line_text<letters>(run, room, text, start, end);
    // An optional hyphen: a reader joins the word, and shows the hyphen only
    // where it breaks the line there.
    if (line_end.hyphen) put(room, "\\-");
    if (layout.soft_end_breaks) {
        if (layout.next_left_indent) {
            put(room, "\\par \r\n");
            put_twips_value(room, "\\li", *layout.next_left_indent);
            put(room, "\\fi0 ");
        } else if (layout.break_ends_paragraph) {
            put(room, "\\par \r\n\\fi0 ");
        } else {
            put(room, "\\line ");
        }
    }
    if (line_end.leaves_paragraph_open && !layout.empty_line) {
        run.state.at_paragraph_start = false;
    } else {
        end_paragraph(run, room);
    }
}

}  // namespace

const std::string& paragraph_end_words(ConversionRun& run) {
    const std::int32_t right_indent = right_indent_at_paragraph_end(run);
    if (!paragraph_end_current(run, right_indent)) {
        // Built again only when a ruler has changed the alignment (or its width).
        run.paragraph_end_text = "\\par \r\n\\li0 \\fi0 ";
        if (run.options.keep_layout) {
            // Undoes the right indent of a paragraph wider than its ruler.
            run.paragraph_end_text += "\\ri";
            run.paragraph_end_text += std::to_string(right_indent);
            run.paragraph_end_text += ' ';
        }
        run.paragraph_end_text += run.state.alignment;
        if (run.settings.force_plain == "YES") run.paragraph_end_text += "\\plain ";
        run.paragraph_end_alignment = run.state.alignment;
        run.paragraph_end_right_indent = right_indent;
        // Where they fit, the same bytes in the slot that end_paragraph copies whole.
        const std::string& text = run.paragraph_end_text;
        PaddedWords& slot = run.paragraph_end_slot;
        slot.size = 0;
        if (text.size() <= slot.bytes.size()) {
            std::copy(text.begin(), text.end(), slot.bytes.begin());
            slot.size = text.size();
        }
    }
    return run.paragraph_end_text;
}

namespace {

// True for a line that goes on with an open paragraph as a text line of its
// own and nothing else: plainly text, and no keep pair in front.
bool continues_as_text(std::string_view line) {
    return is_text_by_first_bytes(line) && static_cast<unsigned char>(line[0]) != keep_mark;
}

// One line that goes on with the open paragraph, into the room: what
// translate_text_line writes for it, with the room left open.
template <bool letters>
void put_continuing_line(ConversionRun& run, OutputWindow& room, std::string_view line) {
    const std::int64_t position = read_position_at(consumed_at_line(run));
    if (position >= run.progress.recheck_position) {
        // The observer is told of the bytes written so far: all of them.
        renew_output_window(room, largest_room);
        note_progress_change(run, position);
    }
    const TextLineEnd line_end = text_line_end(line);
    ensure_room(room, room_for_line(line.size()));
    LineText text{false, line_end.soft, {}};
    put_text_and_line_end<letters>(run, room, text, line, line_end, {});
}

// Commits the room's bytes up to where the RTF held `written` bytes in all
// (what was in the room before the current line), dropping the rest.
void commit_up_to(OutputWindow& room, std::int64_t written) {
    const std::int64_t before_room = bytes_written(*room.file);
    if (written > before_room) commit_reserved(*room.file, static_cast<std::size_t>(written - before_room));
    room.start = room.next = room.limit = write_buffer_end(*room.file);
}

// ---- the lines of an open paragraph, streamed ----

// The room a streamed line finds free at its start (renewed there when
// less): a line that would need more mid-way is left to the loop.
constexpr std::size_t stream_room = 4096;

// Where the stream looks: every control byte but the soft space (so every
// special byte of special_bytes, and the line-end byte), and RTF's own bytes;
// with `letters` the bytes 0x80-0xFF too. Fewer compares than each byte of
// its own; the few control bytes that mean nothing here are passed over.
template <bool letters>
[[gnu::always_inline]] inline ChunkMask stream_bytes(Chunk chunk) {
    static_assert(indent_fill < 0x20 && tab_fill < 0x20 && style_mark < 0x20 && page_break < 0x20 &&
                  carriage_return < 0x20 && line_feed < 0x20);
    const ChunkMask looked_at = (ChunkMask(chunk < every(0x20)) & ~ChunkMask(chunk == every(soft_space))) |
                                ChunkMask(chunk == every(rtf_own_bytes[0])) |
                                ChunkMask(chunk == every(rtf_own_bytes[1])) |
                                ChunkMask(chunk == every(rtf_own_bytes[2]));
    if constexpr (letters) return looked_at | ChunkMask(chunk >= every(0x80));
    return looked_at;
}

// What the stream does at a byte it looks at that needs no decision of its
// own, in one step without a branch: an indent fill writes nothing, an RTF
// own byte gets a backslash in front (and goes on with the plain bytes), and
// a control byte that means nothing to a text line goes on with them as it
// is. The rest (the line's end, style pairs, tab fills, page breaks, letters
// of a set) are `decided` elsewhere.
enum StreamStep : unsigned char { decided = 0, plain_step = 1, backslash_step = 2, skip_step = 4 };

constexpr std::array<unsigned char, 256> make_stream_steps() {
    std::array<unsigned char, 256> steps{};
    for (unsigned byte = 0; byte < 0x20; ++byte) steps[byte] = plain_step;
    for (const unsigned char byte : {tab_fill, style_mark, page_break, carriage_return, line_feed})
        steps[byte] = decided;
    steps[indent_fill] = plain_step | skip_step;
    for (const unsigned char byte : rtf_own_bytes) steps[byte] = plain_step | backslash_step;
    return steps;
}
constexpr std::array<unsigned char, 256> stream_steps = make_stream_steps();

// The plain bytes from `from` to `to` as put_plain_bytes writes them, the
// first 64 without a test of their count: most stretches are shorter, and a
// test of their count is a guess the processor often gets wrong.
[[gnu::always_inline]] inline void put_plain_window(unsigned char*& out, const unsigned char* from,
                                                    const unsigned char* to) {
    const auto count = static_cast<std::size_t>(to - from);
    for (std::size_t done = 0; done < window_size; done += chunk_size) {
        store_chunk(out + done, blanks_for_soft_spaces(load_chunk(from + done)));
    }
    for (std::size_t done = window_size; done < count; done += chunk_size) {
        store_chunk(out + done, blanks_for_soft_spaces(load_chunk(from + done)));
    }
    out += count;
}

// Room that a window of the stream needs: each byte written at most twice,
// the 64 bytes stored past a stretch's end, and one piece (a style byte's
// words, the most).
constexpr std::size_t stream_window_room = 2 * window_size + window_size + style_words_room;

// The lines that go on with the open paragraph, written as put_continuing_line
// writes them one by one, in one scan of their bytes: the line-end byte is one
// more special byte, and one window's bits serve the lines that share it. A
// line's end is asked of the line reader's rule when the scan reaches it, and
// only then does the line count: a line that needs what the stream leaves to
// the loop (a tab fill, where the keyboard may be looked at; a progress
// figure; the budget's refusal; more room than its start found; a line the
// rule does not hand out in place) is undone, its bytes and its styles, and
// left unread. Returns at a line's start; written_before_line as the loop keeps it.
template <bool letters>
void stream_open_paragraph(ConversionRun& run, OutputWindow& room, const LineBudget* budget,
                           std::int64_t& written_before_line) {
    if (run.lookahead_line_end >= 0) return;
    const std::string_view ahead = plain_bytes_ahead(run.document);
    const auto* line = reinterpret_cast<const unsigned char*>(ahead.data());
    // The reader's bytes stay where they are until it next reads: the stream never makes it.
    const unsigned char* const stop = line + ahead.size();
    const LineEnds ends = line_ends_of(run.document);
    // A line whose read position reaches the next figure's is the loop's to tell.
    const unsigned char* const first_line = line;
    const std::int64_t consumed_before = bytes_consumed(run.document);
    const std::int64_t recheck_position = run.progress.recheck_position;
    const unsigned char* window = line;
    std::uint64_t specials = 0;
    // The styles shown, kept here while the lines are streamed and set in
    // the state whenever the stream returns (undo sets those of the line's start).
    unsigned shown = shown_styles(run.state);
    const auto keep_styles = [&] { set_styles(run.state, static_cast<unsigned char>(shown)); };
    if (line < stop) {
        specials = window_bits(window, [](Chunk chunk) { return stream_bytes<letters>(chunk); }) &
                   low_bits(static_cast<std::size_t>(stop - window));
    }
    // The caller's interruption, asked after every line as the loop asks it.
    const Interruption asked = signals_watched ? Interruption{} : interruption_to_ask();
    for (;;) {
        // A line's start, as the loop has it (where a failure or a signal
        // may end the run, the state is as the line loop leaves it).
        if (room.next >= write_chunk_end(run.rtf) || noted_signal != 0) {
            keep_styles();
            renew_output_window(room, largest_room);
            check_for_signal();
        } else if (asked.interrupted != nullptr) {
            // Where it ends the run, the lines before this one are kept.
            written_before_line = rtf_bytes_written(room);
            ask_interruption(asked);
        }
        if (static_cast<std::size_t>(room.limit - room.next) < stream_room) {
            keep_styles();
            renew_output_window(room, largest_room);
        }
        // A line that plainly does not go on as text is the loop's to judge.
        if (stop - line < 2 || line[0] == format_mark || line[0] == page_break || line[0] == keep_mark) {
            keep_styles();
            return;
        }
        unsigned char* const line_out = room.next;
        const unsigned shown_before = shown;
        const auto undo = [&] {
            room.next = line_out;
            set_styles(run.state, static_cast<unsigned char>(shown_before));
        };
        unsigned char* out = line_out;
        const unsigned char* plain = line;  // the first byte not yet written
        for (;;) {
            while (specials == 0) {
                window += window_size;
                const auto pending = static_cast<std::size_t>(std::max(window - plain, std::ptrdiff_t{0}));
                if (window >= stop || static_cast<std::size_t>(room.limit - out) < pending + stream_window_room) {
                    undo();
                    return;
                }
                specials = window_bits(window, [](Chunk chunk) { return stream_bytes<letters>(chunk); }) &
                           low_bits(static_cast<std::size_t>(stop - window));
            }
            const unsigned char* const at = window + std::countr_zero(specials);
            specials &= specials - 1;
            if (at < plain) continue;  // the style byte of a pair already written
            const unsigned char byte = *at;
            if (const unsigned step = stream_steps[byte]; step != decided) {
                put_plain_window(out, plain, at);
                *out = '\\';
                out += (step & backslash_step) != 0;
                plain = at + ((step & skip_step) != 0);  // an escaped byte goes with the plain bytes
                continue;
            }
            if (byte == ends.end) {
                // The first end byte from the line's start, the byte after it held:
                // what it means, the rule says.
                const auto length = static_cast<std::size_t>(at - line);
                const std::string_view text(reinterpret_cast<const char*>(line), length);
                if (length > longest_line || !end_byte_ends_line(ends, line_so_far(text)) || !continues_as_text(text)) {
                    undo();
                    return;
                }
                const std::size_t bytes = length + (follows_line_end(ends, at[1]) ? 2 : 1);
                const std::int64_t line_written = bytes_written(*room.file) + (line_out - room.start);
                if ((budget && !budget->may_take(budget->context, text, line_written)) ||
                    read_position_at(consumed_before + (line + bytes - first_line)) >= recheck_position) {
                    undo();
                    return;
                }
                const TextLineEnd line_end = text_line_end(text);
                put_plain_window(out, plain, line_end.hyphen ? at - 1 : at);
                if (line_end.hyphen) {
                    std::memcpy(out, "\\-", 2);
                    out += 2;
                }
                written_before_line = line_written;
                pass_over(run.document, bytes);
                room.next = out;
                if (!line_end.leaves_paragraph_open) {
                    keep_styles();
                    end_paragraph(run, room);
                    return;
                }
                line += bytes;
                break;
            }
            // A control byte that is plain text here.
            if (!(byte == tab_fill || byte == page_break || byte == style_mark || (letters && byte >= 0x80))) continue;
            // A rare byte: written as the line loop writes it, in room that is surely there.
            if (byte == tab_fill || static_cast<std::size_t>(room.limit - out) < stream_window_room) {
                undo();
                return;
            }
            put_plain_window(out, plain, at);
            room.next = out;
            if (letters && byte >= 0x80) {
                put_text(room, rtf_text_of_byte(run.options.charset, byte));
                plain = at + 1;
            } else if (byte == page_break) {
                put(room, "\\page \r\n");
                plain = at + 1;
            } else {  // style_mark
                if (at + 1 >= stop) {
                    undo();
                    return;
                }
                // A lone 0x1B at the line's end has no style byte and writes nothing.
                if (at[1] == ends.end) {
                    plain = at + 1;
                } else {
                    // As apply_style_byte, the flags set when the stream returns.
                    room.next = put_style_words(room.next, shown, at[1], run.options.light);
                    shown = at[1] & 0x3Fu;
                    plain = at + 2;
                }
            }
            out = room.next;
        }
    }
}

template <bool letters>
void translate_open_paragraph(ConversionRun& run, const LineBudget* budget) {
    // One room for many lines: the most that can be had at once.
    OutputWindow room = open_output_window(run.rtf, largest_room);
    std::int64_t written_before_line = rtf_bytes_written(room);
    try {
        while (!run.state.at_paragraph_start) {
            // A full chunk is handed on after the line that filled it, and a
            // signal is acted on with every line before it written, as line by line.
            if (room.next >= write_chunk_end(run.rtf) || noted_signal != 0) {
                renew_output_window(room, largest_room);
                check_for_signal();
            }
            // Most lines of the paragraph at once; the rest one by one.
            stream_open_paragraph<letters>(run, room, budget, written_before_line);
            if (run.state.at_paragraph_start) break;
            const std::optional<LineInBuffer> next = peek_line_in_place(run.document);
            if (!next || !continues_as_text(next->line.text())) break;
            if (budget && !budget->may_take(budget->context, next->line.text(), rtf_bytes_written(room))) break;
            written_before_line = rtf_bytes_written(room);
            pass_over(run.document, next->bytes);
            put_continuing_line<letters>(run, room, next->line.text());
        }
    } catch (...) {
        // Whatever ends the program here, the file holds the lines before
        // this one, as it would line by line, and nothing of this one.
        commit_up_to(room, written_before_line);
        throw;
    }
    close_output_window(room);
}

}  // namespace

void translate_open_paragraph(ConversionRun& run, const LineBudget* budget) {
    if (run.options.charset == Charset::raw) {
        translate_open_paragraph<false>(run, budget);
    } else {
        translate_open_paragraph<true>(run, budget);
    }
}

void translate_text_line(ConversionRun& run, PaddedLine padded, const TextLineLayout& layout) {
    if (run.text_lines_bytewise) {
        translate_text_line_bytewise(run, padded.text(), layout);
        return;
    }
    note_progress(run, read_position_at(consumed_at_line(run)));
    const std::string_view whole_line = padded.text();
    if (whole_line.empty()) return;
    // The keep pair in front is no part of the line's text or columns.
    const PaddedLine text_line = padded.after(keep_pair_size(whole_line));
    const std::string_view line = text_line.text();
    const TextLineEnd line_end = text_line_end(whole_line);
    OutputWindow room = open_output_window(run.rtf, room_for_line(line.size()));
    if (layout.empty_line && !run.state.at_paragraph_start) end_paragraph(run, room);
    LineText text{run.state.at_paragraph_start, line_end.soft, {}};
    // The layout matters only where a paragraph opens.
    if (text.paragraph_start) {
        const LineColumns columns = measure_columns(text_line);
        const bool block_layout = text.ends_soft || columns.indent_col < columns.fill_col;
        if (layout.right_indent) put_twips_value(room, "\\ri", *layout.right_indent);
        text.opening = put_opening_words(run, room, columns, block_layout, layout, line);
    }
    if (run.options.charset == Charset::raw) {
        put_text_and_line_end<false>(run, room, text, line, line_end, layout);
    } else {
        put_text_and_line_end<true>(run, room, text, line, line_end, layout);
    }
    close_output_window(room);
}

}  // namespace brasko
