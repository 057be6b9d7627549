// The DSP's instruction set as one table: every row names an instruction
// (mnemonic, fixed bits) and the class encoder and decoder that handle it.
// The assembler searches it by mnemonic, the disassembler by word; the
// instruction record INSTR and pack_opcode turn an encoder's fields into
// the 32-bit word.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace asmcore {

constexpr int OPC_ROWS = 432;        // rows of opcode_table, end row included
constexpr int OPC_END_ROW = 431;     // the ".word" row that fits every word
constexpr int MNEM_SIZE = 16;        // room for the longest mnemonic and its NUL

// Instruction classes (`id`) that the code refers to by value.
enum : int16_t {
    ID_ABSF = 1, ID_POPF = 11, ID_PUSHF = 12,
    ID_FLOAT = 4, ID_LDFI = 7, ID_LDM = 8, ID_FIX = 24,
    ID_ABSI = 17, ID_ADDC = 18, ID_ADDI = 19, ID_ASH = 22, ID_CMPI = 23,
    ID_LDP = 25, ID_LDI = 26, ID_LDII = 27, ID_LSH = 28, ID_MPYI = 29,
    ID_NEGB = 30, ID_NEGI = 31, ID_NOP = 32, ID_POP = 34, ID_PUSH = 35,
    ID_ROL = 37, ID_ROLC = 38, ID_ROR = 39, ID_RORC = 40, ID_RPTS = 41,
    ID_STF = 42, ID_STFI = 43, ID_STI = 44, ID_STIK = 45, ID_STII = 46,
    ID_SUBB = 48, ID_SUBC = 49, ID_SUBI = 50, ID_SUBRB = 51, ID_SUBRI = 52,
    ID_IACK = 55,
    ID_STF_STF = 60, ID_STI_STI = 61, ID_LDF_LDF = 62, ID_LDI_LDI = 63,
    ID_ABSF_STF = 64, ID_ABSI_STI = 65,
    ID_FIX_STI = 70, ID_FLOAT_STF = 71, ID_LDF_STF = 72, ID_LDI_STI = 73,
    ID_NEGF_STF = 77, ID_NEGI_STI = 78, ID_NOT_STI = 79,
    ID_CMPI3 = 89, ID_TSTB3 = 95, ID_CMPF3 = 100,
    ID_DB = 103, ID_DBD = 104, ID_B = 105, ID_BD = 106,
    ID_LDICOND = 107, ID_LDFCOND = 108, ID_CALLCOND = 109,
    ID_RETICOND = 110, ID_RETSCOND = 111,
    ID_TRAP = 113, ID_TRAP6X = 114,
    ID_LDA = 123, ID_FRIEEE = 124, ID_TOIEEE = 125, ID_WORD = 126,
};

// One variable part of an instruction word: value's low bits (mask) at pos.
struct OPFIELD {
    int16_t pos;
    int32_t value;
    uint32_t mask;      // 0: the field adds nothing to the word
};

// What an encoder hands to pack_opcode.
struct INSTR {
    uint32_t opcode;
    uint32_t mask;
    OPFIELD fld[7];
};

// Class encoder: (row index, record to fill, operand text) -> MSGS code.
using EncodeFn = common::MSGS (*)(int row, INSTR& ins, const char* operands);
// Class decoder: (row index, low half, high half, out of 80 chars) -> 0 text
// written, 1 the word is no valid instance of the row.
using DecodeFn = int (*)(int row, uint16_t lo, uint16_t hi, char* out);

struct OPCODE_TBL {
    int16_t id;             // instruction class, 1-126
    char mnem[MNEM_SIZE];   // upper case; a parallel pair as "A || B"
    uint32_t mask;          // 1 at every bit the row fixes
    uint32_t opcode;        // values of the fixed bits
    EncodeFn encode;
    DecodeFn decode;
};

extern const std::array<OPCODE_TBL, OPC_ROWS> opcode_table;

struct OpcodeState {
    // 1 selects the K5x set: the K6x-only rows and registers are refused.
    int K5x_mode = 1;
};
extern OpcodeState opcode_state;

inline constexpr int& K5x_mode = opcode_state.K5x_mode;

// A fresh record: the module's flags back to their initial values.
void reset_opcodes();

// The instruction word of a filled record.
uint32_t pack_opcode(const INSTR& ins);

// 1 for the rows that only the K6x family has (STIK, TRAP6x, LDA, FRIEEE,
// TOIEEE), else 0. A row index outside the table answers 0.
int is_k6x_only(int row);

// The first row whose mnemonic is exactly `mnemonic` (upper case), as a
// search from the top of the table finds it; OPC_END_ROW, the ".word" row,
// when no row has that mnemonic.
int find_mnemonic(const char* mnemonic);

}  // namespace asmcore
