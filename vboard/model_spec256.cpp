// Model of SPEC256, the 256-value transform program shown by the scope
// screen. SCOPE_BLOCK at 0x809C00, frames of 128 words (256 values) at
// 0x809900; busy only while the board paces (model_scope.cpp).
//
// Value i is the converter's noise floor, 2400 + r with r from -360 to 360
// (the sum of three values from -120 to 120), drawn anew for every value of
// every frame from a hash of the value and the frame's number since the
// model was attached; or near value 40 the tone's peak P >> (2 |i - 40|)
// when that is larger, with P = 8000 << g (g from +4 bits 7-6 as for
// KAVTEST). At the program's start settings (-1.3 V shift, 0.2 V per
// division) the floor runs just under a division above the graph's bottom
// edge, between the two rate texts, and the peak some five and a half
// divisions above it. Bit 0 of value 0 is the trigger flag: set when the
// level in +1 (all 32 bits, signed) lies above value 0's floor and not
// above P.
#include "vboard/model.h"

#include <algorithm>
#include <cstdlib>

namespace vboard {
namespace {

constexpr uint32_t kBlock = 0x809C00;
constexpr uint32_t kFrame = 0x809900;
constexpr int32_t kPeakBin = 40;
constexpr int32_t kFloor = 2400;
constexpr int kNoiseSpread = 120; // of each of the three values the noise sums

void make_frame(Board& board)
{
    const int32_t peak = 8000 << gain_shift(read_word(board, kBlock + 4));
    const auto level = static_cast<int32_t>(read_word(board, kBlock + 1));
    int32_t v[256];
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t distance = std::abs(i - kPeakBin);
        const int32_t top = distance < 8 ? peak >> (2 * distance) : 0;
        const int32_t floor =
            kFloor + converter_noise(board.model.jobs, static_cast<uint32_t>(i), kNoiseSpread);
        v[i] = std::max(floor, top);
    }
    const bool triggered = level > v[0] && level <= peak;
    v[0] = (v[0] & ~1) | (triggered ? 1 : 0);
    for (uint32_t k = 0; k < 128; ++k)
        write_word(board, kFrame + k, sample_pair(v[2 * k], v[2 * k + 1]));
}

constexpr ScopeProgram kProgram{kBlock, 256, make_frame};

} // namespace

const ModelOps kSpec256Ops = scope_ops<kProgram>();

} // namespace vboard
