// The snapshots the generator models (KAVDTMF, KAVSG) keep: when the host
// writes GEN_BLOCK+4, the word it writes last of a block, the model keeps
// the block 0x809C00-0x809C79, the timer words 0x808024, 0x808028,
// 0x808034, 0x808038 and the word 0x808048 as they are then, with KAVSG's
// last waveform module; the last kGenSnapshots are kept, with their count.
#include "vboard/model.h"
#include "vboard/vboard_testing.h"

namespace vboard {
namespace {

constexpr uint32_t kTimerWords[4] = {0x808024, 0x808028, 0x808034, 0x808038};

void take_snapshot(Board& board)
{
    auto& s = model_state<GenState>(board);
    GenSnapshot& snap = s.ring[s.count % kGenSnapshots];
    snap.module = s.module;
    for (uint32_t i = 0; i < kGenBlockWords; ++i)
        snap.block[i] = read_word(board, kGenBlock + i);
    for (uint32_t i = 0; i < 4; ++i)
        snap.timers[i] = read_word(board, kTimerWords[i]);
    snap.word_808048 = read_word(board, 0x808048);
    ++s.count;
}

bool is_generator(const Board& board)
{
    const auto id = attached_model(board);
    return id == ModelId::KavDtmf || id == ModelId::KavSg;
}

} // namespace

void gen_write(Board& board, uint32_t address, uint32_t)
{
    if (address == kGenBlock + 4)
        take_snapshot(board);
}

std::vector<GenSnapshot> gen_snapshots(const Board& board)
{
    if (!is_generator(board))
        return {};
    const auto& s = model_state<GenState>(board);
    return ring_tail(s.ring, s.count);
}

uint64_t gen_snapshot_count(const Board& board)
{
    return is_generator(board) ? model_state<GenState>(board).count : 0;
}

uint32_t gen_module(const Board& board)
{
    return is_generator(board) ? model_state<GenState>(board).module : 0;
}

} // namespace vboard
