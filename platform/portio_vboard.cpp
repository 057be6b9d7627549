// The virtual board as the printer-port backend.
#include "platform/portio_vboard.h"

#include "platform/console.h"
#include "platform/portio.h"

#include <cstdio>

namespace platform {
namespace {

struct BoardPort {
    vboard::Board* board;
    uint16_t base;
    vboard::StateFile* state; // null for a private board
};

BoardPort board_port{nullptr, 0x378, nullptr};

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

// Exclusive use of the board by one program: a private board has nobody to
// keep out; a shared one is locked through its state file.
void board_claim(void* ctx)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (bp.state)
        vboard::lock_state_file(*bp.state);
}

void board_release(void* ctx)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (bp.state)
        vboard::unlock_state_file(*bp.state);
}

} // namespace

void say_board_wait(long holder, bool waiting)
{
    if (!waiting) {
        console_resume();
        return;
    }
    console_suspend();
    if (holder > 0)
        std::fprintf(stderr, "waiting for the board, held by process %ld\n", holder);
    else
        std::fprintf(stderr, "waiting for the board, held by another program\n");
    std::fflush(stderr);
}

void use_board(vboard::Board& board, uint16_t base)
{
    board_port = {&board, base, nullptr};
    set_port_backend({board_in, board_out, &board_port, board_claim, board_release});
}

void use_resident_board(vboard::StateFile& state, uint16_t base)
{
    board_port = {state.board, base, &state};
    set_port_backend({board_in, board_out, &board_port, board_claim, board_release});
}

} // namespace platform
