// The disassembler: one 32-bit instruction word at a target address becomes
// one line of assembly text that the assembler reads back. A word that is no
// instruction of the selected set comes out as a ".word" data line.
#pragma once

#include <array>
#include <cstdint>

namespace asmcore {

constexpr int DASM_TEXT = 80;         // size of every output text, NUL included
constexpr int DASM_HASH_SIZE = 512;   // entries of dasm_hash, one per top nine bits

// The disassembler's state, one record per program.
struct DisasmState {
    // Row of opcode_table for each value of word >> 23, or -1: search the
    // table. Built by Init_Dasm_Hash, or by the first lookup without it.
    std::array<int16_t, DASM_HASH_SIZE> dasm_hash = [] {
        std::array<int16_t, DASM_HASH_SIZE> unbuilt{};
        unbuilt.fill(-1);
        return unbuilt;
    }();
    uint32_t Hash_hit = 0;      // lookups the hash answered
    uint32_t Hash_miss = 0;     // lookups that searched the table
    uint32_t dasm_pc = 0;       // address of the word being disassembled
    uint16_t dasm_dp = 0x80;    // data page of direct operands
    int16_t ext_codes = 0;      // 1: register codes allowed in parallel fields
    int LDP_as_LDI = 0;         // 1: a data-page load shows as LDP

    // The lookup's own: whether the hash is built, and for each top-nine-bit
    // value the first row whose fixed top bits agree with it.
    bool hash_built = false;
    std::array<int16_t, DASM_HASH_SIZE> search_start{};
};
extern DisasmState disasm_state;

// The state by its own names.
inline constexpr std::array<int16_t, DASM_HASH_SIZE>& dasm_hash = disasm_state.dasm_hash;
inline constexpr uint32_t& Hash_hit = disasm_state.Hash_hit;
inline constexpr uint32_t& Hash_miss = disasm_state.Hash_miss;
inline constexpr uint32_t& dasm_pc = disasm_state.dasm_pc;
inline constexpr uint16_t& dasm_dp = disasm_state.dasm_dp;
inline constexpr int16_t& ext_codes = disasm_state.ext_codes;
inline constexpr int& LDP_as_LDI = disasm_state.LDP_as_LDI;

// A fresh record: the module's state back to its initial values (the hash
// unbuilt).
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
