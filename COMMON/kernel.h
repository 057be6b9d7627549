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

// The five kernel locations with their defaults.
struct KernelLocations {
    uint32_t SIZELOC = 0x809FFE;  // the kernel's mode pair (count, shift)
    uint32_t VECTLOC = 0x809FC1;  // seven interrupt-vector words; VECTLOC+7 is the probe word
    uint32_t DASMBGN = 0x809800;  // default start of disassembly and memory display
    uint32_t STEPLOC = 0x809FC3;  // the test instruction whose step is timed
    uint32_t SP_DFLT = 0x809EFF;  // default stack pointer
};

// The kernel commands' settings, one record per program.
struct KernelState {
    int FAST_FLAG = 0;          // memory transfers skip the first-unit poll
    int swap_en = 0;            // single step swaps in the single-step vectors
    uint32_t DEBUG_CTXT = 0;    // target address of the kernel's context block
    uint32_t dT_Test_NOP = 0;   // cycles of one step of the test instruction, less 1
    uint32_t PC_Appli = 0;      // the application's program counter as last known
    int TARGET = 0;             // board kind: 0 K51, 1 K52
    KernelLocations locations;
};
extern KernelState kernel_state;

// The settings by their own names.
inline constexpr int& FAST_FLAG = kernel_state.FAST_FLAG;
inline constexpr int& swap_en = kernel_state.swap_en;
inline constexpr uint32_t& DEBUG_CTXT = kernel_state.DEBUG_CTXT;
inline constexpr uint32_t& dT_Test_NOP = kernel_state.dT_Test_NOP;
inline constexpr uint32_t& PC_Appli = kernel_state.PC_Appli;
inline constexpr int& TARGET = kernel_state.TARGET;
inline constexpr uint32_t& SIZELOC = kernel_state.locations.SIZELOC;
inline constexpr uint32_t& VECTLOC = kernel_state.locations.VECTLOC;
inline constexpr uint32_t& DASMBGN = kernel_state.locations.DASMBGN;
inline constexpr uint32_t& STEPLOC = kernel_state.locations.STEPLOC;
inline constexpr uint32_t& SP_DFLT = kernel_state.locations.SP_DFLT;

// The seven single-step vector words written to VECTLOC for a swapped step.
extern const std::array<uint32_t, 7> VECT_SSTEP;

// The five kernel locations back to their defaults.
void default_locations();

// A fresh record: every setting above back to its initial value.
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
