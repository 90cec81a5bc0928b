#pragma once
// The letters behind the bytes 0x80-0xFF: First Word on the Atari ST wrote its
// own character set, documents made on a PC hold code page 437, and RTF
// readers know neither, so a set's letters go out as Unicode escapes. And the
// one writer of a document's bytes as RTF text (rtf_text_of_byte,
// append_rtf_text), which escapes RTF's own bytes too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brasko {

// How a document's bytes 0x80-0xFF are read.
enum class Charset {
    raw,    // not read at all: the bytes go out unchanged
    atari,  // the Atari ST character set
    pc,     // code page 437
};

// What the user asked for: a set, or the choice made per document.
enum class CharsetChoice {
    raw,
    atari,
    pc,
    automatic,  // pc for a document with code page 437 box drawing, atari otherwise
};

// The choice a name on the command line stands for ("raw", "atari", "pc",
// "auto", in lower case); nothing for any other name.
std::optional<CharsetChoice> charset_choice_named(std::string_view name);

// The set's name as the user types it: "raw", "atari" or "pc".
std::string_view charset_name(Charset charset);

// The Unicode character the set gives the byte: bytes below 0x80 are ASCII in
// every set; nothing for a byte the set does not define (raw defines none of
// 0x80-0xFF).
std::optional<char32_t> code_point_of(Charset charset, unsigned char byte);

// "\uN ?": the RTF Unicode escape of a character, N its code as a signed
// 16-bit number (so above 32767 negative), a blank that ends the control word,
// and "?" the one-byte fallback.
std::string rtf_unicode_escape(char16_t code_point);

// RTF's own bytes: in text each is written with a backslash in front.
inline constexpr std::array<unsigned char, 3> rtf_own_bytes = {'\\', '{', '}'};

constexpr bool is_rtf_own_byte(unsigned char byte) {
    return byte == rtf_own_bytes[0] || byte == rtf_own_bytes[1] || byte == rtf_own_bytes[2];
}

// The RTF text of a byte of the document's text under the set: an RTF own
// byte with a backslash in front; a byte 0x80-0xFF under raw itself,
// otherwise the Unicode escape of its character, or "\'hh" when the set has
// none; any other byte itself. The view is of static storage.
std::string_view rtf_text_of_byte(Charset charset, unsigned char byte);

// Appends the bytes as RTF text under the set, each as rtf_text_of_byte
// writes it. The text line's fast loop writes the same (its masks take
// rtf_own_bytes and the bytes 0x80-0xFF from here).
void append_rtf_text(std::string& rtf, std::string_view bytes, Charset charset);

// What a document's text says about its set, gathered line by line in any
// number of pieces, in constant memory. The evidence for code page 437 is a
// run of three or more equal bytes 0xB0-0xDF (style pairs not counted), the
// way its box-drawing, shade and block bytes draw lines and bars. In the Atari
// set those bytes are letters, Hebrew letters and signs, which text never
// triples: a lone 0xBF (™) or 0xDD (§), or a Hebrew word, is no evidence.
struct CharsetEvidence {
    std::int64_t box_runs = 0;     // runs found (each counted once, at its third byte)
    unsigned char run_byte = 0;    // the byte of the run now open
    int run_length = 0;            // its length so far, up to three
    bool style_byte_next = false;  // the last piece ended with 0x1B
};

// Takes the next bytes of the current line (without its line end).
void note_line_bytes(CharsetEvidence& evidence, std::string_view bytes);

// Ends the current line: no run and no style pair reaches across a line end.
void note_line_end(CharsetEvidence& evidence);

// True once more text cannot change the automatic choice (a first pass may stop).
bool automatic_choice_is_final(const CharsetEvidence& evidence);

// The automatic choice: pc when the text draws with code page 437, atari otherwise.
Charset automatic_charset(const CharsetEvidence& evidence);

// The set a document is converted under: the one chosen, or for automatic the
// one its evidence gives.
Charset charset_for(CharsetChoice choice, const CharsetEvidence& evidence);

}  // namespace brasko
