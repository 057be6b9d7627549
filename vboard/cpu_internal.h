// Calls shared by the processor's own files: memory as the processor sees
// it (with the wait states of external memory), the stack, and one
// instruction.
#pragma once

#include "vboard/cpu.h"
#include "vboard/internal.h"

namespace vboard {

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint32_t kTimerBase = 0x808020;  // timer 0; timer 1 at +0x10
constexpr uint32_t kTimerEnd = 0x808040;
constexpr uint32_t kTimerGo = 0x40, kTimerHold = 0x80; // HLD set: not held

// Wait states of an external access: the STRB0 bus-control word's wait count.
inline uint32_t wait_states(const Board& board)
{
    return (board.peripheral[kStrb0Control - kPeripheralBase] >> 5) & 7;
}

inline bool external(uint32_t address)
{
    return address < 0x800000 || address >= 0x80A000;
}

inline uint32_t cpu_load(Board& board, Cpu& cpu, uint32_t address)
{
    address &= kAddressMask;
    uint32_t index = address - kOnChipBase;
    if (index < kOnChipWords)
        return board.onchip[index];
    ++cpu.offchip;
    if (external(address))
        cpu.cycles += wait_states(board);
    return bus_read(board, address); // devices on the bus see the program's reads
}

void cpu_store_slow(Board& board, Cpu& cpu, uint32_t address, uint32_t value);

inline void cpu_store(Board& board, Cpu& cpu, uint32_t address, uint32_t value)
{
    address &= kAddressMask;
    uint32_t index = address - kOnChipBase;
    if (index < kOnChipWords)
        board.onchip[index] = value;
    else
        cpu_store_slow(board, cpu, address, value);
}

inline void cpu_push(Board& board, Cpu& cpu, uint32_t value)
{
    cpu.reg[kSP] += 1;
    cpu_store(board, cpu, cpu.reg[kSP], value);
}

inline uint32_t cpu_pop(Board& board, Cpu& cpu)
{
    uint32_t value = cpu_load(board, cpu, cpu.reg[kSP]);
    cpu.reg[kSP] -= 1;
    return value;
}

// Whether a timer may count; re-read whenever a timer register is written.
void update_timers_active(Board& board, Cpu& cpu);

// Cycles until one of the `timers` (bit n: timer n) reaches its period and
// sets its IF bit, or any timer restarts (GO written): 0 when that comes
// with the next cycle or cannot be told, kNoTimerEvent when none counts.
constexpr uint64_t kNoTimerEvent = ~uint64_t{0};
uint64_t cycles_to_timer_event(const Board& board, const Cpu& cpu, uint32_t timers);
// The timers as `cycles` cycles of counting leave them, counted in one go
// rather than count by count; for spans with no restart (GO) in them.
void skip_timer_cycles(Board& board, Cpu& cpu, uint64_t cycles);

// Fetches and executes the instruction at the PC (the repeat-block end test
// first), counting its cycles. `stepping`: the breakpoint word is an
// ordinary instruction. An illegal word leaves the PC at it.
CpuStop run_one(Board& board, Cpu& cpu, bool stepping);

// Runs instructions while nothing between them needs attention (no timer
// counting, no interrupt to take, not waiting in IDLE), until `done` reaches
// `max` or the program stops; `done` counts the instructions.
CpuStop run_plain(Board& board, Cpu& cpu, uint64_t max, uint64_t& done);

} // namespace vboard
