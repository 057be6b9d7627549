// What the instrument models share: the sample rates the host's settings
// words give, the gain of the control word, DSP floats, the packing of
// samples and bins into frame words and the converter's noise.
#include "vboard/model.h"

#include <cmath>
#include <initializer_list>

namespace vboard {
namespace {

constexpr uint32_t kTimer0Control = 0x808020;
constexpr uint32_t kTimer0Period = 0x808028;
constexpr double kTimerCount = 8e-8; // seconds per timer count in pulse mode

// Every divider starts at 1, so a pair of two A words (or two B words) leaves the other pair at 1
// and the rates still divide by a nonzero count.
struct Dividers {
    uint32_t ta = 1, ra = 1, tb = 1, rb = 1;
};

// Zero is taken as 1, so no rate divides by zero.
uint32_t at_least_one(uint32_t v)
{
    return v == 0 ? 1 : v;
}

// The A word has bits 1-0 = 00, the B word 10; either may come first.
Dividers dividers_of(uint32_t first, uint32_t second)
{
    Dividers d;
    for (const uint32_t w : {first, second}) {
        // The transmit divider is bits 15-9 and the receive divider bits 8-2. For example, w =
        // 0x0204 gives t = 1 and r = 1, and it is an A word.
        const uint32_t t = at_least_one((w >> 9) & 0x7F);
        const uint32_t r = at_least_one((w >> 2) & 0x7F);
        // Low bits 01 and 11 count as A words. When both words are the same kind, the second one
        // wins.
        if ((w & 3) == 2) {
            d.tb = t;
            d.rb = r;
        } else {
            d.ta = t;
            d.ra = r;
        }
    }
    return d;
}

MekRates rates_from(double ft0, const Dividers& d, uint32_t control)
{
    MekRates r;
    r.fdac = ft0 / (2.0 * d.ta * d.tb);
    // Control bit 5 makes the receive rate equal the transmit rate. For example, ft0 = 12.5 MHz
    // with all dividers 1 gives fdac = 6.25 MHz.
    r.fadc = (control & 0x20) ? r.fdac : ft0 / (2.0 * d.ra * d.rb);
    return r;
}

} // namespace

MekRates mek_rates(const Board& board, uint32_t dividers, uint32_t control)
{
    return mek_rates_of(read_word(board, kTimer0Period), read_word(board, dividers),
                        read_word(board, dividers + 1), control);
}

MekRates mek_rates_of(uint32_t period, uint32_t first, uint32_t second, uint32_t control)
{
    // A period of 125 counts gives ft0 = 1 / (125 × 8e-8) = 100 kHz.
    return rates_from(1.0 / (at_least_one(period) * kTimerCount), dividers_of(first, second), control);
}

MekRates timer0_rates(const Board& board, uint32_t dividers, uint32_t control, bool clock_mode)
{
    const uint32_t tim0 = read_word(board, kTimer0Period);
    // Clock mode applies only when the caller asks for it and timer control bit 8 is set. A
    // nonzero period then gives half the pulse-mode rate, and 0 gives 1 / kTimerCount.
    clock_mode = clock_mode && (read_word(board, kTimer0Control) & 0x100) != 0;
    double ft0 = 0;
    if (clock_mode)
        ft0 = tim0 == 0 ? 12500000.0 : 1.0 / (tim0 * 2 * kTimerCount);
    else
        ft0 = 1.0 / (at_least_one(tim0) * kTimerCount);
    return rates_from(ft0, dividers_of(read_word(board, dividers), read_word(board, dividers + 1)), control);
}

int gain_shift(uint32_t control)
{
    switch ((control >> 6) & 3) {
    case 1: return 1;
    case 2: return 2;
    default: return 0;
    }
}

double dsp_value(uint32_t word)
{
    // The signed top byte is the exponent, and -128 reads as zero. Bit 23 picks a mantissa in [-2,
    // -1) or [1, 2). For example, 0x01800000 is -2 × 2 = -4.
    const int exponent = static_cast<int8_t>(word >> 24);
    if (exponent == -128)
        return 0.0;
    const double fraction = (word & 0x7FFFFF) / 8388608.0;
    const double mantissa = (word & 0x800000) ? -2.0 + fraction : 1.0 + fraction;
    return std::ldexp(mantissa, exponent);
}

uint32_t sample_pair(int32_t first, int32_t second)
{
    // The second sample's bits above 16 shift out. For example, (-1, 1) gives 0x0001FFFF.
    return (static_cast<uint32_t>(first) & 0xFFFF) | (static_cast<uint32_t>(second) << 16);
}

uint32_t byte_quad(const int8_t* bytes)
{
    uint32_t w = 0;
    for (int j = 0; j < 4; ++j)
        w |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[j])) << (8 * j);
    return w;
}

int converter_noise(uint64_t frame, uint32_t index, int spread)
{
    uint64_t z = (frame << 24) + index + 0x9E3779B97F4A7C15ull; // splitmix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Each of three 16-bit slices of the hash is reduced and centred, so the sum runs from -3
    // spread to 3 spread; spread 4 gives -12 to 12.
    const uint64_t values = 2 * static_cast<uint64_t>(spread) + 1;
    int sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += static_cast<int>((z >> (16 * i)) % values) - spread;
    return sum;
}

} // namespace vboard
