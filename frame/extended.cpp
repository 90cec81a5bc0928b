#include "frame/extended.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/program_exit.h"

namespace brasko {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// Shifts the significand so that its top bit is set, keeping the value.
Extended normalised(bool negative, std::uint64_t significand, int exponent) {
    if (significand == 0) return Extended{negative, 0, 0};
    const int shift = std::countl_zero(significand);
    return Extended{negative, significand << shift, exponent - shift};
}

// `kept` + the discarded part, rounded to nearest, ties to even; `kept` holds
// 64 significant bits with the top one set, and a carry out of it moves the
// exponent instead.
Extended rounded(bool negative, std::uint64_t kept, int exponent, bool above_half, bool exactly_half) {
    const bool up = above_half || (exactly_half && (kept & 1) != 0);
    if (!up) return Extended{negative, kept, exponent};
    if (kept == std::numeric_limits<std::uint64_t>::max()) return Extended{negative, top_bit, exponent + 1};
    return Extended{negative, kept + 1, exponent};
}

// The whole part of the magnitude, and whether a fraction was cut off.
struct WholePart {
    std::uint64_t whole;
    std::uint64_t fraction;  // the bits below the point, left-aligned
    bool fits;
};

WholePart whole_part(const Extended& value) {
    if (value.significand == 0) return {0, 0, true};
    if (value.exponent >= 0) {
        // Any shift to the left leaves 65 bits or more: too big for 64-bit integers.
        if (value.exponent >= 1) return {0, 0, false};
        return {value.significand, 0, true};
    }
    const int shift = -value.exponent;
    if (shift == 64) return {0, value.significand, true};
    // Below one half: only that a fraction is there still matters.
    if (shift > 64) return {0, 1, true};
    return {value.significand >> shift, value.significand << (64 - shift), true};
}

// The signed result of a whole magnitude, or "Overflow" outside the 64-bit range.
std::int64_t signed_whole(bool negative, std::uint64_t magnitude, bool fits) {
    constexpr std::uint64_t limit = top_bit;
    if (!fits || magnitude > limit || (!negative && magnitude == limit)) stop_with_error("Overflow");
    if (negative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

Extended extended_from_integer(std::int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative value exact.
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return normalised(negative, magnitude, 0);
}

Extended extended_from_double(double value) {
    if (!std::isfinite(value)) stop_with_error("Overflow");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return normalised(negative, fraction, -1074);  // subnormal or zero
    fraction |= std::uint64_t{1} << 52;
    return normalised(negative, fraction, biased - 1075);
}

Extended extended_divide(const Extended& a, const Extended& b) {
    if (b.significand == 0) stop_with_error("Division by zero");
    const bool negative = a.negative != b.negative;
    if (a.significand == 0) return Extended{negative, 0, 0};
    // Both significands lie in [2^63, 2^64), so the quotient of a * 2^64 by b
    // has 64 or 65 bits.
    const u128 dividend = static_cast<u128>(a.significand) << 64;
    const u128 quotient = dividend / b.significand;
    const u128 remainder = dividend % b.significand;
    const int exponent = a.exponent - b.exponent - 64;
    if ((quotient >> 64) == 0) {
        const u128 twice = remainder * 2;
        return rounded(negative, static_cast<std::uint64_t>(quotient), exponent, twice > b.significand,
                       twice == b.significand);
    }
    const bool round_bit = (quotient & 1) != 0;
    const bool sticky = remainder != 0;
    return rounded(negative, static_cast<std::uint64_t>(quotient >> 1), exponent + 1, round_bit && sticky,
                   round_bit && !sticky);
}

Extended extended_multiply(const Extended& a, const Extended& b) {
    const bool negative = a.negative != b.negative;
    if (a.significand == 0 || b.significand == 0) return Extended{negative, 0, 0};
    // The product of two significands in [2^63, 2^64) has 127 or 128 bits.
    const u128 product = static_cast<u128>(a.significand) * b.significand;
    const int shift = (product >> 127) != 0 ? 64 : 63;
    const u128 dropped = product & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    return rounded(negative, static_cast<std::uint64_t>(product >> shift), a.exponent + b.exponent + shift,
                   dropped > half, dropped == half);
}

double extended_to_double(const Extended& value) {
    if (value.significand == 0) return value.negative ? -0.0 : 0.0;
    // Power of two of the top bit; below -1022 the double keeps fewer bits.
    const int top = value.exponent + 63;
    int drop = 11;
    if (top < -1022) drop += -1022 - top;
    if (drop > 64) return value.negative ? -0.0 : 0.0;  // below half the smallest subnormal
    std::uint64_t kept = 0;
    bool above_half = false;
    bool exactly_half = false;
    if (drop == 64) {
        above_half = value.significand > top_bit;
        exactly_half = value.significand == top_bit;
    } else {
        kept = value.significand >> drop;
        const std::uint64_t dropped = value.significand & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        above_half = dropped > half;
        exactly_half = dropped == half;
    }
    if (above_half || (exactly_half && (kept & 1) != 0)) ++kept;
    const int exponent = value.exponent + drop;
    // kept < 2^54, so its power of two is known without looking at the double.
    const int kept_top = kept == 0 ? 0 : 63 - std::countl_zero(kept);
    if (kept != 0 && exponent + kept_top > 1023) stop_with_error("Overflow");
    const double magnitude = std::ldexp(static_cast<double>(kept), exponent);
    return value.negative ? -magnitude : magnitude;
}

std::int64_t extended_floor(const Extended& value) {
    const WholePart part = whole_part(value);
    const bool cut = part.fraction != 0;
    if (value.negative && cut) {
        if (!part.fits || part.whole == std::numeric_limits<std::uint64_t>::max()) stop_with_error("Overflow");
        return signed_whole(true, part.whole + 1, true);
    }
    return signed_whole(value.negative, part.whole, part.fits);
}

std::int64_t extended_round_half_even(const Extended& value) {
    const WholePart part = whole_part(value);
    const bool up = part.fraction > top_bit || (part.fraction == top_bit && (part.whole & 1) != 0);
    if (up) {
        if (!part.fits || part.whole == std::numeric_limits<std::uint64_t>::max()) stop_with_error("Overflow");
        return signed_whole(value.negative, part.whole + 1, true);
    }
    return signed_whole(value.negative, part.whole, part.fits);
}

}  // namespace brasko
