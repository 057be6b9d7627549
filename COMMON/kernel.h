// Kernel commands: the host side of the transactions with the board's
// resident kernel (target memory read and write, context address, run,
// halt, single step, step-overhead measurement) and the link's delay unit.
#pragma once

#include <array>
#include <cstdint>

#include "COMMON/msgs.h"

namespace common {

// Command words, the first word of each kernel transaction.
enum KERNEL_CMD : uint32_t {
    CMD_PUTMEM = 1,
    CMD_GETMEM = 2,
    CMD_GET_CTXT = 3,
    CMD_RUN = 4,
    CMD_SSTEP = 5,
    CMD_HALT = 6,
    CMD_APP = 9,
};

// Word indices in the kernel's 39-word context block (and in its host copy).
enum CTXT_INDEX : uint32_t {
    CTXT_F0 = 0,
    CTXT_R0 = 8,
    CTXT_AR0 = 16,
    CTXT_DP = 24,
    CTXT_IR0 = 25,
    CTXT_IR1 = 26,
    CTXT_BK = 27,
    CTXT_SP = 28,
    CTXT_ST = 29,
    CTXT_IE = 30,
    CTXT_IF = 31,
    CTXT_IOF = 32,
    CTXT_RS = 33,
    CTXT_RE = 34,
    CTXT_RC = 35,
    CTXT_PC = 36,
    CTXT_FREERUN = 37,
    CTXT_dT = 38, // _dT: cycle count of the last run or step
    CTXT_WORDS = 39,
};

extern int FAST_FLAG;          // memory transfers skip the first-unit poll
extern int swap_en;            // single step swaps in the single-step vectors
extern uint32_t DEBUG_CTXT;    // target address of the kernel's context block
extern uint32_t dT_Test_NOP;   // cycles of one step of the test instruction, less 1
extern uint32_t PC_Appli;      // the application's program counter as last known

// The seven single-step vector words written to VECTLOC for a swapped step.
extern const std::array<uint32_t, 7> VECT_SSTEP;

// Board kind and the kernel's fixed locations.
extern int TARGET;        // 0 K51, 1 K52
extern uint32_t SIZELOC;  // the kernel's mode pair (count, shift)
extern uint32_t VECTLOC;  // seven interrupt-vector words; VECTLOC+7 is the probe word
extern uint32_t DASMBGN;  // default start of disassembly and memory display
extern uint32_t STEPLOC;  // the test instruction whose step is timed
extern uint32_t SP_DFLT;  // default stack pointer

// The five kernel locations back to their defaults.
void default_locations();

// Restores every setting above to its initial value.
void reset_kernel();

// Busy wait of n delay units, 500 reads of port 0x378 each.
void mydelay(int n);

MSGS getmem(uint32_t address, uint32_t count, uint32_t* data);
MSGS putmem(uint32_t address, uint32_t count, const uint32_t* data);
MSGS GET_DEBUG_CTXT();
MSGS RUN_CPU();
MSGS HALT_CPU();
MSGS SSTEP_CPU();
MSGS SSTEP_NOP();

} // namespace common
