// Faults on demand: what a dead link, a lost kernel or a garbled line does to
// what the host sees; and the hold that keeps a host inside an exchange for a
// test.
#include "vboard/internal.h"

#include <signal.h>
#include <sys/select.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace vboard {

constexpr uint32_t kGarblePattern = 0xA5A5A5A5;

// The longest a hold keeps the host: long enough for a test on a busy
// machine to act, short enough that a test that died leaves no program
// stuck.
constexpr auto kHoldLimit = std::chrono::seconds(30);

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

// The host waits here, in its own port access, for the test that asked to
// clear `holding`. A signal the host catches ends the wait, so that a
// program asked to end is never kept by it: signals are held off between
// the looks and taken only inside the sleep, which then ends, so that none
// slips in between a look and the sleep. `holding` is read through
// volatile: the test's process changes it.
void hold_if_asked(Board& board)
{
    Faults& f = board.faults;
    if (!f.hold_next_halt)
        return;
    f.hold_next_halt = false;
    volatile uint8_t* holding = &f.holding.raw;
    *holding = 1;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const auto until = std::chrono::steady_clock::now() + kHoldLimit;
    const timespec tick{0, 1000000};
    while (*holding != 0 && std::chrono::steady_clock::now() < until) {
        if (::pselect(0, nullptr, nullptr, nullptr, &tick, &before) != 0 && errno == EINTR)
            break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    *holding = 0;
}

} // namespace vboard
