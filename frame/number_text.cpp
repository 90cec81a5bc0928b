#include "frame/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "frame/extended.h"
#include "frame/program_exit.h"

namespace brasko {
namespace {

// A non-negative integer in base 10^9 limbs, least significant first. The
// largest one needed is a double's significand times 5^1074 (767 digits).
struct BigDecimal {
    static constexpr std::uint32_t base = 1'000'000'000;
    std::array<std::uint32_t, 96> limbs{};
    int count = 0;
};

BigDecimal big_from(std::uint64_t value) {
    BigDecimal big;
    while (value != 0) {
        big.limbs[static_cast<std::size_t>(big.count++)] = static_cast<std::uint32_t>(value % BigDecimal::base);
        value /= BigDecimal::base;
    }
    return big;
}

// factor < 2^31, so limb * factor + carry stays below 2^64.
void big_multiply(BigDecimal& big, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < big.count; ++i) {
        const std::uint64_t step = std::uint64_t{big.limbs[static_cast<std::size_t>(i)]} * factor + carry;
        big.limbs[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(step % BigDecimal::base);
        carry = step / BigDecimal::base;
    }
    while (carry != 0) {
        big.limbs[static_cast<std::size_t>(big.count++)] = static_cast<std::uint32_t>(carry % BigDecimal::base);
        carry /= BigDecimal::base;
    }
}

void big_multiply_power(BigDecimal& big, std::uint32_t factor, int power, std::uint32_t chunk_factor, int chunk_power) {
    for (; power >= chunk_power; power -= chunk_power) big_multiply(big, chunk_factor);
    for (; power > 0; --power) big_multiply(big, factor);
}

// The leading decimal digits of a positive finite value: value = 0.d1d2d3... * 10^(point).
struct LeadingDigits {
    std::array<char, 24> digits{};  // '0'..'9'; zero-filled past the value's own digits
    int point = 0;
};

constexpr int leading_digit_count = 18;  // 16 kept, one to round on, one spare

LeadingDigits leading_digits(double magnitude) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        significand |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    // Fewer factors to multiply by when the significand's low zero bits are shed.
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    exponent += zeros;

    // m * 2^e is m * 2^e exactly when e >= 0, and m * 5^-e / 10^-e otherwise.
    BigDecimal big = big_from(significand);
    int decimal_exponent = 0;
    if (exponent >= 0) {
        big_multiply_power(big, 2, exponent, std::uint32_t{1} << 30, 30);
    } else {
        big_multiply_power(big, 5, -exponent, 1'220'703'125, 13);
        decimal_exponent = exponent;
    }

    LeadingDigits result;
    std::array<char, 10> top{};
    const auto [top_end, top_error] =
        std::to_chars(top.data(), top.data() + top.size(), big.limbs[static_cast<std::size_t>(big.count - 1)]);
    const int top_length = static_cast<int>(top_end - top.data());
    int taken = std::min(top_length, leading_digit_count);
    std::copy_n(top.data(), taken, result.digits.data());
    for (int limb = big.count - 2; limb >= 0 && taken < leading_digit_count; --limb) {
        std::uint32_t value = big.limbs[static_cast<std::size_t>(limb)];
        std::array<char, 9> nine{};
        for (int i = 8; i >= 0; --i) {
            nine[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        const int more = std::min(9, leading_digit_count - taken);
        std::copy_n(nine.data(), more, result.digits.data() + taken);
        taken += more;
    }
    std::fill(result.digits.begin() + taken, result.digits.end(), '0');
    result.point = top_length + 9 * (big.count - 1) + decimal_exponent;
    return result;
}

// Where a number's characters are put together; never longer than 24.
struct NumberBuffer {
    std::array<char, 40> bytes{};
    std::size_t length = 0;
    void put(char c) { bytes[length++] = c; }
    void put_repeated(char c, int times) {
        for (int i = 0; i < times; ++i) put(c);
    }
    std::string text() const { return std::string(bytes.data(), length); }
};

std::string whole_number_text(std::int64_t value) {
    NumberBuffer out;
    out.put(value < 0 ? '-' : ' ');
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto [end, error] = std::to_chars(out.bytes.data() + 1, out.bytes.data() + out.bytes.size(), magnitude);
    out.length = static_cast<std::size_t>(end - out.bytes.data());
    return out.text();
}

// The old BASIC form: P significant digits, halves away from zero, fixed
// form while it stays within P digits, else mantissa and exponent.
std::string general_number_text(double value, int precision, char exponent_letter) {
    if (!std::isfinite(value)) stop_with_error("Overflow");
    NumberBuffer out;
    out.put(std::signbit(value) && value != 0 ? '-' : ' ');
    if (value == 0) {
        out.put('0');
        return out.text();
    }
    LeadingDigits lead = leading_digits(std::fabs(value));
    std::array<char, 24>& d = lead.digits;
    int first_power = lead.point - 1;  // power of ten of the first digit

    if (d[static_cast<std::size_t>(precision)] >= '5') {
        int i = precision - 1;
        while (i >= 0 && d[static_cast<std::size_t>(i)] == '9') d[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++d[static_cast<std::size_t>(i)];
        } else {
            d[0] = '1';  // 99..9 became 100..0
            ++first_power;
        }
    }
    int n = precision;
    while (n > 1 && d[static_cast<std::size_t>(n - 1)] == '0') --n;
    const int e = first_power - n + 1;  // power of ten of the last kept digit

    if (std::abs(e) <= precision && n + e <= precision) {
        if (n + e > 0) {
            const int before_point = n + e;
            for (int i = 0; i < std::min(n, before_point); ++i) out.put(d[static_cast<std::size_t>(i)]);
            out.put_repeated('0', before_point - n);
            if (n > before_point) {
                out.put('.');
                for (int i = before_point; i < n; ++i) out.put(d[static_cast<std::size_t>(i)]);
            }
        } else {
            out.put('.');
            out.put_repeated('0', -(n + e));
            for (int i = 0; i < n; ++i) out.put(d[static_cast<std::size_t>(i)]);
        }
        return out.text();
    }
    out.put(d[0]);
    if (n > 1) {
        out.put('.');
        for (int i = 1; i < n; ++i) out.put(d[static_cast<std::size_t>(i)]);
    }
    out.put(exponent_letter);
    out.put(first_power < 0 ? '-' : '+');
    const int power = std::abs(first_power);
    if (power >= 100) out.put(static_cast<char>('0' + power / 100));
    out.put(static_cast<char>('0' + power / 10 % 10));
    out.put(static_cast<char>('0' + power % 10));
    return out.text();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the text byte by byte, passing over blanks wherever they stand.
struct BlankSkippingReader {
    std::string_view text;
    std::size_t position = 0;

    char peek() {
        while (position < text.size() && is_blank(text[position])) ++position;
        return position < text.size() ? text[position] : '\0';
    }
    void take() { ++position; }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hexadecimal_digit(char c) {
    if (is_digit(c)) return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "&H1F", "&O17", "&17": the whole number in that base.
double radix_value(BlankSkippingReader& reader) {
    int radix = 8;
    const char letter = lower(reader.peek());
    if (letter == 'h') radix = 16;
    if (letter == 'h' || letter == 'o') reader.take();
    double value = 0;
    for (;;) {
        const int digit = hexadecimal_digit(reader.peek());
        if (digit < 0 || digit >= radix) break;
        reader.take();
        value = value * radix + digit;
    }
    if (!std::isfinite(value)) stop_with_error("Overflow");
    return value;
}

// Exponents beyond this say nothing more: no text holds enough digits to
// bring such a value back into range.
constexpr int exponent_limit = 1'000'000;

}  // namespace

std::string number_text(float value) {
    // Whole numbers of up to 7 digits: every tab stop and indent passes here.
    if (std::fabs(value) < 1e7f && value == std::trunc(value))
        return whole_number_text(static_cast<std::int64_t>(value));
    return general_number_text(static_cast<double>(value), 7, 'E');
}

double numeric_value(std::string_view text) {
    BlankSkippingReader reader{text};
    if (reader.peek() == '&') {
        reader.take();
        return radix_value(reader);
    }
    bool negative = false;
    if (reader.peek() == '+' || reader.peek() == '-') {
        negative = reader.peek() == '-';
        reader.take();
    }
    // A clean copy for from_chars: digits, one point, the exponent with "e".
    std::string clean;
    int whole_digits = 0;
    int fraction_digits = 0;
    int first_nonzero_whole = 0;     // 1-based among the whole digits; 0 when none
    int first_nonzero_fraction = 0;  // 1-based among the fraction digits; 0 when none
    bool seen_point = false;
    for (char c = reader.peek(); is_digit(c) || (c == '.' && !seen_point); c = reader.peek()) {
        reader.take();
        clean.push_back(c);
        if (c == '.') {
            seen_point = true;
        } else if (seen_point) {
            ++fraction_digits;
            if (c != '0' && first_nonzero_whole == 0 && first_nonzero_fraction == 0) {
                first_nonzero_fraction = fraction_digits;
            }
        } else {
            ++whole_digits;
            if (c != '0' && first_nonzero_whole == 0) first_nonzero_whole = whole_digits;
        }
    }
    if (whole_digits + fraction_digits == 0) return 0;

    int exponent = 0;
    const char marker = lower(reader.peek());
    if (marker == 'e' || marker == 'd') {
        reader.take();
        bool exponent_negative = false;
        if (reader.peek() == '+' || reader.peek() == '-') {
            exponent_negative = reader.peek() == '-';
            reader.take();
        }
        while (is_digit(reader.peek())) {
            exponent = std::min(exponent_limit, exponent * 10 + (reader.peek() - '0'));
            reader.take();
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (first_nonzero_whole == 0 && first_nonzero_fraction == 0) return 0;

    std::array<char, 16> exponent_text{'e'};
    const auto [exponent_end, exponent_error] =
        std::to_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
    clean.append(exponent_text.data(), exponent_end);

    double value = 0;
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Out of range on either side: the power of the first digit that is
        // not 0 tells which.
        const int leading_power =
            first_nonzero_whole != 0 ? whole_digits - first_nonzero_whole : -first_nonzero_fraction;
        if (leading_power + exponent > 0) stop_with_error("Overflow");
        return 0;
    }
    return negative ? -value : value;
}

std::int16_t round_to_integer(const Extended& value) {
    const std::int64_t whole = extended_round_half_even(value);
    if (whole < std::numeric_limits<std::int16_t>::min() || whole > std::numeric_limits<std::int16_t>::max()) {
        stop_with_error("Overflow");
    }
    return static_cast<std::int16_t>(whole);
}

std::int16_t round_to_integer(double value) { return round_to_integer(extended_from_double(value)); }

std::string number_field(double value, int width) {
    // Adding 0 turns a rounded -0 into 0, which has no minus sign to show.
    const double whole = std::round(value) + 0.0;
    std::array<char, 400> digits;  // only the bytes to_chars writes are read
    // A whole number below 10^18 has the same digits as an integer, written
    // many times faster (the progress figure is written thousands of times a
    // second when a folder of small documents is converted).
    const auto [end, error] =
        std::fabs(whole) < 1e18
            ? std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(whole))
            : std::to_chars(digits.data(), digits.data() + digits.size(), whole, std::chars_format::fixed, 0);
    const auto length = static_cast<int>(end - digits.data());
    std::string field(static_cast<std::size_t>(std::max(0, width - length)), ' ');
    field.append(digits.data(), end);
    return field;
}

std::string trim_leading_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string trim_trailing_blanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string upper_case(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace brasko
