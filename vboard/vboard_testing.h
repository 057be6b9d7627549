// What the virtual board keeps for the tests, benchmarks and fuzz targets to
// look at: the port log, the bytes the board took, and what the target
// programs' models saw the host write. Programs never include this header.
#pragma once

#include "vboard/models.h"
#include "vboard/vboard.h"

#include <cstdint>
#include <vector>

namespace vboard {

// The clock of paced jobs in this process, in nanoseconds: a test's own,
// so that the converter's time passes only when the test says; nullptr
// gives the steady clock back.
void set_model_clock(uint64_t (*clock)());

// Port log: register accesses, writes and optionally reads.
void log_enable(Board& board, bool writes, bool reads = false);
void log_clear(Board& board);
std::vector<PortLogEntry> port_log(const Board& board);

// The bytes the board took from the host since power-up or the last clear.
std::vector<uint8_t> byte_log(const Board& board);
void byte_log_clear(Board& board);

// Snapshots taken at each write of GEN_BLOCK+4, the oldest kept first, and
// how many were taken since the model was attached.
std::vector<GenSnapshot> gen_snapshots(const Board& board);
uint64_t gen_snapshot_count(const Board& board);
// KAVSG: number of the module loaded last (1 SINE, 2 RAMP, 3 SAWT, 4 RAND).
uint32_t gen_module(const Board& board);

// KAVPWM's latches, the oldest kept first, and how many were taken.
std::vector<PwmLatch> pwm_latches(const Board& board);
uint64_t pwm_latch_count(const Board& board);

// KAVWAV's headers and played blocks, the oldest kept first, and how many
// were moved.
std::vector<WavBlock> wav_blocks(const Board& board);
uint64_t wav_block_count(const Board& board);

} // namespace vboard
