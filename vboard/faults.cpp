// Faults on demand: what a dead link, a lost kernel or a garbled line does to
// what the host sees.
#include "vboard/internal.h"

namespace vboard {

constexpr uint32_t kGarblePattern = 0xA5A5A5A5;

bool link_dead(const Board& board)
{
    return board.faults.dead_after_words >= 0 &&
           board.words_moved >= static_cast<uint64_t>(board.faults.dead_after_words);
}

// Nothing reaches the board and the board answers nothing: after a fault,
// or after a write it could not keep, so that the host's transfer fails.
bool board_silent(const Board& board)
{
    return board.kernel_lost || link_dead(board) || board.memory_refused;
}

uint32_t reply_as_sent(const Board& board, uint32_t word)
{
    return board.faults.garbled_reply ? word ^ kGarblePattern : word;
}

void count_word(Board& board)
{
    ++board.words_moved;
}

} // namespace vboard
