#pragma once
// Included before every source of the page's build. Debian's Emscripten 3.1.6
// carries libc++ 13, without std::bit_cast and without std::to_chars and
// std::from_chars for floating point; the core uses all three. These stand in
// for them there alone.

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
// Fixed notation with a given precision (musl's printf writes the exact decimal).
inline to_chars_result to_chars(char* first, char* last, double value, chars_format, int precision) {
    const int length = snprintf(nullptr, 0, "%.*f", precision, value);
    if (length < 0 || length >= last - first) return {last, errc::value_too_large};
    string text(static_cast<size_t>(length) + 1, '\0');
    snprintf(text.data(), text.size(), "%.*f", precision, value);
    text.copy(first, static_cast<size_t>(length));
    return {first + length, errc{}};
}

// The decimal forms the core hands over (digits, a point, an exponent), read
// as GCC's library reads them: correctly rounded (musl's strtod), out of range
// only where the value would be infinite or 0 while its digits are not.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double read = strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE && (std::isinf(read) || read == 0)) return {stop, errc::result_out_of_range};
    value = read;
    return {stop, errc{}};
}
#endif

}  // namespace std
