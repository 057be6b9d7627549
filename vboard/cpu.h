// The virtual board's processor: an instruction-set simulator of the K51/K52
// that executes the user's program from target memory. Its whole state is
// one plain record, a member of the board record, so that it stays resident
// in the board's shared state file like the rest of the board.
//
// The context block and the registers: the kernel keeps each extended
// register R0-R7 twice. Context word n (the F view) is bits 39-8, the 32-bit
// DSP float; word 8+n (the R view) is bits 31-0. RUN loads a register as a
// float load of F followed by an integer load of R, so the register takes
// its exponent from F and its whole mantissa from R. Words 16-35 are AR0-AR7,
// DP, IR0, IR1, BK, SP, ST, IE, IF, IOF, RS, RE, RC in the numbering of the
// instruction word (register number r is context word r + 8), word 36 the PC.
#pragma once

#include "vboard/flag.h"

#include <array>
#include <cstdint>

namespace vboard {

struct Board;

// Register numbers of the instruction word.
enum CpuReg : uint8_t {
    kR0 = 0, kAR0 = 8, kDP = 16, kIR0 = 17, kIR1 = 18, kBK = 19, kSP = 20,
    kST = 21, kIE = 22, kIF = 23, kIOF = 24, kRS = 25, kRE = 26, kRC = 27,
    kRegisterCount = 28,
};

// Status register bits.
constexpr uint32_t kStC = 0x1, kStV = 0x2, kStZ = 0x4, kStN = 0x8, kStUF = 0x10,
                   kStLV = 0x20, kStLUF = 0x40, kStOVM = 0x80, kStRM = 0x100,
                   kStGIE = 0x2000;

// The step overhead the kernel adds to the cycles of every step and run in
// `_dT`; the start-up measures it by stepping the NOP at kStepLoc.
constexpr uint32_t kStepOverhead = 7;

// The kernel's idle loop: a word in its own area that branches to itself, so
// that a RUN of a fresh context does nothing harmful.
constexpr uint32_t kIdleLoop = 0x809FFC;
constexpr uint32_t kIdleLoopWord = 0x60000000 | kIdleLoop; // BR kIdleLoop

// Timer 1's period register and the value a fresh kernel leaves in it (the
// debugger adds twice this period to a `_dT` that came out negative).
constexpr uint32_t kTimer1Period = 0x808038;
constexpr uint32_t kTimer1PeriodValue = 0x00FFFFFF;

// Instructions the running program advances per status-register read.
constexpr uint32_t kDefaultBudget = 10000;

// Why the processor stopped.
enum class CpuStop : uint8_t {
    None,       // it used its instruction budget and can go on
    Breakpoint, // it executed the breakpoint word: the PC is one past it
    Illegal,    // a word that is no instruction of the set (or an unmodelled
                // trap): the PC is at that word
};

struct Cpu {
    std::array<uint32_t, kRegisterCount> reg{}; // R0-R7: bits 31-0 only
    std::array<int8_t, 8> exp{};                // R0-R7: bits 39-32
    uint32_t pc = 0;

    uint8_t delay = 0;          // >0: a delayed branch is pending; counts down per instruction
    Flag delay_taken;
    uint32_t delay_target = 0;
    Flag rpts; // an RPTS repetition is under way
    Flag idle; // waiting in IDLE for an interrupt

    Flag timers_active; // a timer may count: checked per instruction
    std::array<Flag, 2> timer_started{};
    std::array<uint8_t, 2> timer_half{}; // cycles towards the next count

    // Which on-chip words are known to be instructions: the word last checked
    // at each address and its answer (0 unknown, 1 legal, 2 illegal).
    std::array<uint32_t, 2048> checked_word{};
    std::array<uint8_t, 2048> checked_state{};

    uint64_t cycles = 0;   // since the last RUN (up to a breakpoint word, itself not counted) or the start of the last step
    uint64_t executed = 0; // instructions since power-up
    uint64_t offchip = 0;  // loads, stores and fetches outside on-chip RAM since power-up
    uint32_t budget = kDefaultBudget;
};

void cpu_reset(Cpu& cpu);

// The registers from the context block (as RUN takes them), and back (both
// views of R0-R7 and the PC of the next instruction; a program waiting in
// IDLE is saved at its IDLE, so that RUN waits again).
void cpu_load_context(Board& board);
void cpu_save_context(Board& board);

// Runs up to `max` instructions (never stopping inside the slots of a
// delayed branch or an RPTS repetition), taking interrupts between them.
CpuStop cpu_run(Board& board, uint64_t max);

// One step as the kernel makes it: one instruction, a delayed branch with
// its three slots, or an RPTS with its whole repetition. No interrupt is
// taken; the breakpoint word is an ordinary instruction. Cycles in cpu.cycles.
CpuStop cpu_step(Board& board);

// True when the word is an instruction of the K5x set that the processor
// executes (the breakpoint word 0x74000008 included).
bool cpu_word_legal(uint32_t word);

} // namespace vboard
