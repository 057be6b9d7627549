// The frame cycle and the spectra shared by the transform programs' models
// (FFT1024, SPEC512). SPECTRUM_BLOCK at 0x809E00: the model is busy from its
// start and from each 2 the host writes into +0 until the next frame is in
// place, and holds the host's attention meanwhile. While the board paces, a
// frame takes the converter's time for the transform's samples at the
// receive rate the host set.
//
// A frame of the N / 2 bins of an N-point transform (signed bytes, 8 units
// per factor of two; byte j of word k is bin 4k + j), with Fadc the receive
// rate as the host computes it (+2/+3 dividers, +4 bit 5, 0x808028, and for
// FFT1024 the clock mode of 0x808020 bit 8), holds the converter's noise
// floor with tones above it:
// - the floor: -56 + r, r from -12 to 12 (the sum of three values from -4
//   to 4), drawn anew for every bin of every frame from a hash of the bin
//   and the frame's number since the model was attached, so that the same
//   frames always hold the same floor; some 60 dB below a full-scale tone
//   as the host's grid labels read (10 dB per 26 units);
// - loopback (+4 bit 3) off: a tone of 5000 Hz at bin b = round(5000 N /
//   Fadc), folded into 0..N/2 (b mod N, then N - b when above N/2); bins
//   b +- d for d = 0..7 are 100 - 24 d where that is above the floor,
//   within the frame;
// - loopback on: the DAC's sawtooth of 128 samples at Fdac, its harmonic h
//   (h = 1, 2, ...) at bin round(h Fdac / 128 x N / Fadc) while below N,
//   / 2, of value 100 - round(8 log2 h) where that is above the floor.
#include "vboard/model.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vboard {
namespace {

constexpr int8_t kPeak = 100;
constexpr int kFloor = -56;
constexpr int kNoiseSpread = 4; // of each of the three values the noise sums
constexpr int kToneSkirt = 7; // bins each side of a tone's centre
constexpr double kToneHz = 5000.0;

// One bin's noise in one frame.
int8_t noise(uint64_t frame, uint32_t bin)
{
    return static_cast<int8_t>(kFloor + converter_noise(frame, bin, kNoiseSpread));
}

void raise_to(std::vector<int8_t>& bins, int64_t i, long value)
{
    if (i >= 0 && i < static_cast<int64_t>(bins.size()) && value > bins[static_cast<std::size_t>(i)])
        bins[static_cast<std::size_t>(i)] = static_cast<int8_t>(value);
}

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
    for (int32_t d = -kToneSkirt; d <= kToneSkirt; ++d)
        raise_to(bins, b + d, kPeak - 24 * std::abs(d));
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
        raise_to(bins, static_cast<int64_t>(at), kPeak - std::lround(8 * std::log2(static_cast<double>(h))));
    }
}

} // namespace

void spectrum_start(Board& board, const SpectrumProgram& program)
{
    const uint32_t control = read_word(board, kSpectrumBlock + 4);
    const double rate = timer0_rates(board, kSpectrumBlock + 2, control, program.timer0_control).fadc;
    begin_job(board, true, program.points / rate);
}

void spectrum_write(Board& board, const SpectrumProgram& program, uint32_t address, uint32_t value)
{
    if (address == kSpectrumBlock && value == 2)
        spectrum_start(board, program);
}

void spectrum_finish(Board& board, const SpectrumProgram& program)
{
    const uint32_t control = read_word(board, kSpectrumBlock + 4);
    const MekRates rates = timer0_rates(board, kSpectrumBlock + 2, control, program.timer0_control);
    std::vector<int8_t> bins(program.points / 2);
    for (uint32_t i = 0; i < bins.size(); ++i)
        bins[i] = noise(board.model.jobs, i);
    if (control & 0x08)
        harmonics(bins, rates);
    else
        tone(bins, rates.fadc);
    for (uint32_t k = 0; k < program.points / 8; ++k)
        write_word(board, program.frame + k, byte_quad(&bins[4 * k]));
}

} // namespace vboard
