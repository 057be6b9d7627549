// The class decoders of the opcode table: each checks the free fields of a
// word that fits its row and writes the line of assembly text. They answer
// 0 when they wrote the text and 1 when the word is no valid instance of the
// row; they are reached only through the table's `decode` field.
#pragma once

#include <cstdint>

namespace asmcore {

int dasm_float(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_integer(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_par_mpy(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_par_store(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_three_int(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_three_float(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_branch(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_trap(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_noarg(int row, uint16_t lo, uint16_t hi, char* out);
int dasm_long(int row, uint16_t lo, uint16_t hi, char* out);

}  // namespace asmcore
