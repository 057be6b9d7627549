// DSP float conversions: the stated values at the edges, and random words
// checked against a slow exact reference that works on real values, not bits.
#include "COMMON/dspfloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace common;

namespace {

std::uint32_t bits(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}

// The exact value of a DSP word: mantissa (1 + f or -2 + f, f the 23-bit
// fraction over 2^23) times 2^e, the exponent byte read as a plain number.
// Every such value is exact in a double.
double dsp_value(std::uint32_t d)
{
    const int e = static_cast<std::int8_t>(d >> 24);
    const double f = static_cast<double>(d & 0x7FFFFF) / 8388608.0;
    return std::ldexp((d & 0x800000) ? -2.0 + f : 1.0 + f, e);
}

struct Format {
    int k; // fraction bits
    int exp_bits;
    std::uint16_t zero, largest, most_negative;
};

constexpr Format SFLOAT{11, 4, 0x8000, 0x77FF, 0x7800};
constexpr Format FLOAT8{3, 4, 0x80, 0x77, 0x78};
constexpr Format FLOAT16{7, 8, 0x8000, 0x7F7F, 0x7F80};

// Rounds to the nearest multiple of the last kept place at the word's own
// exponent (halves upward), then encodes the rounded real value.
std::uint16_t ref_short(std::uint32_t d, const Format& fmt)
{
    if (d == 0x80000000u)
        return fmt.zero;
    const int e = static_cast<std::int8_t>(d >> 24);
    const double place = std::ldexp(1.0, e - fmt.k);
    const double r = std::floor(dsp_value(d) / place + 0.5) * place;

    const bool negative = r < 0;
    int p;
    const double half_mag = std::frexp(std::fabs(r), &p); // |r| = half_mag * 2^p
    int exponent;
    double mantissa; // [1, 2) or [-2, -1)
    if (!negative) {
        exponent = p - 1;
        mantissa = 2 * half_mag;
    } else if (half_mag == 0.5) {
        exponent = p - 2;
        mantissa = -2.0;
    } else {
        exponent = p - 1;
        mantissa = -2 * half_mag;
    }
    const int emax = (1 << (fmt.exp_bits - 1)) - 1;
    if (exponent > emax)
        return negative ? fmt.most_negative : fmt.largest;
    if (exponent < -emax - 1)
        return fmt.zero;
    const auto fraction =
        static_cast<std::uint32_t>(std::ldexp(negative ? mantissa + 2 : mantissa - 1, fmt.k));
    const std::uint32_t exp_field = static_cast<std::uint32_t>(exponent) & ((1u << fmt.exp_bits) - 1);
    return static_cast<std::uint16_t>((exp_field << (fmt.k + 1)) | ((negative ? 1u : 0u) << fmt.k) |
                                      fraction);
}

// The value of a 4:1:11 code as the flag reads it.
double ref_sfloat_value(std::uint16_t s, bool exact_zero)
{
    const int e = static_cast<std::int8_t>(static_cast<std::uint8_t>(s >> 8)) >> 4;
    if (exact_zero ? s == 0x8000 : e == -8)
        return 0.0;
    const double f = static_cast<double>(s & 0x7FF) / 2048.0;
    return std::ldexp((s & 0x800) ? -2.0 + f : 1.0 + f, e);
}

class DspFloat : public ::testing::Test {
protected:
    void SetUp() override { reset_dspfloat(); }
    void TearDown() override { reset_dspfloat(); }
};

} // namespace

TEST_F(DspFloat, IeeeToDspStatedValues)
{
    struct Case {
        float x;
        std::uint32_t d;
    } cases[] = {
        {1.0f, 0x00000000},
        {0.5f, 0xFF000000},
        {-1.0f, 0xFF800000},
        {-2.0f, 0x00800000},
        {-1.5f, 0x00C00000},
        {3.0f, 0x01400000},
        {0.0f, 0x80000000},
        {-0.0f, 0x80000000},
        {std::numeric_limits<float>::infinity(), 0x7F7FFFFF},
        {-std::numeric_limits<float>::infinity(), 0x7F800000},
        {std::numeric_limits<float>::max(), 0x7F7FFFFF},
        {std::bit_cast<float>(0x00000001u), 0x81000001}, // subnormal taken as normal
        {std::bit_cast<float>(0x80400000u), 0x81C00000},
        {std::bit_cast<float>(0x80800000u), 0x81800000}, // -2^-126: exponent -127
    };
    for (const Case& c : cases)
        EXPECT_EQ(ieee2dsp(c.x), c.d) << std::hex << bits(c.x);
}

TEST_F(DspFloat, NanSaturatesBySign)
{
    EXPECT_EQ(ieee2dsp(std::numeric_limits<float>::quiet_NaN()), 0x7F7FFFFFu);
    EXPECT_EQ(ieee2dsp(-std::numeric_limits<float>::quiet_NaN()), 0x7F800000u);
}

TEST_F(DspFloat, DspToIeeeStatedValues)
{
    struct Case {
        std::uint32_t d;
        std::uint32_t ieee;
    } cases[] = {
        {0x80000000, 0x00000000},
        {0x80FFFFFF, 0x00000000},
        {0x80123456, 0x00000000},
        {0xFF800000, bits(-1.0f)},
        {0x00000000, bits(1.0f)},
        {0x7F7FFFFF, bits(std::numeric_limits<float>::max())},
        {0x7F800000, bits(-std::numeric_limits<float>::infinity())},
        {0x81000001, 0x00000001}, // exponent -127: the subnormal bit pattern
        {0x81000000, 0x00000000},
        {0x81800000, 0x80800000},
        {0x81C00000, 0x80400000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bits(dsp2ieee(c.d)), c.ieee) << std::hex << c.d;
}

TEST_F(DspFloat, ShortFormatsStatedValues)
{
    struct Case {
        std::uint32_t d;
        std::uint16_t sfloat, float8, float16;
    } cases[] = {
        {0x80000000, 0x8000, 0x80, 0x8000}, // zero
        {0x00000000, 0x0000, 0x00, 0x0000}, // 1.0
        {0x08000000, 0x77FF, 0x77, 0x0800}, // 2^8
        {0xF7000000, 0x8000, 0x80, 0xF700}, // 2^-9
        {0xF8000000, 0x8000, 0x80, 0xF800}, // 2^-8
        {0x007FFFFF, 0x1000, 0x10, 0x0100}, // 2 - 2^-23 rounds up to 2.0
        {0x00FFFFFF, 0xF800, 0xF8, 0xFF80}, // -1 - 2^-23 rounds to -1.0
        {0x7F7FFFFF, 0x77FF, 0x77, 0x7F7F}, // the carry passes the largest exponent
        {0x7F800000, 0x7800, 0x78, 0x7F80}, // most negative
        {0x07400000, 0x7400, 0x74, 0x0740}, // 1.5 x 2^7
        {0x06C00000, 0x6C00, 0x6C, 0x06C0}, // -1.5 x 2^6
        {0x00400800, 0x0401, 0x04, 0x0040}, // the rounding bit of 4:1:11 set
        {0x004007FF, 0x0400, 0x04, 0x0040}, // just below it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp2sfloat(c.d), c.sfloat) << std::hex << c.d;
        EXPECT_EQ(dsp2float8(c.d), c.float8) << std::hex << c.d;
        EXPECT_EQ(dsp2float16(c.d), c.float16) << std::hex << c.d;
    }
}

TEST_F(DspFloat, ShortFloatReadsBack)
{
    EXPECT_EQ(bits(sfloat2ieee(0x0000)), bits(1.0f));
    EXPECT_EQ(bits(sfloat2ieee(0xF800)), bits(-1.0f));
    EXPECT_EQ(bits(sfloat2ieee(0x77FF)), bits(std::ldexp(2.0f - 1.0f / 2048, 7)));
    EXPECT_EQ(bits(sfloat2ieee(0x7800)), bits(-256.0f));
    EXPECT_EQ(bits(sfloat2ieee(0xABCD0000u | 0x1000)), bits(2.0f)); // upper bits ignored

    // Exponent -8: zero whatever the fraction, unless the flag asks for the
    // exact zero code only.
    EXPECT_EQ(bits(sfloat2ieee(0x8000)), 0u);
    EXPECT_EQ(bits(sfloat2ieee(0x8400)), 0u);
    EXPECT_EQ(bits(sfloat2ieee(0x8800)), 0u);
    sfloat_exact_zero = 1;
    EXPECT_EQ(bits(sfloat2ieee(0x8000)), 0u);
    EXPECT_EQ(sfloat2ieee(0x8400), std::ldexp(1.5f, -8));
    EXPECT_EQ(sfloat2ieee(0x8800), std::ldexp(-1.0f, -7));
}

TEST_F(DspFloat, EveryShortFloatCodeAgainstReference)
{
    for (int exact = 0; exact <= 1; ++exact) {
        sfloat_exact_zero = static_cast<std::int8_t>(exact);
        for (std::uint32_t s = 0; s <= 0xFFFF; ++s) {
            const auto code = static_cast<std::uint16_t>(s);
            const float x = sfloat2ieee(s);
            ASSERT_EQ(bits(x), bits(static_cast<float>(ref_sfloat_value(code, exact != 0))))
                << std::hex << s << " exact " << exact;
            // Back through the DSP float the code returns, or the zero code.
            const std::uint16_t back = dsp2sfloat(ieee2dsp(x));
            const bool reads_zero = exact ? s == 0x8000 : (s >> 12) == 8;
            ASSERT_EQ(back, reads_zero ? 0x8000 : code) << std::hex << s;
        }
    }
}

TEST_F(DspFloat, RandomIeeeWordsConvertExactlyAndRoundTrip)
{
    std::mt19937 gen(1105);
    for (int i = 0; i < (1 << 21); ++i) {
        const std::uint32_t x_bits = static_cast<std::uint32_t>(gen());
        const std::uint32_t biased = (x_bits >> 23) & 0xFF;
        if (biased == 255)
            continue;
        const float x = std::bit_cast<float>(x_bits);
        const std::uint32_t d = ieee2dsp(x);
        if (x == 0.0f) {
            ASSERT_EQ(d, 0x80000000u);
            continue;
        }
        if (biased != 0) { // normal: the DSP word holds the same value
            ASSERT_EQ(dsp_value(d), static_cast<double>(x)) << std::hex << x_bits;
        } else { // subnormal: exponent -127 over the fraction taken as normal
            ASSERT_EQ(static_cast<std::int8_t>(d >> 24), -127) << std::hex << x_bits;
        }
        ASSERT_EQ(bits(dsp2ieee(d)), x_bits) << std::hex << x_bits;
    }
}

TEST_F(DspFloat, RandomDspWordsConvertExactlyAndRoundTrip)
{
    std::mt19937 gen(1106);
    for (int i = 0; i < (1 << 21); ++i) {
        const std::uint32_t d = static_cast<std::uint32_t>(gen());
        const int e = static_cast<std::int8_t>(d >> 24);
        const float x = dsp2ieee(d);
        if (e == -128) {
            ASSERT_EQ(bits(x), 0u) << std::hex << d;
            continue;
        }
        if (e >= -126 && d != 0x7F800000u) {
            ASSERT_EQ(static_cast<double>(x), dsp_value(d)) << std::hex << d;
        }
        if (d != 0x81000000u) { // exponent -127 with fraction 0 is the bit pattern of +0.0
            ASSERT_EQ(ieee2dsp(x), d) << std::hex << d;
        }
    }
}

TEST_F(DspFloat, RandomWordsRoundIntoShortFormats)
{
    std::mt19937 gen(1107);
    int carries_up = 0;   // a positive mantissa rounded to 2.0
    int carries_down = 0; // a negative mantissa rounded to -1.0
    for (int i = 0; i < (1 << 21); ++i) {
        std::uint32_t d = static_cast<std::uint32_t>(gen());
        // Every fourth word gets a fraction right at the 4:1:11 rounding
        // edge, so that its carries come up often enough.
        if ((i & 3) == 0)
            d = (d & 0xFF800000u) | (0x7FF800u + (d & 0x7FFu) - 0x400u);
        const std::uint16_t s = dsp2sfloat(d);
        ASSERT_EQ(s, ref_short(d, SFLOAT)) << std::hex << d;
        ASSERT_EQ(dsp2float8(d), ref_short(d, FLOAT8)) << std::hex << d;
        ASSERT_EQ(dsp2float16(d), ref_short(d, FLOAT16)) << std::hex << d;
        const int e = static_cast<std::int8_t>(d >> 24);
        if (e > -8 && e < 7) {
            const int se = static_cast<std::int8_t>(static_cast<std::uint8_t>(s >> 8)) >> 4;
            carries_up += (d & 0x800000) == 0 && se == e + 1;
            carries_down += (d & 0x800000) != 0 && se == e - 1;
        }
    }
    EXPECT_GT(carries_up, 1000);
    EXPECT_GT(carries_down, 1000);
}
