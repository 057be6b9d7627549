// What the class encoders share: the instruction classes they tell rows
// apart by, cutting the operand text into ARGS, filling fields, and handing a
// rewritten line back to the line assembler.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"
#include "asmcore/opcodes.h"

namespace asmcore {

// Instruction classes (the `id` of a row) the encoders treat specially.
namespace row_id {
constexpr int ABSF = 1, ADDF = 2, CMPF = 3, FLOAT = 4, MPYF = 9, POPF = 11, PUSHF = 12,
              RND = 13, SUBF = 14, NORM = 16, FIX = 24;
constexpr int ABSI = 17, ADDC = 18, ADDI = 19, AND = 20, ANDN = 21, ASH = 22, CMPI = 23,
              LDP = 25, LSH = 28, MPYI = 29, NOP = 32, NOT = 33, POP = 34, PUSH = 35, OR = 36,
              ROL = 37, ROLC = 38, ROR = 39, RORC = 40, RPTS = 41, STF = 42, STFI = 43,
              STI = 44, STIK = 45, STII = 46, SUBB = 48, SUBI = 50, TSTB = 53, XOR = 54,
              IACK = 55, LDA = 123, FRIEEE = 124;
constexpr int STF_STF = 60, STI_STI = 61, LDF_LDF = 62, LDI_LDI = 63, ABSF_STF = 64,
              ABSI_STI = 65, ADDF3_STF = 66, ADDI3_STI = 67, AND3_STI = 68, ASH3_STI = 69,
              FIX_STI = 70, FLOAT_STF = 71, LDF_STF = 72, LDI_STI = 73, LSH3_STI = 74,
              MPYF3_STF = 75, MPYI3_STI = 76, NEGF_STF = 77, NEGI_STI = 78, NOT_STI = 79,
              OR3_STI = 80, SUBF3_STF = 81, SUBI3_STI = 82, XOR3_STI = 83;
constexpr int CMPI3 = 89, TSTB3 = 95, ADDF3 = 99, CMPF3 = 100, MPYF3 = 101, SUBF3 = 102;
constexpr int DB = 103, DBD = 104, B = 105, BD = 106, CALLCOND = 109, RETI = 110, RETS = 111;
constexpr int TRAP = 113, TRAP6X = 114;
} // namespace row_id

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
