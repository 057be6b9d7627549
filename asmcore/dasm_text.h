// Building blocks of the disassembler's text: a bounded line writer with
// the number formats the lines use, and the operand texts (registers,
// direct addresses, the indirect forms, register codes of parallel fields).
// Every text is cut at DASM_TEXT - 1 characters.
#pragma once

#include "asmcore/disasm.h"

#include <cstdint>

namespace asmcore {

// Appends to a NUL-terminated text of DASM_TEXT characters, never past it.
struct Line {
    char* buf;
    int len;

    // Starts writing at the end of the text already in b.
    static Line at_end(char* b);
    // Empties b and starts writing at its beginning.
    static Line empty(char* b);

    void put(const char* s);
    void put_char(char c);
    void put_unsigned(uint32_t v);                  // "%u"
    void put_signed(int32_t v, bool plus = false);  // "%d", or "%+d"
    void put_hex(uint32_t v, int width);            // "%0<width>x", lower case
};

// The ".word" data line of a word: ".word 0%08xh".
void word_line(char* out, uint32_t word);

// Condition names by code 0-20 (code 11 has none).
extern const char* const cond_names[21];

// Indirect operand formats by 5-bit modifier: "%.1d" takes n of ARn, "%d"
// the displacement (modifiers 0-7), a "%" at the end stands for itself
// (circular addressing). Modifiers 26-31 are refused before printing.
extern const char* const ind_formats[32];

// Operand texts. Each writes into t (DASM_TEXT characters) and answers false
// when the field is no valid operand, which refuses the word.
bool direct_text(char* t, uint16_t lo);                 // "@label" or "@0%04xH"
bool indirect16_text(char* t, uint16_t lo);             // G 2 of the two-operand forms
bool indirect8_text(char* t, unsigned field);           // 8-bit field, displacement 1
bool parallel_field_text(char* t, unsigned field);      // 8-bit field or register code

// 1 when an 8-bit parallel field is a register code (its top three bits set).
inline bool is_reg_code(unsigned field)
{
    return (field & 0xE0) == 0xE0;
}

// Copies at most DASM_TEXT - 1 characters of s into t.
void copy_text(char* t, const char* s);

}  // namespace asmcore
