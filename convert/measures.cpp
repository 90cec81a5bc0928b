#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/measures.h"
#include "frame/extended.h"
#include "frame/number_text.h"

namespace brasko {
namespace {

// A whole number of twips as it goes behind an RTF control word: held in
// single precision, as number text, without the leading blank.
std::string twips_text(std::int64_t twips) { return trim_leading_blanks(number_text(static_cast<float>(twips))); }

// Rulers and indents ask for the same few measures again and again, and each
// costs a division and a number text: the answers are kept, one a slot. The
// text is held in place (a single's number text is at most 13 bytes), so
// that a slot needs nothing done when its thread ends: a thread-local object
// that does must be registered, which fails, and aborts, without memory.
struct KnownTwips {
    bool filled = false;
    std::int16_t columns = 0;
    std::int16_t pitch = 0;
    unsigned char length = 0;
    std::array<char, 15> text{};
};

// One set for each thread: helper threads translate blocks side by side.
thread_local std::array<KnownTwips, 256> known_twips;

KnownTwips& slot_for(std::int16_t columns, std::int16_t pitch) {
    return known_twips[(static_cast<std::uint16_t>(columns) * 7u + static_cast<std::uint16_t>(pitch)) % 256u];
}

}  // namespace

std::string columns_to_twips(std::int16_t columns, std::int16_t pitch) {
    return std::string(columns_to_twips_in_place(columns, pitch));
}

std::string_view columns_to_twips_in_place(std::int16_t columns, std::int16_t pitch) {
    KnownTwips& slot = slot_for(columns, pitch);
    if (slot.filled && slot.columns == columns && slot.pitch == pitch) return {slot.text.data(), slot.length};
    // The quotient is rounded to 64 bits before the multiplication; that is
    // why 13 columns at pitch 10 give 1871 and not 1872.
    const Extended inches = extended_divide(extended_from_integer(columns), extended_from_integer(pitch));
    const Extended twips = extended_multiply(inches, extended_from_integer(1440));
    const std::string text = twips_text(extended_floor(twips));
    slot.filled = true;
    slot.columns = columns;
    slot.pitch = pitch;
    slot.length = static_cast<unsigned char>(std::min(text.size(), slot.text.size()));
    // A single's number text ("-1.234568E+07" at the longest) always fits.
    std::copy_n(text.begin(), std::min(text.size(), slot.text.size()), slot.text.begin());
    return {slot.text.data(), slot.length};
}

std::int32_t twips_value(std::string_view twips) {
    // Every measure the conversions make is below 10,000,000: digits only.
    std::int32_t value = 0;
    std::from_chars(twips.data(), twips.data() + twips.size(), value);
    return value;
}

std::string lines_to_twips(std::int16_t lines) {
    // Six lines to the inch: 240 twips each, exactly.
    return twips_text(std::int64_t{240} * lines);
}

}  // namespace brasko
