// The disassembler: one 32-bit instruction word at a target address becomes
// one line of assembly text that the assembler reads back. A word that is no
// instruction of the selected set comes out as a ".word" data line.
#pragma once

#include <array>
#include <cstdint>

namespace asmcore {

constexpr int DASM_TEXT = 80;         // size of every output text, NUL included
constexpr int DASM_HASH_SIZE = 512;   // entries of dasm_hash, one per top nine bits

// Row of opcode_table for each value of word >> 23, or -1: search the table.
extern std::array<int16_t, DASM_HASH_SIZE> dasm_hash;
extern uint32_t Hash_hit;      // lookups the hash answered
extern uint32_t Hash_miss;     // lookups that searched the table
extern uint32_t dasm_pc;       // address of the word being disassembled
extern uint16_t dasm_dp;       // data page of direct operands
extern int16_t ext_codes;      // 1: register codes allowed in parallel fields
extern int LDP_as_LDI;         // 1: a data-page load shows as LDP

// Sets the module's state back to its initial values (the hash unbuilt).
void reset_disasm();

// Fills dasm_hash; the first lookup does it when nobody has.
void Init_Dasm_Hash();

// The row of the word: through the hash, else the first row that fits.
int find_opcode(uint32_t word);

// Writes the line for `word` at `address` into out (at least DASM_TEXT
// characters). Answers 0 for an instruction, 1 for a ".word" line.
int Disassemble(uint32_t address, uint32_t word, char* out);

// Text helpers of the decoders; every text holds at most DASM_TEXT - 1
// characters and is cut there.
void put_operands2(char* out, const char* a, const char* b);
void put_operands3(char* out, const char* a, const char* b, const char* c);
void split_par(const char* text, char* first, char* second, const char* sep);

}  // namespace asmcore
