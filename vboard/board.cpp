// Making a board, and the test conveniences: faults, the port log and the
// log of the bytes the board took.
#include "vboard/internal.h"
#include "vboard/vboard_testing.h"

#include <new>
#include <type_traits>

namespace vboard {

// The record must stay plain, so that it can be kept in a shared file.
static_assert(std::is_trivially_copyable_v<Board>);

std::unique_ptr<Board> make_board(BoardKind kind)
{
    auto board = std::make_unique<Board>();
    board->kind = kind;
    board->pool_room = kPoolPages;
    return board;
}

void power_up(Board& board, BoardKind kind)
{
    board.~Board();
    new (&board) Board();
    board.kind = kind;
    board.pool_room = kPoolPages;
}

Faults& faults(Board& board)
{
    return board.faults;
}

void log_enable(Board& board, bool writes, bool reads)
{
    board.log.writes = writes;
    board.log.reads = reads;
}

void log_clear(Board& board)
{
    board.log.count = 0;
    board.log.overflowed = false;
}

std::vector<PortLogEntry> port_log(const Board& board)
{
    const uint32_t count = board.log.count < kLogCapacity ? board.log.count : kLogCapacity;
    return {board.log.entries.begin(), board.log.entries.begin() + count};
}

std::vector<uint8_t> byte_log(const Board& board)
{
    const ByteLog& log = board.bytes_taken;
    const uint32_t count = log.count < kByteLogCapacity ? log.count : kByteLogCapacity;
    return {log.bytes.begin(), log.bytes.begin() + count};
}

void byte_log_clear(Board& board)
{
    board.bytes_taken.count = 0;
    board.bytes_taken.overflowed = false;
}

} // namespace vboard
