// Which words the processor executes: the instructions of the K5x set, class
// by class, with the same field rules by which the disassembler accepts or
// refuses a word (K6x-only words and register codes in the 8-bit fields of
// the parallel instructions are refused too), with one exception: LDM of an
// immediate whose exponent field is not 0, which the disassembler does not
// show but the processor executes (it takes only the sign and fraction).
// The executing code relies on this check and does not repeat it.
#include "vboard/cpu.h"
#include "vboard/cpu_fields.h"

namespace vboard {
namespace {

using namespace fields;

bool reg_ok(uint32_t r, uint32_t limit) { return r <= limit; }

// A 16-bit indirect field: 26 modifiers; those without a displacement need
// bits 7-0 clear.
bool indirect16_ok(uint32_t w)
{
    uint32_t mod = mod16(w);
    return mod <= 25 && (mod < 8 || disp16(w) == 0);
}

bool indirect8_ok(uint32_t f) { return mod8(f) <= 25; }

// The source of a two-operand word by G; `reg_limit` the highest register.
bool source_ok(uint32_t w, uint32_t reg_limit)
{
    switch (g(w)) {
    case 0: return lo(w) <= reg_limit;
    case 2: return indirect16_ok(w);
    default: return true;
    }
}

bool memory_source(uint32_t w) { return g(w) == 1 || g(w) == 2; }

bool float2_ok(uint32_t w, bool float_source)
{
    if (dst(w) > 7)
        return false;
    return source_ok(w, float_source ? 7 : 27);
}

bool two_operand_ok(uint32_t w)
{
    uint32_t op = op9(w);
    switch (op) {
    case ABSF: case ADDF: case CMPF: case LDE: case LDF: case LDM: case MPYF: case NEGF:
    case RND: case SUBF: case SUBRF: case NORM:
        return float2_ok(w, true);
    case FLOAT:
        return float2_ok(w, false);
    case LDFI:
        return memory_source(w) && float2_ok(w, true);
    case FIX:
        return dst(w) <= 27 && source_ok(w, 7);
    case POPF: case PUSHF:
        return (w & 0xFFE0FFFF) == (op << 23 | 0x00200000) && dst(w) <= 7;
    case POP: case PUSH:
        return (w & 0xFFE0FFFF) == (op << 23 | 0x00200000) && dst(w) <= 27;
    case ABSI: case ADDC: case ADDI: case AND: case ANDN: case ASH: case CMPI:
    case LDI: case LSH: case MPYI: case NEGB: case NEGI: case NOT: case OR:
    case SUBB: case SUBC: case SUBI: case SUBRB: case SUBRI: case TSTB: case XOR:
        return dst(w) <= 27 && source_ok(w, 27);
    case LDII:
        return memory_source(w) && dst(w) <= 27 && source_ok(w, 27);
    case NOP:
        return dst(w) == 0 && (g(w) == 0 || g(w) == 2) && source_ok(w, 27);
    case ROL: return (w & 0xFFE0FFFF) == 0x11E00001 && dst(w) <= 27;
    case ROLC: return (w & 0xFFE0FFFF) == 0x12600001 && dst(w) <= 27;
    case ROR: return (w & 0xFFE0FFFF) == 0x12E0FFFF && dst(w) <= 27;
    case RORC: return (w & 0xFFE0FFFF) == 0x1360FFFF && dst(w) <= 27;
    case RPTS: return dst(w) == kRC && source_ok(w, 27);
    case STF: case STFI:
        return memory_source(w) && dst(w) <= 7 && source_ok(w, 27);
    case STI: // G 0 and 3 are the K6x's STIK
    case STII:
        return memory_source(w) && dst(w) <= 27 && source_ok(w, 27);
    case IACK:
        return dst(w) == 0 && memory_source(w) && source_ok(w, 27);
    case IDLE: return w == 0x06000000 || w == 0x06000001;
    case POWER: return w == 0x10800000 || w == 0x10800001;
    case SIGI: return w == 0x16000000;
    default: return false; // TOIEEE, FRIEEE, LDA (K6x only) and unused operations
    }
}

bool three_operand_ok(uint32_t w)
{
    uint32_t op = op9(w);
    if (op > XOR3)
        return false;
    bool is_float = op == ADDF3 || op == CMPF3 || op == MPYF3 || op == SUBF3;
    bool no_dst = op == CMPF3 || op == CMPI3 || op == TSTB3;
    uint32_t limit = is_float ? 7 : 27;
    if (no_dst ? dst(w) != 0 : dst(w) > limit)
        return false;
    uint32_t mode = t(w);
    bool ok1 = mode & 1 ? indirect8_ok(s1(w)) : reg_ok(s1(w), limit);
    bool ok2 = mode & 2 ? indirect8_ok(s2(w)) : reg_ok(s2(w), limit);
    return ok1 && ok2;
}

bool parallel_ok(uint32_t w)
{
    if (!indirect8_ok(s1(w)) || !indirect8_ok(s2(w)))
        return false;
    if ((w >> 30) == 2) // parallel multiply
        return (w >> 26) <= 0x23;
    uint32_t op = op7(w);
    if (op > XOR3_STI)
        return false;
    switch (op) {
    case LDF_LDF: case LDI_LDI: return r3(w) == 0;
    case STF_STF: case STI_STI: case ABSF_STF: case ABSI_STI: case FIX_STI:
    case FLOAT_STF: case LDF_STF: case LDI_STI: case NEGF_STF: case NEGI_STI:
    case NOT_STI:
        return r2(w) == 0;
    default: return true;
    }
}

bool flow_ok(uint32_t w)
{
    uint32_t top = w >> 24;
    switch (top) {
    case 0x60: case 0x61: case 0x62: case 0x64: return true; // BR, BRD, CALL, RPTB
    case 0x66: return w == 0x66000000;                        // SWI
    case 0x74: // TRAPcond; TRAP6x words are K6x only, but for the breakpoint
        if (w == kBreakpointWord)
            return true;
        return (w & 0xFFE0FFE0) == 0x74000020 && cond_valid(cond(w));
    case 0x78:
        return (w & 0xFF60FFFF) == 0x78000000 && cond_valid(cond(w)); // RETIcond, RETScond
    default: break;
    }
    uint32_t op6 = w >> 26;
    bool target_ok = relative(w) || lo(w) <= 27;
    switch (op6) {
    case 0x1A: // Bcond, BcondD
        return counter(w) == 0 && cond_valid(cond(w)) && target_ok;
    case 0x1B: // DBcond, DBcondD
        return cond_valid(cond(w)) && target_ok;
    case 0x1C: // CALLcond
        return counter(w) == 0 && !delayed(w) && cond_valid(cond(w)) && target_ok;
    default: return false;
    }
}

} // namespace

bool cpu_word_legal(uint32_t w)
{
    switch (w >> 29) {
    case 0: return two_operand_ok(w);
    case 1: return three_operand_ok(w);
    case 2: // LDFcond (0100), LDIcond (0101)
        if ((w >> 28) == 4)
            return cond_valid(load_cond(w)) && float2_ok(w, true);
        if ((w >> 28) == 5)
            return cond_valid(load_cond(w)) && dst(w) <= 27 && source_ok(w, 27);
        return false;
    case 3: return flow_ok(w);
    default: return parallel_ok(w);
    }
}

} // namespace vboard
