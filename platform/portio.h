// Printer-port access: the only calls through which the link sees the port.
// The backend (virtual board or Linux ppdev) is chosen once, at the first
// access, from the environment variable KAV5_LINK; tests install their own.
// The port knows no board: the program hands it the virtual board at
// start-up (set_board_backend), as one backend among the others.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

uint8_t inportb(uint16_t address);
void outportb(uint16_t address, uint8_t value);

// The link's time so far, in microseconds: one an access, which takes
// about that of the bus, and the time passed on the link beyond them. It
// only goes forward. A scripted run reads it through the clock the port
// installs for it (platform/script_clock.h) and counts it as the program's
// time (platform/console_script.cpp).
unsigned long port_link_time();

// Time passed on the link beyond the accesses themselves: the board's time
// while a status read ran its processor (a virtual board), or a time slice
// given away to the port's other users.
void port_time_passed(unsigned long microseconds);

// A port backend: the two register calls and their context, and optionally
// the exclusive claim of the port that the multitasking guard takes.
struct PortBackend {
    uint8_t (*in)(void* ctx, uint16_t address);
    void (*out)(void* ctx, uint16_t address, uint8_t value);
    void* ctx;
    void (*claim)(void* ctx) = nullptr;
    void (*release)(void* ctx) = nullptr;
};

// Replaces the backend (tests, and programs that pick one themselves).
void set_port_backend(const PortBackend& backend);

// The virtual board, as the program hands it to the port before the first
// access: `open` installs the board (a K52 when `k52`, else a K51) with
// set_port_backend, or answers false with the reason in `error`. Without
// one, a KAV5_LINK that asks for the virtual board is a link failure. Kept
// through reset_portio.
using BoardBackendOpen = bool (*)(bool k52, std::string& error);
void set_board_backend(BoardBackendOpen open);

// Exclusive use of the port, for the multitasking guard.
void port_claim();
void port_release();

// Whether the port is a real printer port (ppdev) rather than the virtual
// board or a test's backend: its lines are shared with other programs only
// through the claim, and another program's claim sets them its own way.
bool port_is_real();

// The board kind the program's own switches ask for (the K52 switch): the
// virtual board takes it when the user has not chosen one in KAV5_LINK.
// Set before the first port access.
void port_wish_k52(bool k52);

// What the choice of the backend has to tell the user, for the program to
// show where it shows its own messages (never written over its screen).
// Each chooses the backend now when no access has chosen it yet.
// The notice that the virtual board stands in for a missing printer port,
// given once; never when KAV5_LINK asked for the virtual board.
std::string port_take_notice();
// A virtual board whose kind KAV5_LINK chose otherwise than the switches
// ask, in words; empty when the kinds agree.
std::string port_kind_conflict();

// Forgets the backend and the kind wished for, so that the next access
// chooses again (tests).
void reset_portio();

} // namespace platform
