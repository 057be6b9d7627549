// Model of SPEC256, the 256-value transform program shown by the scope
// screen. SCOPE_BLOCK at 0x809C00, frames of 128 words (256 values) at
// 0x809900; busy only while the board paces (model_scope.cpp).
//
// Value i is the floor 64 + 4 (i mod 4), or near bin 40 the peak
// P >> (2 |i - 40|) when that is larger, with P = 8000 << g (g from +4 bits
// 7-6 as for KAVTEST). Bit 0 of value 0 is the trigger flag: set when the
// level in +1 (all 32 bits, signed) lies above value 0's floor of 64 and not
// above P.
#include "vboard/model.h"

#include <algorithm>
#include <cstdlib>

namespace vboard {
namespace {

constexpr uint32_t kBlock = 0x809C00;
constexpr uint32_t kFrame = 0x809900;
constexpr int32_t kPeakBin = 40;
constexpr int32_t kFloor = 64;

void make_frame(Board& board)
{
    const int32_t peak = 8000 << gain_shift(read_word(board, kBlock + 4));
    const auto level = static_cast<int32_t>(read_word(board, kBlock + 1));
    int32_t v[256];
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t distance = std::abs(i - kPeakBin);
        const int32_t top = distance < 8 ? peak >> (2 * distance) : 0;
        v[i] = std::max(kFloor + 4 * (i % 4), top);
    }
    const bool triggered = level > kFloor && level <= peak;
    v[0] = (v[0] & ~1) | (triggered ? 1 : 0);
    for (uint32_t k = 0; k < 128; ++k)
        write_word(board, kFrame + k, sample_pair(v[2 * k], v[2 * k + 1]));
}

constexpr ScopeProgram kProgram{kBlock, 256, make_frame};

} // namespace

const ModelOps kSpec256Ops = scope_ops<kProgram>();

} // namespace vboard
