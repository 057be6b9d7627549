// Model of KAVPWM, the LED PWM demonstration's target program: each time the
// host writes PWM_BLOCK+0 (0x809C00) the model latches +1 to +4 (T0 period,
// T0 count, T1 period, T1 count); the last kPwmLatches are kept, with their
// count. The host reads nothing back.
#include "vboard/model.h"
#include "vboard/vboard_testing.h"

namespace vboard {
namespace {

struct PwmState {
    uint64_t count;
    PwmLatch ring[kPwmLatches];
};

void write(Board& board, uint32_t address, uint32_t)
{
    if (address != kPwmBlock)
        return;
    auto& s = model_state<PwmState>(board);
    PwmLatch& latch = s.ring[s.count % kPwmLatches];
    for (uint32_t i = 0; i < 4; ++i)
        latch.words[i] = read_word(board, kPwmBlock + 1 + i);
    ++s.count;
}

} // namespace

std::vector<PwmLatch> pwm_latches(const Board& board)
{
    if (attached_model(board) != ModelId::KavPwm)
        return {};
    const auto& s = model_state<PwmState>(board);
    return ring_tail(s.ring, s.count);
}

uint64_t pwm_latch_count(const Board& board)
{
    return attached_model(board) == ModelId::KavPwm ? model_state<PwmState>(board).count : 0;
}

const ModelOps kKavPwmOps{nullptr, nullptr, write, nullptr, nullptr, nullptr, nullptr};

} // namespace vboard
