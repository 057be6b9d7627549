// The virtual board as the printer-port backend.
#include "platform/portio_vboard.h"

#include "platform/portio.h"

namespace platform {
namespace {

struct BoardPort {
    vboard::Board* board;
    uint16_t base;
};

BoardPort board_port{nullptr, 0x378};

bool on_board(const BoardPort& bp, uint16_t address)
{
    return static_cast<uint16_t>(address - bp.base) < 3;
}

uint8_t board_in(void* ctx, uint16_t address)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    return on_board(bp, address) ? vboard::port_in(*bp.board, address - bp.base) : 0xFF;
}

void board_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (on_board(bp, address))
        vboard::port_out(*bp.board, address - bp.base, value);
}

// Exclusive use of the board by one program: the board lives in this
// process for now, so there is nobody to keep out. Once the board's state
// is shared through a file, this becomes a lock on that file.
void board_claim(void*) {}
void board_release(void*) {}

} // namespace

void use_board(vboard::Board& board, uint16_t base)
{
    board_port = {&board, base};
    set_port_backend({board_in, board_out, &board_port, board_claim, board_release});
}

} // namespace platform
