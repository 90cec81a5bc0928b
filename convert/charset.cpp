#include "convert/charset.h"

#include "convert/line_rules.h"

#include <array>
#include <cstddef>

namespace brasko {

namespace {

constexpr unsigned char first_high_byte = 0x80;
constexpr int box_run_length = 3;

// The characters of 0x80-0xFF in a set, from 0x80 on; 0 for a byte it leaves undefined.
using HighHalf = std::array<char16_t, 128>;

// The Atari ST's own set: the PC's letters up to 0xAF except ß at 0x9E, then
// more Western letters and signs, Hebrew at 0xC2-0xDC, mathematics from 0xDD.
constexpr HighHalf atari_high_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x00DF, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3,  // B0-B7
    0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,  // B8-BF
    0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5,  // C0-C7
    0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,  // C8-CF
    0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,  // D0-D7
    0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,  // D8-DF
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03D5, 0x2208, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x00B3, 0x00AF,  // F8-FF
};

// Code page 437: letters to 0xAF, box drawing, shades and blocks 0xB0-0xDF,
// Greek and mathematics from 0xE0.
constexpr HighHalf pc_high_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// One byte's RTF text, short enough to live in a table: "\u-32768 ?" is the longest.
struct ByteText {
    std::array<char, 12> bytes{};
    std::size_t length = 0;

    constexpr void append(char byte) { bytes[length++] = byte; }
    constexpr std::string_view view() const { return {bytes.data(), length}; }
};

constexpr char hex_digit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10); }

constexpr ByteText unicode_escape_text(char16_t code_point) {
    ByteText text;
    text.append('\\');
    text.append('u');
    // RTF reads N as a signed 16-bit number.
    int number = code_point > 0x7FFF ? static_cast<int>(code_point) - 0x10000 : static_cast<int>(code_point);
    if (number < 0) {
        text.append('-');
        number = -number;
    }
    std::array<char, 5> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) text.append(digits[--count]);
    // A blank ends the control word before its fallback: pandoc drops the
    // character after "\\uN?" without one, and every reader skips the blank.
    text.append(' ');
    text.append('?');
    return text;
}

constexpr ByteText hex_escape_text(unsigned char byte) {
    ByteText text;
    text.append('\\');
    text.append('\'');
    text.append(hex_digit(byte >> 4));
    text.append(hex_digit(byte & 0x0F));
    return text;
}

using ByteTexts = std::array<ByteText, 256>;

// Every byte as itself, RTF's own bytes escaped.
constexpr ByteTexts texts_unchanged() {
    ByteTexts texts{};
    for (std::size_t byte = 0; byte < texts.size(); ++byte) {
        if (is_rtf_own_byte(static_cast<unsigned char>(byte))) texts[byte].append('\\');
        texts[byte].append(static_cast<char>(byte));
    }
    return texts;
}

constexpr ByteTexts texts_of_set(const HighHalf& high_half) {
    ByteTexts texts = texts_unchanged();
    for (std::size_t index = 0; index < high_half.size(); ++index) {
        const auto byte = static_cast<unsigned char>(first_high_byte + index);
        texts[byte] = high_half[index] != 0 ? unicode_escape_text(high_half[index]) : hex_escape_text(byte);
    }
    return texts;
}

constexpr ByteTexts raw_texts = texts_unchanged();
constexpr ByteTexts atari_texts = texts_of_set(atari_high_half);
constexpr ByteTexts pc_texts = texts_of_set(pc_high_half);

const HighHalf* high_half_of(Charset charset) {
    switch (charset) {
        case Charset::atari:
            return &atari_high_half;
        case Charset::pc:
            return &pc_high_half;
        case Charset::raw:
            break;
    }
    return nullptr;
}

const ByteTexts& texts_of(Charset charset) {
    switch (charset) {
        case Charset::atari:
            return atari_texts;
        case Charset::pc:
            return pc_texts;
        case Charset::raw:
            break;
    }
    return raw_texts;
}

// The bytes that code page 437 draws lines, shades and bars with.
bool is_drawing_byte(unsigned char byte) { return byte >= 0xB0 && byte <= 0xDF; }

void note_text_byte(CharsetEvidence& evidence, unsigned char byte) {
    if (!is_drawing_byte(byte)) {
        evidence.run_length = 0;
        return;
    }
    if (evidence.run_length > 0 && byte == evidence.run_byte) {
        if (evidence.run_length < box_run_length && ++evidence.run_length == box_run_length) ++evidence.box_runs;
        return;
    }
    evidence.run_byte = byte;
    evidence.run_length = 1;
}

}  // namespace

std::optional<CharsetChoice> charset_choice_named(std::string_view name) {
    if (name == "raw") return CharsetChoice::raw;
    if (name == "atari") return CharsetChoice::atari;
    if (name == "pc") return CharsetChoice::pc;
    if (name == "auto") return CharsetChoice::automatic;
    return std::nullopt;
}

std::string_view charset_name(Charset charset) {
    switch (charset) {
        case Charset::atari:
            return "atari";
        case Charset::pc:
            return "pc";
        case Charset::raw:
            break;
    }
    return "raw";
}

std::optional<char32_t> code_point_of(Charset charset, unsigned char byte) {
    if (byte < first_high_byte) return byte;
    const HighHalf* high_half = high_half_of(charset);
    if (high_half == nullptr) return std::nullopt;
    const char16_t character = (*high_half)[byte - first_high_byte];
    if (character == 0) return std::nullopt;
    return character;
}

std::string rtf_unicode_escape(char16_t code_point) { return std::string(unicode_escape_text(code_point).view()); }

std::string_view rtf_text_of_byte(Charset charset, unsigned char byte) { return texts_of(charset)[byte].view(); }

void append_rtf_text(std::string& rtf, std::string_view bytes, Charset charset) {
    const ByteTexts& texts = texts_of(charset);
    for (const char byte : bytes) rtf += texts[static_cast<unsigned char>(byte)].view();
}

void note_line_bytes(CharsetEvidence& evidence, std::string_view bytes) {
    for (const char byte : bytes) {
        if (evidence.style_byte_next) {
            // A style pair takes no column: the run goes on across it.
            evidence.style_byte_next = false;
        } else if (static_cast<unsigned char>(byte) == style_mark) {
            evidence.style_byte_next = true;
        } else {
            note_text_byte(evidence, static_cast<unsigned char>(byte));
        }
    }
}

void note_line_end(CharsetEvidence& evidence) {
    evidence.run_length = 0;
    evidence.style_byte_next = false;
}

bool automatic_choice_is_final(const CharsetEvidence& evidence) { return evidence.box_runs > 0; }

Charset automatic_charset(const CharsetEvidence& evidence) {
    return evidence.box_runs > 0 ? Charset::pc : Charset::atari;
}

Charset charset_for(CharsetChoice choice, const CharsetEvidence& evidence) {
    switch (choice) {
        case CharsetChoice::atari:
            return Charset::atari;
        case CharsetChoice::pc:
            return Charset::pc;
        case CharsetChoice::automatic:
            return automatic_charset(evidence);
        case CharsetChoice::raw:
            break;
    }
    return Charset::raw;
}

}  // namespace brasko
