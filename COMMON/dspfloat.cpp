// Conversions between the PC's IEEE single precision and the DSP's float
// formats. Every DSP format is a two's-complement exponent over a mantissa
// whose sign bit and fraction together form a two's-complement number.
#include "COMMON/dspfloat.h"

#include <bit>

namespace common {

DspFloatState dspfloat_state;

namespace {

constexpr std::uint32_t DSP_ZERO = 0x80000000u;
constexpr std::uint32_t DSP_MAX = 0x7F7FFFFFu;
constexpr std::uint32_t DSP_MIN = 0x7F800000u;
constexpr std::uint32_t SIGN_BIT = 0x00800000u;
constexpr std::uint32_t FRACTION = 0x007FFFFFu;

// One short format: k fraction bits kept, the exponent field's width and
// range, and the codes of zero and of both ends of the range.
struct ShortFormat {
    int k;
    int exp_bits;
    int emin;
    int emax;
    std::uint16_t zero;
    std::uint16_t largest;
    std::uint16_t most_negative;
};

constexpr ShortFormat SFLOAT{11, 4, -8, 7, 0x8000, 0x77FF, 0x7800};
constexpr ShortFormat FLOAT8{3, 4, -8, 7, 0x80, 0x77, 0x78};
constexpr ShortFormat FLOAT16{7, 8, -128, 127, 0x8000, 0x7F7F, 0x7F80};

std::int32_t dsp_exponent(std::uint32_t d)
{
    return static_cast<std::int8_t>(d >> 24);
}

// Rounds by adding half of the last kept place, then truncates toward minus
// infinity, on the two's-complement mantissa.
std::uint16_t dsp2short(std::uint32_t d, const ShortFormat& fmt)
{
    if (d == DSP_ZERO)
        return fmt.zero;
    std::int32_t e = dsp_exponent(d);
    const std::int32_t f = static_cast<std::int32_t>(d & FRACTION);
    const int shift = 23 - fmt.k;
    const std::int32_t half = std::int32_t{1} << (shift - 1);
    const std::int32_t kept_mask = (std::int32_t{1} << fmt.k) - 1;
    const bool negative = (d & SIGN_BIT) != 0;
    std::int32_t kept;
    if (!negative) {
        const std::int32_t m = (f | std::int32_t{0x800000}) + half;
        if ((m & 0x1000000) != 0) { // rounded up to 2.0
            ++e;
            kept = 0;
        } else {
            kept = (m >> shift) & kept_mask;
        }
        if (e > fmt.emax)
            return fmt.largest;
    } else {
        const std::int32_t m = (f - 0x1000000 + half) >> shift;
        if (m == -(std::int32_t{1} << fmt.k)) { // rounded up to -1.0
            --e;
            kept = 0;
        } else {
            kept = m & kept_mask;
        }
        if (e > fmt.emax)
            return fmt.most_negative;
    }
    if (e < fmt.emin)
        return fmt.zero;
    const std::uint32_t exp_field = static_cast<std::uint32_t>(e) & ((1u << fmt.exp_bits) - 1);
    const std::uint32_t sign = negative ? 1u : 0u;
    return static_cast<std::uint16_t>((exp_field << (fmt.k + 1)) | (sign << fmt.k) |
                                      static_cast<std::uint32_t>(kept));
}

} // namespace

std::uint32_t ieee2dsp(float x)
{
    if (x == 0.0f)
        return DSP_ZERO;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t g = bits & FRACTION;
    // Infinities saturate by sign; so do NaNs, which share their exponent.
    if (biased == 255)
        return negative ? DSP_MIN : DSP_MAX;
    // A subnormal input is taken as if it were normal, with exponent -127.
    std::int32_t e = static_cast<std::int32_t>(biased) - 127;
    if (!negative)
        return (static_cast<std::uint32_t>(e) << 24) | g;
    std::uint32_t field = ((1u << 24) - g) & 0xFFFFFF;
    if (g == 0) { // an exact power of two: -2 x 2^(e-1)
        field = SIGN_BIT;
        --e;
    }
    return (static_cast<std::uint32_t>(e) << 24) | field;
}

float dsp2ieee(std::uint32_t d)
{
    const std::int32_t e = dsp_exponent(d);
    if (e == -128)
        return 0.0f;
    std::uint32_t exp_field = static_cast<std::uint32_t>(e + 127) & 0xFF;
    const std::uint32_t f = d & FRACTION;
    if ((d & SIGN_BIT) == 0)
        return std::bit_cast<float>((exp_field << 23) | f);
    // The magnitude of -2 + f/2^23 is 1 + (2^23 - f)/2^23; f = 0 carries into
    // the exponent. An exponent of 127 then gives the infinity pattern.
    const std::uint32_t magnitude = (1u << 23) - f;
    if (f == 0)
        exp_field = (exp_field + 1) & 0xFF;
    return std::bit_cast<float>(0x80000000u | (exp_field << 23) | (magnitude & FRACTION));
}

std::uint16_t dsp2sfloat(std::uint32_t d)
{
    return dsp2short(d, SFLOAT);
}

std::uint16_t dsp2float8(std::uint32_t d)
{
    return dsp2short(d, FLOAT8);
}

std::uint16_t dsp2float16(std::uint32_t d)
{
    return dsp2short(d, FLOAT16);
}

float sfloat2ieee(std::uint32_t s)
{
    const std::uint32_t code = s & 0xFFFF;
    if (sfloat_exact_zero == 0 ? (code >> 12) == 8 : code == 0x8000)
        return 0.0f;
    // Widen 4:1:11 into the DSP float: the exponent sign-extends into bits
    // 31-24, the sign lands on bit 23 and the fraction on bits 22-12.
    const std::int32_t widened = static_cast<std::int32_t>(code << 16) >> 4;
    return dsp2ieee(static_cast<std::uint32_t>(widened));
}

void reset_dspfloat()
{
    dspfloat_state = DspFloatState{};
}

} // namespace common
