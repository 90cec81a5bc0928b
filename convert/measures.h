#pragma once
// Measures as RTF wants them: twips (1440 to the inch) as decimal text, with a
// leading "-" when negative and nothing in front otherwise.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brasko {

// The room a twips text lies in: 13 bytes at the longest ("-1.234568E+07"), in a slot of 16.
inline constexpr std::size_t twips_slot_size = 16;

// Character columns at the pitch as a twips text (64-bit-significand rounding).
std::string columns_to_twips(std::int16_t columns, std::int16_t pitch);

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
    std::array<char, twips_slot_size> text{};
};

// One set for each thread: helper threads translate blocks side by side.
extern thread_local constinit std::array<KnownTwips, 256> known_twips;

// The slot's text worked out and kept (the first time, or after another measure took the slot).
std::string_view fill_twips_slot(KnownTwips& slot, std::int16_t columns, std::int16_t pitch);

// The same text without a copy; the view is good until this thread next asks
// for a measure, and twips_slot_size bytes from its start may be read (those
// past its end mean nothing), so that it can be copied whole. Inline: asked
// at every paragraph that opens.
inline std::string_view columns_to_twips_in_place(std::int16_t columns, std::int16_t pitch) {
    KnownTwips& slot =
        known_twips[(static_cast<std::uint16_t>(columns) * 7u + static_cast<std::uint16_t>(pitch)) % 256u];
    if (slot.filled && slot.columns == columns && slot.pitch == pitch) return {slot.text.data(), slot.length};
    return fill_twips_slot(slot, columns, pitch);
}

// The whole number a twips text stands for.
std::int32_t twips_value(std::string_view twips);

// Printer lines (6 to the inch) as a twips text.
std::string lines_to_twips(std::int16_t lines);

}  // namespace brasko
