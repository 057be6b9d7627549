// The class encoders of the opcode table: each turns the operand text of one
// row's instruction into the fields of an INSTR record. The table refers to
// them by address; the encoder module defines them.
#pragma once

#include "asmcore/opcodes.h"

namespace asmcore {

common::MSGS asm_float(int row, INSTR& ins, const char* operands);
common::MSGS asm_integer(int row, INSTR& ins, const char* operands);
common::MSGS asm_three(int row, INSTR& ins, const char* operands);
common::MSGS asm_par_mpy(int row, INSTR& ins, const char* operands);
common::MSGS asm_par_store(int row, INSTR& ins, const char* operands);
common::MSGS asm_branch(int row, INSTR& ins, const char* operands);
common::MSGS asm_trap(int row, INSTR& ins, const char* operands);
common::MSGS asm_noarg(int row, INSTR& ins, const char* operands);
common::MSGS asm_long(int row, INSTR& ins, const char* operands);

}  // namespace asmcore
