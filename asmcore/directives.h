// The assembler's directives: data words in every number format and as
// packed text, reserved and filled blocks, alignment, symbols, conditional
// assembly, repeated and included text, the entry point and the end. Data
// words go through emit_word: into the list file for the assembler program,
// into target memory for the debugger.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"

namespace asmcore {

constexpr int IF_STACK_DEPTH = 16;  // saved states of nested .if levels
constexpr int LOOP_MAX = 1024;      // largest .loop count
constexpr int SPACE_MAX = 1024;     // largest .space and .fill count

// Writes words to target memory for the debugger. The assembler program
// never sets it (its default, putmem_stub, reports success without a
// transfer); the debugger installs the kernel's putmem.
using AsmMemWrite = common::MSGS (*)(std::uint32_t address, std::uint32_t count, const std::uint32_t* data);
common::MSGS putmem_stub(std::uint32_t address, std::uint32_t count, const std::uint32_t* data);

// The directives' state, one record per program.
struct DirectiveState {
    // Conditional assembly. asm_on is 1 while lines are assembled, 0 inside
    // a disabled block; if_level counts the open .if/.ifdef/.ifndef levels
    // and if_stack holds the asm_on saved by each of the first 16. Levels
    // beyond those are refused when opened and keep no saved state: nothing
    // inside them can change asm_on, so their saved state is always the
    // current one.
    char asm_on = 1;
    int if_level = 0;
    char if_stack[IF_STACK_DEPTH] = {};

    // Repetition: loop_count is the count of the current .loop block (the
    // assembler program counts it down), loop_left is loop_count + 1 at
    // .loop, one less after each .endloop.
    std::int32_t loop_count = 0;
    int loop_left = 0;

    // Set by .global, .globl, .ref and .def; the assembler program then
    // shows its caution once.
    char global_seen = 0;

    AsmMemWrite asm_putmem = putmem_stub;
};
extern DirectiveState directive_state;

// The state by its own names.
inline constexpr char& asm_on = directive_state.asm_on;
inline constexpr int& if_level = directive_state.if_level;
inline constexpr char (&if_stack)[IF_STACK_DEPTH] = directive_state.if_stack;
inline constexpr std::int32_t& loop_count = directive_state.loop_count;
inline constexpr int& loop_left = directive_state.loop_left;
inline constexpr char& global_seen = directive_state.global_seen;
inline constexpr AsmMemWrite& asm_putmem = directive_state.asm_putmem;

// Carries out the directive of the line cut into ARGS by split_line, whose
// result is n. numt is the number type a label on the line gets; the
// floating-point data directives set it to 2. Answers DIR_NO_ERR, d_nocode
// when there was nothing to do, the directive's code as a usage error, or a
// code for the line assembler (d_loop_start, d_loop_end, d_inc, d_end ...).
common::MSGS do_directive(const char* line, int n, int& numt);

// The code of a directive keyword, d_err for none. Lower-cases the text in
// place; sets ext_codes for .xon and .xoff.
common::MSGS directive_code(char* keyword);

// One data word at the address: in the debugger written to target memory
// (a failed write answers its code), otherwise the data line
// "0x%08lx 0x%08lx <name>" in the list file.
common::MSGS emit_word(std::uint32_t address, std::uint32_t word, const char* name);

// Overwrites value and types of row `row` of SYM.
common::MSGS sym_set(std::int32_t value, std::int8_t numt, std::int8_t symt, int row);

// A fresh record: the directive state and the memory hook back to their
// initial values.
void reset_directives();

} // namespace asmcore
