// The exchange of sample blocks between KAV_WAV and its target program:
// every block moves as a word-9 request, the 8-word header XFER_HDR and
// then the samples two to a 32-bit word (the earlier in the low half), as
// raw link words inside one claim of the port.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace kav_wav {

constexpr int MAX_BLOCK = 512; // samples of a block when the link moves bytes

// The header the next block goes with: 9, the direction (1 play, 0
// record), the data words that follow, the two MEK divider words, TIM0, the
// control word, and 1 for the blocks of a transfer until one has passed.
extern std::array<uint32_t, 8> XFER_HDR;

void reset_wav_blocks();

// Samples a block holds: 512 when the link moves bytes, else 256.
int Block_Size();

// The board runs KAVWAV, started at `entry`: the blocks go to it. Its
// first words there are read, to tell it from another program started at
// the same address later.
void Target_Started(uint32_t entry);

// A block found that the board no longer runs KAVWAV: another program was
// started on it (or stopped it) meanwhile. No block goes until KAVWAV is
// started again.
bool Target_Replaced();

// The header of a new transfer in the direction, its MEK words built from
// TA and TB alone, its first-block flag set.
void Start_Xfer_Hdr(int play, int32_t ta, int32_t tb, int32_t tim0, uint32_t control);

// The converter's rate at the dividers TA and TB and the timer period TIM0
// (each taken as at least 1).
double Converter_Rate(int32_t tim0, int32_t ta, int32_t tb);

// What ends the wait for a converter still busy before a block, the key
// left waiting: any key (the blocks of a play or a recording, which the key
// stops), or Esc alone (the closing silent block, which a key that stopped
// the transfer does not skip; Esc resets the board anyway).
enum class WaitEnd { AnyKey, Esc };

// Moves one block of `count` samples: sent to the board (play) or received
// from it into `samples` (record). The first transfer's code that fails;
// the claim of the port has ended either way. A board that no longer runs
// KAVWAV gets no block: EXT_MSG_ERR, its text saying so and what to do
// (the block's words would reach the kernel as commands, a play's as
// writes into memory). Before the block the board is
// asked for its attention, which a board whose converter is still busy with
// the block before gives once it can take this one; a key that `end` names
// ends the wait with KEY_HIT, nothing moved (the key is not read). On the
// virtual board the port is claimed only for each look meanwhile, so that
// other programs use the board, whose kernel answers them; a real board
// answers nobody meanwhile, and the claim of a real port is kept through
// the wait, so that the strobe stays asserted. A board that has not
// answered once the converter's time for what it was given has passed gets
// the words all the same.
common::MSGS Transfer_Block(int count, int play, int16_t* samples, WaitEnd end = WaitEnd::AnyKey);

} // namespace kav_wav
