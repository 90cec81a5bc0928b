#include "frame/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/test_support.h"

namespace brasko {
namespace {

struct Bits {
    bool negative;
    std::uint64_t significand;
    int exponent;
};

void expect_bits(const Extended& value, const Bits& expected) {
    EXPECT_EQ(value.negative, expected.negative);
    EXPECT_EQ(value.significand, expected.significand);
    EXPECT_EQ(value.exponent, expected.exponent);
}

// The quotients that the twips measures are built on, to the last bit: the
// 64-bit values of 1/10, 1/5, 1/12, 1/17 and -1/3 (0.1 is the familiar
// 0xCCCCCCCCCCCCCCCD of the 8087).
TEST(Extended, QuotientsRoundToNearest) {
    struct Case {
        std::int64_t a, b;
        Bits expected;
    };
    const std::vector<Case> cases = {
        {1, 10, {false, 0xCCCCCCCCCCCCCCCDull, -67}},    {1, 5, {false, 0xCCCCCCCCCCCCCCCDull, -66}},
        {1, 12, {false, 0xAAAAAAAAAAAAAAABull, -67}},    {1, 17, {false, 0xF0F0F0F0F0F0F0F1ull, -68}},
        {-1, 3, {true, 0xAAAAAAAAAAAAAAABull, -65}},     {2, 3, {false, 0xAAAAAAAAAAAAAAABull, -64}},
        {13, 10, {false, 0xA666666666666666ull, -63}},   {-3, 10, {true, 0x999999999999999Aull, -65}},
        {1440, -10, {true, 0x9000000000000000ull, -56}}, {0, 7, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        expect_bits(extended_divide(extended_from_integer(c.a), extended_from_integer(c.b)), c.expected);
    }
}

// Products that need 65 bits: an exact half goes to the even neighbour.
TEST(Extended, ProductsTieToEven) {
    struct Case {
        std::int64_t a, b;
        Bits expected;
    };
    const std::vector<Case> cases = {
        // 3 * 0x5555555555555557 = 0x1_0000000000000005: kept ...02 is even, stays.
        {0x5555555555555557, 3, {false, 0x8000000000000002ull, 1}},
        // 3 * 0x5555555555555559 = 0x1_000000000000000B: kept ...05 is odd, goes up.
        {0x5555555555555559, -3, {true, 0x8000000000000006ull, 1}},
        // (2^63 - 1)^2 = (2^64 - 4) * 2^62 + 1: the 1 is dropped.
        {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF, {false, 0xFFFFFFFFFFFFFFFCull, 62}},
        {1440, 0, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
        expect_bits(extended_multiply(extended_from_integer(c.a), extended_from_integer(c.b)), c.expected);
    }
    // (2^64 - 2) * (2^63 + 1) = 2^127 - 2: 64 ones and more than a half, so
    // rounding carries into a new top bit.
    const Extended a{false, 0xFFFFFFFFFFFFFFFEull, 0};
    const Extended b{false, 0x8000000000000001ull, 0};
    expect_bits(extended_multiply(a, b), {false, 0x8000000000000000ull, 64});
}

TEST(Extended, IntegersAndDoublesEnterExactly) {
    expect_bits(extended_from_integer(std::numeric_limits<std::int64_t>::min()), {true, 0x8000000000000000ull, 0});
    expect_bits(extended_from_integer(-1), {true, 0x8000000000000000ull, -63});
    expect_bits(extended_from_double(0.1), {false, 0xCCCCCCCCCCCCD000ull, -67});
    expect_bits(extended_from_double(static_cast<double>(8.27f)), {false, 0x8451EC0000000000ull, -60});
    expect_bits(extended_from_double(4.9406564584124654e-324), {false, 0x8000000000000000ull, -1137});

    const std::vector<double> round_trip = {0.0, 1.0, -0.8, 0.1, 1e300, -1e-300, DBL_MAX, DBL_MIN, 5e-324, 2.5e-310};
    for (double value : round_trip) {
        EXPECT_EQ(extended_to_double(extended_from_double(value)), value) << value;
    }
}

TEST(Extended, ToDoubleRoundsOnceTiesToEven) {
    struct Case {
        std::int64_t value;
        double expected;
    };
    const std::vector<Case> cases = {
        {(std::int64_t{1} << 53) + 1, 9007199254740992.0},       // tie, down to even
        {(std::int64_t{1} << 53) + 3, 9007199254740996.0},       // tie, up to even
        {-((std::int64_t{1} << 54) + 3), -18014398509481988.0},  // above half, up
        {std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extended_to_double(extended_from_integer(c.value)), c.expected) << c.value;
    }
    // Below the normal range the double keeps fewer bits, and halves still go to even.
    const Extended smallest = extended_from_double(5e-324);
    const Extended two = extended_from_integer(2);
    EXPECT_EQ(extended_to_double(extended_divide(smallest, two)), 0.0);
    const Extended three_smallest = extended_multiply(smallest, extended_from_integer(3));
    EXPECT_EQ(extended_to_double(extended_divide(three_smallest, two)), 2 * 5e-324);
    // 0.33 * 1440 is exact in 64 bits (475.2000000000000224) and rounded once
    // to double: the neighbour above 475.2, not 475.2 itself.
    EXPECT_EQ(extended_to_double(extended_multiply(extended_from_double(0.33), extended_from_integer(1440))),
              std::nextafter(475.2, 476.0));
}

TEST(Extended, Failures) {
    const Extended one = extended_from_integer(1);
    const Extended zero = extended_from_integer(0);
    EXPECT_EQ(test::expect_program_exit([&] { extended_divide(one, zero); }).message, "Division by zero");
    EXPECT_EQ(test::expect_program_exit([&] { extended_divide(zero, zero); }).message, "Division by zero");

    const Extended largest = extended_from_double(DBL_MAX);
    const Extended doubled = extended_multiply(largest, extended_from_integer(2));
    EXPECT_EQ(test::expect_program_exit([&] { extended_to_double(doubled); }).message, "Overflow");
    // Just above DBL_MAX by half its last place rounds up out of range.
    const Extended half_ulp_above{false, 0xFFFFFFFFFFFFFC00ull, 960};
    EXPECT_EQ(test::expect_program_exit([&] { extended_to_double(half_ulp_above); }).message, "Overflow");
    const Extended just_below_half{false, 0xFFFFFFFFFFFFFBFFull, 960};
    EXPECT_EQ(extended_to_double(just_below_half), DBL_MAX);

    EXPECT_EQ(test::expect_program_exit([] { extended_from_double(std::nan("")); }).message, "Overflow");
    EXPECT_EQ(test::expect_program_exit([&] { extended_floor(doubled); }).message, "Overflow");
}

TEST(Extended, FloorAndRoundHalfEven) {
    struct Case {
        double value;
        std::int64_t floor;
        std::int64_t nearest;
    };
    const std::vector<Case> cases = {
        {0.0, 0, 0},
        {2.5, 2, 2},
        {3.5, 3, 4},
        {-2.5, -3, -2},
        {-0.5, -1, 0},
        {0.5, 0, 0},
        {1.5, 1, 2},
        {1871.9999, 1871, 1872},
        {-432.1, -433, -432},
        {1e-30, 0, 0},
        {-1e-30, -1, 0},
        {0.5000000000000001, 0, 1},
        {-9007199254740993.0, -9007199254740992, -9007199254740992},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Extended value = extended_from_double(c.value);
        EXPECT_EQ(extended_floor(value), c.floor);
        EXPECT_EQ(extended_round_half_even(value), c.nearest);
    }
    // A fraction below 2^-64 still moves a negative value down.
    const Extended tiny_negative{true, 0x8000000000000000ull, -200};
    EXPECT_EQ(extended_floor(tiny_negative), -1);
}

}  // namespace
}  // namespace brasko
