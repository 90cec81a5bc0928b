#pragma once
// Binary floating point with a 64-bit significand, each operation rounded to
// nearest with ties to even, done in integers so that every platform gives the
// same bits (long double differs between x86-64, aarch64 and macOS). Several
// measures of the conversion depend on exactly this rounding.

#include <cstdint>

namespace brasko {

// value = (negative ? -1 : 1) * significand * 2^exponent; significand has its
// top bit set, or is 0 for zero.
struct Extended {
    bool negative = false;
    std::uint64_t significand = 0;
    int exponent = 0;
};

// An integer, exactly.
Extended extended_from_integer(std::int64_t value);

// A double (or a float widened to double), exactly.
Extended extended_from_double(double value);

// a / b rounded to 64 bits; "Division by zero" when b is zero.
Extended extended_divide(const Extended& a, const Extended& b);

// a * b rounded to 64 bits.
Extended extended_multiply(const Extended& a, const Extended& b);

// Rounded to double precision (nearest, ties to even); "Overflow" beyond its range.
double extended_to_double(const Extended& value);

// The largest whole number not above the value, as a 64-bit integer.
std::int64_t extended_floor(const Extended& value);

// Nearest whole number, halves to even, as a 64-bit integer.
std::int64_t extended_round_half_even(const Extended& value);

}  // namespace brasko
