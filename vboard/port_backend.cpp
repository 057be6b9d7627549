// The virtual board as the printer-port backend: its register calls, its
// exclusive claim through the state file, and the opening of the shared
// board that the port asks for at its first access.
#include "vboard/port_backend.h"

#include "platform/console.h"
#include "platform/portio.h"

#include <cstdio>
#include <string>

namespace vboard {
namespace {

struct BoardPort {
    Board* board;
    uint16_t base;
    StateFile* state; // null for a private board
};

BoardPort board_port{nullptr, 0x378, nullptr};

bool on_board(const BoardPort& bp, uint16_t address)
{
    return static_cast<uint16_t>(address - bp.base) < 3;
}

// The processor takes a cycle of its 25 MHz clock an instruction (its
// timers count at half that rate).
constexpr uint64_t kCyclesPerMicrosecond = 25;

uint8_t board_in(void* ctx, uint16_t address)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (!on_board(bp, address))
        return 0xFF;
    // A status read lets a running program go on: its cycles are the
    // board's time, which the program spent waiting on it.
    const uint64_t before = bp.board->cpu.cycles;
    const uint8_t value = port_in(*bp.board, address - bp.base);
    const uint64_t after = bp.board->cpu.cycles;
    if (after > before)
        platform::port_time_passed((after - before) / kCyclesPerMicrosecond);
    return value;
}

void board_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (on_board(bp, address))
        port_out(*bp.board, address - bp.base, value);
}

// Exclusive use of the board by one program: a private board has nobody to
// keep out; a shared one is locked through its state file.
void board_claim(void* ctx)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (bp.state)
        lock_state_file(*bp.state);
}

void board_release(void* ctx)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (bp.state)
        unlock_state_file(*bp.state);
}

// The virtual board lives in its state file, shared with every program
// that runs after this one: a kernel booted now stays resident for them.
// A fresh file holds a powered-up board whose kernel the start-up boots.
bool open_shared_board(bool k52, std::string& error)
{
    static StateFile state;
    const BoardKind kind = k52 ? BoardKind::K52 : BoardKind::K51;
    std::string path;
    set_lock_wait_hook(say_board_wait);
    if (!find_state_file(kind, path, error) || !open_state_file(state, kind, path, error))
        return false;
    use_resident_board(state);
    return true;
}

} // namespace

void install_port_backend()
{
    platform::set_board_backend(open_shared_board);
}

void say_board_wait(long holder, bool waiting)
{
    if (!waiting) {
        platform::console_resume();
        return;
    }
    platform::console_suspend();
    if (holder > 0)
        std::fprintf(stderr, "waiting for the board, held by process %ld\n", holder);
    else
        std::fprintf(stderr, "waiting for the board, held by another program\n");
    std::fflush(stderr);
}

void use_board(Board& board, uint16_t base)
{
    board_port = {&board, base, nullptr};
    platform::set_port_backend({board_in, board_out, &board_port, board_claim, board_release});
}

void use_resident_board(StateFile& state, uint16_t base)
{
    board_port = {state.board, base, &state};
    platform::set_port_backend({board_in, board_out, &board_port, board_claim, board_release});
}

} // namespace vboard
