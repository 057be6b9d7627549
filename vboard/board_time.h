// The virtual board's time between programs. Within a program the board's
// processor runs a fixed number of instructions at each status read of the
// host; while no program holds the board, a program left running runs on
// as a real board's would. The program that takes the board next runs it
// on over the time since the board was let go, at the chip's rate, up to
// one second of board time, before its first exchange.
#pragma once

#include "vboard/vboard.h"

#include <cstdint>

namespace vboard {

// The processor's clock: a cycle of it an instruction, as a rule.
constexpr uint64_t kBoardClockHz = 25'000'000;

// The most board time a program finds passed since the board was let go.
constexpr uint64_t kMaxBoardTimeCycles = kBoardClockHz;

// The board's time that has passed since its mark: the wall clock's time
// since then at the chip's rate, at most kMaxBoardTimeCycles; none when
// the board has no mark or the clock went back. Under a key script always
// kMaxBoardTimeCycles, so that the run is the same every time.
uint64_t board_time_since_mark(const Board& board);

// The board's time accounted for up to now, by the program that holds the
// board: when it lets the board go, and when it has run it on.
void mark_board_time(Board& board);

// For the program that takes the board, holding it: the program left
// running meanwhile (under the kernel, or booted without it) runs on over
// board_time_since_mark, timers and interrupts included, and the board is
// marked. An attached model stands in for its program, which then does not
// run; a halted program, an idle kernel and a board in reset stay as they
// are.
void catch_up(Board& board);

// Runs a running program on for `cycles` of board time: to the first
// instruction boundary at or past them, or until it stops (a breakpoint or
// an illegal word, which stop it as under the kernel). Stretches that
// would only repeat the same state (a loop whose registers and on-chip
// memory come back unchanged, IDLE waiting for a timer) are passed over in
// one go, to the same state that running them would leave; `shortcuts`
// false runs every instruction, for tests and benchmarks to compare.
// Returns the cycles run.
uint64_t run_board_time(Board& board, uint64_t cycles, bool shortcuts = true);

} // namespace vboard
