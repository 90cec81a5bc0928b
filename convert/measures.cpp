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

}  // namespace

std::string columns_to_twips(std::int16_t columns, std::int16_t pitch) {
    return std::string(columns_to_twips_in_place(columns, pitch));
}

thread_local constinit std::array<KnownTwips, 256> known_twips;

std::string_view fill_twips_slot(KnownTwips& slot, std::int16_t columns, std::int16_t pitch) {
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
