// Register name tables. The first 32 rows of reg_table are in register
// number order, which is what lets the disassembler name a register by
// indexing the table.
#include "asmcore/registers.h"

namespace asmcore {

constinit const std::array<REG_NAME, REG_ROWS> reg_table = {{
    {"R0", 0},    {"R1", 1},    {"R2", 2},    {"R3", 3},    {"R4", 4},    {"R5", 5},
    {"R6", 6},    {"R7", 7},    {"AR0", 8},   {"AR1", 9},   {"AR2", 10},  {"AR3", 11},
    {"AR4", 12},  {"AR5", 13},  {"AR6", 14},  {"AR7", 15},  {"DP", 16},   {"IR0", 17},
    {"IR1", 18},  {"BK", 19},   {"SP", 20},   {"ST", 21},   {"IE", 22},   {"IF", 23},
    {"IOF", 24},  {"RS", 25},   {"RE", 26},   {"RC", 27},
    {"R8", -28},  {"R9", -29},  {"R10", -30}, {"R11", -31},
    {"IVTP", -32}, {"TVTP", -33},
    {"DIE", -22}, {"IIE", -23}, {"IIF", -24},
    {"F8", -28},  {"F9", -29},  {"F10", -30}, {"F11", -31},
    {"F0", 0},    {"F1", 1},    {"F2", 2},    {"F3", 3},    {"F4", 4},    {"F5", 5},
    {"F6", 6},    {"F7", 7},
    {"FP", 11},
    {"ERR", -1},
}};

constinit const std::array<const char*, CPU_REGS> cpu_reg_names = {{
    "F0",  "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",
    "R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
    "AR0", "AR1", "AR2", "AR3", "AR4", "AR5", "AR6", "AR7",
    "DP",  "IR0", "IR1", "BK",  "SP",  "ST",  "IE",  "IF",  "IOF", "RS", "RE", "RC",
    "PC",
}};

const char* reg_name(unsigned r)
{
    return r < 32 ? reg_table[r].name : reg_table[REG_ROWS - 1].name;
}

}  // namespace asmcore
