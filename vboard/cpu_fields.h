// The fields of the instruction word, class by class, as the decoder and
// the executing processor both read them (the same layout the assembler and
// the disassembler use).
#pragma once

#include <cstdint>

namespace vboard::fields {

// Two-operand classes: operation 31-23, G 22-21, destination 20-16, source 15-0.
constexpr uint32_t op9(uint32_t w) { return w >> 23; }
constexpr uint32_t g(uint32_t w) { return (w >> 21) & 3; }
constexpr uint32_t dst(uint32_t w) { return (w >> 16) & 0x1F; }
constexpr uint32_t lo(uint32_t w) { return w & 0xFFFF; }
// 16-bit indirect field: modifier 15-11, ARn 10-8, displacement 7-0.
constexpr uint32_t mod16(uint32_t w) { return (w >> 11) & 0x1F; }
constexpr uint32_t ar16(uint32_t w) { return (w >> 8) & 7; }
constexpr uint32_t disp16(uint32_t w) { return w & 0xFF; }
// Conditional loads: condition 27-23.
constexpr uint32_t load_cond(uint32_t w) { return (w >> 23) & 0x1F; }

// Three-operand classes: T 22-21, source fields 15-8 (s1) and 7-0 (s2).
constexpr uint32_t t(uint32_t w) { return (w >> 21) & 3; }
constexpr uint32_t s1(uint32_t w) { return (w >> 8) & 0xFF; }
constexpr uint32_t s2(uint32_t w) { return w & 0xFF; }
// An 8-bit indirect field: modifier in bits 7-3, ARn in bits 2-0.
constexpr uint32_t mod8(uint32_t f) { return f >> 3; }
constexpr uint32_t ar8(uint32_t f) { return f & 7; }

// Parallel multiply: P 25-24, destinations 23 (R0/R1) and 22 (R2/R3),
// registers 21-19 (D) and 18-16 (C).
constexpr uint32_t p(uint32_t w) { return (w >> 24) & 3; }
constexpr uint32_t pmpy_d1(uint32_t w) { return (w >> 23) & 1; }
constexpr uint32_t pmpy_d2(uint32_t w) { return 2 + ((w >> 22) & 1); }
constexpr uint32_t reg_d(uint32_t w) { return (w >> 19) & 7; }
constexpr uint32_t reg_c(uint32_t w) { return (w >> 16) & 7; }

// Parallel store: operation 31-25, r1 24-22, r2 21-19, r3 18-16.
constexpr uint32_t op7(uint32_t w) { return w >> 25; }
constexpr uint32_t r1(uint32_t w) { return (w >> 22) & 7; }
constexpr uint32_t r2(uint32_t w) { return (w >> 19) & 7; }
constexpr uint32_t r3(uint32_t w) { return (w >> 16) & 7; }

// Flow: operation 31-26, B 25, ARn 24-22, D 21, condition 20-16.
constexpr bool relative(uint32_t w) { return (w >> 25) & 1; }
constexpr uint32_t counter(uint32_t w) { return (w >> 22) & 7; }
constexpr bool delayed(uint32_t w) { return (w >> 21) & 1; }
constexpr uint32_t cond(uint32_t w) { return (w >> 16) & 0x1F; }
// Long branches: the address 23-0.
constexpr uint32_t address(uint32_t w) { return w & 0xFFFFFF; }

// Condition codes 0-20 except 11.
constexpr bool cond_valid(uint32_t c) { return c <= 20 && c != 11; }

// Operations of the two-operand classes (bits 31-23).
enum Op2 : uint32_t {
    ABSF = 0x00, ABSI, ADDC, ADDF, ADDI, AND, ANDN, ASH, CMPF, CMPI, FIX, FLOAT,
    IDLE, LDE, LDF, LDFI, LDI, LDII, LDM, LSH, MPYF, MPYI, NEGB, NEGF, NEGI, NOP,
    NORM, NOT, POP, POPF, PUSH, PUSHF, OR, POWER, RND, ROL, ROLC, ROR, RORC, RPTS,
    STF, STFI, STI, STII, SIGI, SUBB, SUBC, SUBF, SUBI, SUBRB, SUBRF, SUBRI, TSTB,
    XOR, IACK,
};

// Operations of the three-operand classes (bits 31-23).
enum Op3 : uint32_t {
    ADDC3 = 0x40, ADDF3, ADDI3, AND3, ANDN3, ASH3, CMPF3, CMPI3, LSH3, MPYF3, MPYI3,
    OR3, SUBB3, SUBF3, SUBI3, TSTB3, XOR3,
};

// Parallel pairs with a store or a second load (bits 31-25).
enum OpPar : uint32_t {
    STF_STF = 0x60, STI_STI, LDF_LDF, LDI_LDI, ABSF_STF, ABSI_STI, ADDF3_STF,
    ADDI3_STI, AND3_STI, ASH3_STI, FIX_STI, FLOAT_STF, LDF_STF, LDI_STI, LSH3_STI,
    MPYF3_STF, MPYI3_STI, NEGF_STF, NEGI_STI, NOT_STI, OR3_STI, SUBF3_STF,
    SUBI3_STI, XOR3_STI,
};

// The breakpoint word the debugger plants.
constexpr uint32_t kBreakpointWord = 0x74000008;

} // namespace vboard::fields
