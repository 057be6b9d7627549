// Model of KAVOSC, the oscilloscope's target program. SCOPE_BLOCK at
// 0x809900, frames of 256 words (512 samples) at 0x809A00; busy only while
// the board paces (model_scope.cpp).
//
// With loopback (+4 bit 3) set the input is the DAC's sine of 1000 Hz,
// amplitude A = 8000 << g (g from +4 bits 7-6 as for KAVTEST), sampled at the
// receive rate Fsr: Tprd from 0x808028 (0 taken as 1), the dividers from
// +2/+3 (the word with bits 1-0 = 10 is the B word), Fsr = Fsx when +4 bit 5
// is set, so its period is Fsr / 1000 samples. Sample i is
// round(A sin(p + 2 pi i / period)); with L the signed low 16 bits of +1 and
// |L| < A the frame is triggered with p = asin(L / A) (rising, +5 = 0) or
// pi - asin(L / A) (falling); else p = 0 and it is not triggered.
// Without loopback the input is near zero: sample i is ((5i + 3) mod 7) - 3,
// never triggered. Bit 0 of sample 0 is the trigger flag.
#include "vboard/model.h"

#include <cmath>

namespace vboard {
namespace {

constexpr uint32_t kBlock = 0x809900;
constexpr uint32_t kFrame = 0x809A00;
constexpr double kToneHz = 1000.0;
constexpr double kPi = 3.14159265358979323846;

int32_t sine_sample(double amplitude, double phase, double period, uint32_t i)
{
    return static_cast<int32_t>(std::lround(amplitude * std::sin(phase + 2 * kPi * i / period)));
}

void make_frame(Board& board)
{
    const uint32_t control = read_word(board, kBlock + 4);
    const bool loopback = control & 0x08;
    const double a = 8000 << gain_shift(control);
    const double period = mek_rates(board, kBlock + 2, control).fadc / kToneHz;
    const int32_t level = static_cast<int16_t>(read_word(board, kBlock + 1));
    const bool triggered = loopback && std::abs(level) < a;
    double phase = 0;
    if (triggered) {
        phase = std::asin(level / a);
        if (read_word(board, kBlock + 5) != 0)
            phase = kPi - phase;
    }
    for (uint32_t k = 0; k < 256; ++k) {
        int32_t s[2];
        for (uint32_t j = 0; j < 2; ++j) {
            const uint32_t i = 2 * k + j;
            s[j] = loopback ? sine_sample(a, phase, period, i) : static_cast<int32_t>((5 * i + 3) % 7) - 3;
        }
        if (k == 0)
            s[0] = (s[0] & ~1) | (triggered ? 1 : 0);
        write_word(board, kFrame + k, sample_pair(s[0], s[1]));
    }
}

constexpr ScopeProgram kProgram{kBlock, 512, make_frame};

} // namespace

const ModelOps kKavOscOps = scope_ops<kProgram>();

} // namespace vboard
