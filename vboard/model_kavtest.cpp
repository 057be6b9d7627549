// Model of KAVTEST, the board self-test's target program. SCOPE_BLOCK at
// 0x809800, frames of 256 words (512 samples) at 0x809A00; busy only while
// the board paces (model_scope.cpp).
//
// Each frame is a sawtooth of period 128 samples rising from -A to
// A - 2A/128 in steps of 2A/128, with A = 4096 << g, g being 0, 1 or 2 for
// the gain of +4 bits 7-6 (00 and 11: 0, 01: 1, 10: 2). With L the signed
// low 16 bits of +1 (the trigger level) and +5 the edge (0 rising):
// - rising: when -A <= L < A the frame starts at the first step k with
//   -A + k 2A/128 >= L, and is triggered;
// - falling: when -A <= L < A - 2A/128 the frame starts at the wrap (k = 0),
//   and is triggered;
// - otherwise it starts at k = 0 and is not triggered.
// Sample i is the step (start + i) mod 128; bit 0 of sample 0 is then set
// when the frame is triggered and cleared when not.
#include "vboard/model.h"

namespace vboard {
namespace {

constexpr uint32_t kBlock = 0x809800;
constexpr uint32_t kFrame = 0x809A00;
constexpr int32_t kPeriod = 128;

void make_frame(Board& board)
{
    const int32_t a = 4096 << gain_shift(read_word(board, kBlock + 4));
    const int32_t step = 2 * a / kPeriod;
    const int32_t level = static_cast<int16_t>(read_word(board, kBlock + 1));
    const bool falling = read_word(board, kBlock + 5) != 0;
    int32_t start = 0;
    bool triggered = false;
    if (!falling && level >= -a && level < a) {
        start = (level + a + step - 1) / step;
        triggered = true;
    } else if (falling && level >= -a && level < a - step) {
        triggered = true;
    }
    int32_t s[2];
    for (uint32_t k = 0; k < 256; ++k) {
        for (int32_t j = 0; j < 2; ++j)
            s[j] = -a + step * ((start + 2 * static_cast<int32_t>(k) + j) % kPeriod);
        if (k == 0)
            s[0] = (s[0] & ~1) | (triggered ? 1 : 0);
        write_word(board, kFrame + k, sample_pair(s[0], s[1]));
    }
}

constexpr ScopeProgram kProgram{kBlock, 512, make_frame};

} // namespace

const ModelOps kKavTestOps = scope_ops<kProgram>();

} // namespace vboard
