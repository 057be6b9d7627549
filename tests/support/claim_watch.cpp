// The port backend that watches the claim of the port.
#include "support/claim_watch.h"

#include "platform/portio.h"

namespace test_board {
namespace {

constexpr uint16_t kBase = 0x378;

void count(ClaimWatch& w)
{
    // Every access is counted; those made while `claimed` is false are also counted in
    // `unclaimed`.
    ++w.accesses;
    w.unclaimed += w.claimed ? 0 : 1;
}

uint8_t watched_in(void* ctx, uint16_t address)
{
    auto& w = *static_cast<ClaimWatch*>(ctx);
    count(w);
    // Subtracting 0x378 gives the register. Only registers 0 to 2 reach the board; an address
    // below the base wraps to a large value and is ignored like any other, reads answering 0xFF
    // and writes being dropped.
    const auto reg = static_cast<uint16_t>(address - kBase);
    return reg < 3 ? vboard::port_in(*w.board, reg) : 0xFF;
}

void watched_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& w = *static_cast<ClaimWatch*>(ctx);
    count(w);
    const auto reg = static_cast<uint16_t>(address - kBase);
    if (reg < 3)
        vboard::port_out(*w.board, reg, value);
}

void watched_claim(void* ctx) { static_cast<ClaimWatch*>(ctx)->claimed = true; }
void watched_release(void* ctx) { static_cast<ClaimWatch*>(ctx)->claimed = false; }

} // namespace

void watch_claims(ClaimWatch& watch, vboard::Board& board)
{
    // The counts and the claim are reset so a reused watch starts from zero. The backend keeps a
    // pointer to `watch`, so it must outlive its use.
    watch = ClaimWatch{};
    watch.board = &board;
    platform::set_port_backend({watched_in, watched_out, &watch, watched_claim, watched_release});
}

} // namespace test_board
