// The DSP's register names: the table the operand parser searches, the
// names the disassembler prints by register number, and the order of the
// registers in the debugger's saved context.
#pragma once

#include <array>
#include <cstdint>

namespace asmcore {

struct REG_NAME {
    const char* name;
    int8_t num;     // negative: K6x only, the register number is -num
};

constexpr int REG_ROWS = 51;          // rows of reg_table, "ERR" included
constexpr int CPU_REGS = 37;          // names in cpu_reg_names

extern const std::array<REG_NAME, REG_ROWS> reg_table;
extern const std::array<const char*, CPU_REGS> cpu_reg_names;

// The name the disassembler prints for register number r (0-31): the name of
// reg_table row r. Any other number gives "ERR".
const char* reg_name(unsigned r);

}  // namespace asmcore
