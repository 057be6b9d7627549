// The virtual board as a backend of the printer port. The port layer knows
// no board: each program that talks to the board hands it this backend at
// start-up (install_port_backend), and tests install a board of their own.
#pragma once

#include "vboard/residency.h"
#include "vboard/vboard.h"

#include <cstdint>

namespace vboard {

// Hands the port the virtual board: when KAV5_LINK asks for it, or no
// printer port opens, the first port access opens the board's state file
// (of the kind asked) and uses it. Called by a program's start-up before
// its first port access.
void install_port_backend();

// Installs the board as the port backend, answering at base..base+2 (data,
// status, control). Other addresses read 0xFF and ignore writes, as a PC
// without a port there would.
void use_board(Board& board, uint16_t base = 0x378);

// Installs the board of a state file shared with other programs: the
// exclusive claim of the port locks the file.
void use_resident_board(StateFile& state, uint16_t base = 0x378);

// Says that the program waits for a board another program holds: once, on
// standard error, with the terminal given back to its normal mode for the
// length of the wait, so that the program's screen is not written over.
void say_board_wait(long holder, bool waiting);

} // namespace vboard
