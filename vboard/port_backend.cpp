// The virtual board as the printer-port backend: its register calls, its
// exclusive claim through the state file, and the opening of the shared
// board that the port asks for at its first access.
#include "vboard/port_backend.h"

#include "platform/console.h"
#include "platform/portio.h"
#include "platform/termination.h"
#include "vboard/board_time.h"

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

// The processor takes a cycle of its clock an instruction (its timers
// count at half that rate).
constexpr uint64_t kCyclesPerMicrosecond = kBoardClockHz / 1'000'000;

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

// The board's time is accounted for up to the moment its holder lets it
// go: from then on no program runs it, and the next one to take it runs it
// on over the time between.
void board_release(void* ctx)
{
    auto& bp = *static_cast<BoardPort*>(ctx);
    if (!bp.state || !bp.state->locked)
        return;
    mark_board_time(*bp.board);
    unlock_state_file(*bp.state);
}

// A program left running on the shared board has run on since the board
// was let go: the board is run on over that time before this program's
// first exchange, holding it as a transaction does, so that an ending
// signal meanwhile waits for the board to be whole.
void run_on_since_release(StateFile& state)
{
    platform::termination_install(false);
    platform::termination_hold();
    lock_state_file(state);
    catch_up(*state.board);
    unlock_state_file(state);
    platform::termination_release();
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
    run_on_since_release(state);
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
