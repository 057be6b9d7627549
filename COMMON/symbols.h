// The symbol table with its name pool, and the section table: one of each
// per program, shared by the assembler core, the loaders, the link start-up
// and the debugger.
#pragma once

#include "COMMON/msgs.h"
#include "COMMON/strhelp.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

// One symbol.
struct XREF_TABLE {
    char* sptr;         // name, held in the pool `symbols`
    std::int32_t value; // address, integer, or the bits of a DSP float
    std::int8_t numt;   // number type: 1 integer, 2 float (list files may give 2-5)
    std::int8_t symt;   // symbol type: 1 variable, 2 label, 3 define, 0 evaluator temporary
};

// One section.
struct segments {
    std::int32_t start;  // start address
    std::int32_t offs;   // location counter while assembling; the end when converting
    std::int32_t length;
    char name[16];       // terminating NUL included
};

constexpr int SYM_ROWS = 1024;            // rows of SYM
constexpr int SYM_MAX = 1023;             // rows ever used
constexpr std::size_t SYMBOL_POOL = 10000; // characters of the name pool
constexpr std::size_t SYMBOL_RESERVE = 32; // pool bytes that must stay free to add a name
constexpr int SEG_ROWS = 32;              // rows of SEG
constexpr std::size_t SEG_NAME = 16;      // characters of a section name, NUL included

// Both tables, one record per program.
struct SymbolState {
    std::array<XREF_TABLE, SYM_ROWS> SYM{};
    int last_ref = 0;                          // rows of SYM in use
    std::array<char, SYMBOL_POOL> symbols{};   // the name pool
    char* symbol_ptr = symbols.data();         // next free byte of the pool
    int post_boot_sym = 0;                     // row count after the last link start-up
    char* post_boot_symbols = symbols.data();  // pool position after the last link start-up

    std::array<segments, SEG_ROWS> SEG{};
    int last_segment = 1; // section rows in use
    int current_seg = 1;  // the row whose location counter is "$"
};
extern SymbolState symbol_state;

// The tables by their own names.
inline constexpr std::array<XREF_TABLE, SYM_ROWS>& SYM = symbol_state.SYM;
inline constexpr int& last_ref = symbol_state.last_ref;
inline constexpr std::array<char, SYMBOL_POOL>& symbols = symbol_state.symbols;
inline constexpr char*& symbol_ptr = symbol_state.symbol_ptr;
inline constexpr int& post_boot_sym = symbol_state.post_boot_sym;
inline constexpr char*& post_boot_symbols = symbol_state.post_boot_symbols;
inline constexpr std::array<segments, SEG_ROWS>& SEG = symbol_state.SEG;
inline constexpr int& last_segment = symbol_state.last_segment;
inline constexpr int& current_seg = symbol_state.current_seg;

// Appends a symbol: MULT_REF when the name is present, FATAL_SYM1 when the
// table is full, FATAL_SYM2 when the pool has no room for the name, else NO_ERR.
MSGS xref_add(const char* name, std::uint32_t value, std::int8_t numt, std::int8_t symt);

// The 1-based row of the name, 0 when absent.
int symb_defined(const char* name);

// The 0-based row of the name, -1 when absent.
int ref_offs(const char* name);

// Sets the value of a symbol; NO_REF when absent.
MSGS ref_mod(const char* name, std::uint32_t value);

// Sets value, number type and symbol type of a symbol; NO_REF when absent.
MSGS xref_mod2(const char* name, std::uint32_t value, std::int8_t numt, std::int8_t symt);

// Looks up the name after skipping leading blanks, tabs, commas and colons
// (a CR, LF or ";" there ends it). Found: stores the value and returns 1 for
// a label, else the number type. Absent: returns 0 and stores nothing.
std::int8_t ref_value(const char* name, std::int32_t* value);

// The first label whose value is the address: `out` becomes `blanks` blanks
// and the label's name cut to 12 characters and at its first ":"; result 1.
// No such label: `out` becomes empty, result 0. `out` must hold blanks + 13.
int get_label(char* out, std::uint32_t address, int blanks);

// Level 0 empties the symbol table; any other level drops every symbol
// defined after the last link start-up.
void Symbol_Clear(int level);

// Empties the name of every define (symt 3) so that lookups no longer find
// it; the rows and their pool space stay.
void remove_defines();

// Both tables back to their state at program start.
void reset_symbols();

} // namespace common
