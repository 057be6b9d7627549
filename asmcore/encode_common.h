// What the class encoders share: the instruction classes they tell rows
// apart by, cutting the operand text into ARGS, filling fields, and handing a
// rewritten line back to the line assembler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "COMMON/msgs.h"
#include "asmcore/opcodes.h"

namespace asmcore {

// Instruction classes (the `id` of a row) the encoders tell apart beyond
// those the opcode table already names.
enum : int16_t {
    ID_ADDF = 2, ID_CMPF = 3, ID_MPYF = 9, ID_RND = 13, ID_SUBF = 14, ID_NORM = 16,
    ID_AND = 20, ID_ANDN = 21, ID_NOT = 33, ID_OR = 36, ID_TSTB = 53, ID_XOR = 54,
    ID_ADDF3_STF = 66, ID_ADDI3_STI = 67, ID_AND3_STI = 68, ID_ASH3_STI = 69,
    ID_LSH3_STI = 74, ID_MPYF3_STF = 75, ID_MPYI3_STI = 76, ID_OR3_STI = 80,
    ID_SUBF3_STF = 81, ID_SUBI3_STI = 82, ID_XOR3_STI = 83,
    ID_ADDF3 = 99, ID_MPYF3 = 101, ID_SUBF3 = 102,
};

// Longest operand text an encoder takes; a longer one is refused rather
// than cut, so that no operand silently loses its tail.
constexpr std::size_t MAX_OPERAND_TEXT = 79;

// Cuts the operand text into ARGS from field 0 and answers the number of
// fields, or -1 for a text longer than MAX_OPERAND_TEXT.
int load_operands(const char* operands);

// True for the operand classes SRC_REG to SRC_IMM, false for an error code.
bool is_operand_class(int r);

// An operand routine's answer as the encoder's code.
inline common::MSGS as_msgs(int code)
{
    return static_cast<common::MSGS>(code);
}

// The row's opcode and mask into the record.
void take_row_word(int row, INSTR& ins);

// Sets a field of the record.
void set_field(OPFIELD& field, int pos, std::uint32_t mask, std::int32_t value);

// Assembles " " + the row's mnemonic + "3 " + the operand text in place of
// the two-operand line and answers what that gives.
common::MSGS rewrite_as_three(int row, INSTR& ins, const char* operands);

} // namespace asmcore
