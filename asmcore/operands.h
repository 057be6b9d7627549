// The operand parser: turns one operand text of an instruction into a bit
// field of the instruction record and tells the encoder which of the four
// operand classes (register, direct, indirect, immediate) it found.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"
#include "asmcore/opcodes.h"

namespace asmcore {

// Wanted types of get_operand, as the evaluator takes them.
constexpr int WANT_INT = 1;
constexpr int WANT_FLOAT = 2;

// Longest indirect operand indirect_mode accepts.
constexpr int MAX_INDIRECT_CHARS = 63;

// 0 when the name is no register, else the 1-based row of reg_table. Sets
// the field's pos and mask in every case, its value to the register number
// on a match. K6x-only rows are skipped while K5x_mode is 1.
int get_register(const char* name, OPFIELD& field, int pos, std::uint32_t mask);

// With flag 1: 1 for R0-R7 (any value below 8). With flag 0: 1 for R0-R7
// and for R8-R11 (above 27).
int is_xreg(std::int32_t value, int flag);

// The register numbers an instruction's fields hold, as the disassembler
// reads them: every field takes 0-27 (R0 to RC); only the destination of
// the integer two-operand form also takes the K6x set's R8-R11 (28-31).
// IVTP and TVTP (32, 33) fit no field.
constexpr std::int32_t LAST_FIELD_REGISTER = 27;
constexpr std::int32_t LAST_DESTINATION_REGISTER = 31;

// True for a register operand (class cls, its field) that no source field
// reads.
inline bool unread_register(int cls, const OPFIELD& field)
{
    return cls == common::SRC_REG && field.value > LAST_FIELD_REGISTER;
}

// The two-bit addressing mode of a class: register 0, direct 1, indirect 2,
// immediate 3; any other value comes back unchanged.
int mode_bits(int cls);

// Parses one operand into the field at pos with mask; wanted is WANT_INT or
// WANT_FLOAT. Answers SRC_REG, SRC_DIR, SRC_IND, SRC_IMM or an error code.
// An indirect operand written with "%" right after ARn is cut in text itself.
int get_operand(char* text, OPFIELD& field, int pos, std::uint32_t mask, int wanted);

// Parses an indirect operand ("*" and ARn with a modifier) into the field's
// value in the form the mask selects: FFFF the 16-bit form of the
// two-operand instructions, FF the 8-bit form. Answers NO_ERR or an error.
int indirect_mode(char* text, OPFIELD& field, std::uint32_t mask);

} // namespace asmcore
