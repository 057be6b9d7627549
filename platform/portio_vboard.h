// The virtual board as the printer-port backend.
#pragma once

#include "vboard/residency.h"
#include "vboard/vboard.h"

#include <cstdint>

namespace platform {

// Installs the board as the port backend, answering at base..base+2 (data,
// status, control). Other addresses read 0xFF and ignore writes, as a PC
// without a port there would.
void use_board(vboard::Board& board, uint16_t base = 0x378);

// Installs the board of a state file shared with other programs: the
// exclusive claim of the port locks the file.
void use_resident_board(vboard::StateFile& state, uint16_t base = 0x378);

// Says that the program waits for a board another program holds: once, on
// standard error, with the terminal given back to its normal mode for the
// length of the wait, so that the program's screen is not written over.
void say_board_wait(long holder, bool waiting);

} // namespace platform
