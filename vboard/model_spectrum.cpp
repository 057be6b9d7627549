// The frame cycle and the spectra shared by the transform programs' models
// (FFT1024, SPEC512). SPECTRUM_BLOCK at 0x809E00: the model is busy from its
// start and from each 2 the host writes into +0 until the next frame is in
// place, and holds the host's attention meanwhile.
//
// A frame of the N / 2 bins of an N-point transform (signed bytes, 8 units per factor of two; byte j of word
// k is bin 4k + j) over a flat floor of 16, with Fadc the receive rate as
// the host computes it (+2/+3 dividers, +4 bit 5, 0x808028, and for FFT1024
// the clock mode of 0x808020 bit 8):
// - loopback (+4 bit 3) off: a tone of 5000 Hz at bin b = round(5000 N /
//   Fadc), folded into 0..N/2 (b mod N, then N - b when above N/2); bin b
//   is 100 and bins b +- d for d = 1, 2, 3 are 100 - 24 d, within the frame;
// - loopback on: the DAC's sawtooth of 128 samples at Fdac, its harmonic h
//   (h = 1, 2, ...) at bin round(h Fdac / 128 x N / Fadc) while below N,
//   / 2, of value 100 - round(8 log2 h), not below the floor.
#include "vboard/model.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vboard {
namespace {

constexpr int8_t kFloor = 16;
constexpr int8_t kPeak = 100;
constexpr double kToneHz = 5000.0;

int32_t fold(int64_t bin, int64_t n)
{
    bin %= n;
    if (bin < 0)
        bin += n;
    return static_cast<int32_t>(bin > n / 2 ? n - bin : bin);
}

void tone(std::vector<int8_t>& bins, double fadc)
{
    const auto n = static_cast<int64_t>(2 * bins.size());
    const int32_t b = fold(std::llround(kToneHz * n / fadc), n);
    for (int32_t d = -3; d <= 3; ++d) {
        const int32_t i = b + d;
        if (i >= 0 && i < n / 2)
            bins[i] = static_cast<int8_t>(kPeak - 24 * std::abs(d));
    }
}

void harmonics(std::vector<int8_t>& bins, const MekRates& rates)
{
    const double n = static_cast<double>(bins.size());
    const double spacing = rates.fdac / 128.0 * 2 * n / rates.fadc;
    if (!(spacing > 0))
        return;
    for (int32_t h = 1;; ++h) {
        const double at = std::round(h * spacing);
        if (at >= n)
            break;
        const long v = kPeak - std::lround(8 * std::log2(static_cast<double>(h)));
        bins[static_cast<std::size_t>(at)] = static_cast<int8_t>(std::max<long>(v, kFloor));
    }
}

} // namespace

void spectrum_start(Board& board)
{
    begin_job(board, true);
}

void spectrum_write(Board& board, uint32_t address, uint32_t value)
{
    if (address == kSpectrumBlock && value == 2)
        begin_job(board, true);
}

void spectrum_finish(Board& board, const SpectrumProgram& program)
{
    const uint32_t control = read_word(board, kSpectrumBlock + 4);
    const MekRates rates = timer0_rates(board, kSpectrumBlock + 2, control, program.timer0_control);
    std::vector<int8_t> bins(program.points / 2, kFloor);
    if (control & 0x08)
        harmonics(bins, rates);
    else
        tone(bins, rates.fadc);
    for (uint32_t k = 0; k < program.points / 8; ++k)
        write_word(board, program.frame + k, byte_quad(&bins[4 * k]));
}

} // namespace vboard
