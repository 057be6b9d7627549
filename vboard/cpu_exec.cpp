// The processor's instructions: operands by addressing mode, the integer,
// logic, shift and float operations with their status flags, the parallel
// pairs, and the flow instructions. Words reach here only after the decoder
// has accepted them, so the field checks are not repeated.
//
// How the flags go (kept in one place):
// - ABSI and MPYI set N, Z and V and leave C as it was; SUBC changes no flag.
// - The parallel loads (LDF || LDF, LDI || LDI, LDF || STF, LDI || STI) change
//   no flags; the other pairs with a store set the flags of their operation;
//   the parallel multiplies clear N and Z, set V and UF when either half
//   overflows or underflows, and leave C as it was.
// - NORM of a non-zero mantissa with exponent -128 underflows like any other
//   result below the smallest exponent (zero, UF); only a zero mantissa gives
//   a plain zero.
// - Of two indirect fields in one word, the one in bits 7-0 is worked out
//   (and its ARn updated) first.
// - A TRAP with a vector other than 8, and SWI, stop the program as an
//   illegal word does: the board has no trap table.
#include "vboard/cpu_fields.h"
#include "vboard/cpu_float.h"
#include "vboard/cpu_internal.h"

namespace vboard {
namespace {

using namespace fields;

constexpr uint32_t kArith = kStN | kStZ | kStV | kStC | kStUF;
constexpr uint32_t kFloat = kStN | kStZ | kStV | kStUF;
constexpr uint32_t kLoad = kStN | kStZ | kStV | kStUF;
constexpr uint32_t kKeepC = kStN | kStZ | kStV | kStUF; // ABSI, MPYI, the parallel multiplies

// ---- Status flags ----------------------------------------------------------

uint32_t nz(uint32_t v)
{
    return (v & 0x80000000u ? kStN : 0) | (v == 0 ? kStZ : 0);
}

uint32_t nz(fp::Ext x)
{
    return (fp::is_negative(x) ? kStN : 0) | (fp::is_zero(x) ? kStZ : 0);
}

// Replaces the flags in `affected` by `set`, latching V and UF.
void set_flags(Cpu& c, uint32_t affected, uint32_t set)
{
    uint32_t latched = (set & kStV ? kStLV : 0) | (set & kStUF ? kStLUF : 0);
    c.reg[kST] = (c.reg[kST] & ~affected) | set | latched;
}

bool cond_true(uint32_t st, uint32_t code)
{
    bool cf = st & kStC, vf = st & kStV, zf = st & kStZ, nf = st & kStN, uf = st & kStUF;
    switch (code) {
    case 0: return true;
    case 1: return cf;
    case 2: return cf || zf;
    case 3: return !cf && !zf;
    case 4: return !cf;
    case 5: return zf;
    case 6: return !zf;
    case 7: return nf;
    case 8: return nf || zf;
    case 9: return !nf && !zf;
    case 10: return !nf;
    case 12: return !vf;
    case 13: return vf;
    case 14: return !uf;
    case 15: return uf;
    case 16: return !(st & kStLV);
    case 17: return st & kStLV;
    case 18: return !(st & kStLUF);
    case 19: return st & kStLUF;
    case 20: return zf || uf;
    default: return false;
    }
}

// ---- Registers -------------------------------------------------------------

fp::Ext freg(const Cpu& c, uint32_t r) { return {c.exp[r], c.reg[r]}; }

void set_freg(Cpu& c, uint32_t r, fp::Ext x)
{
    c.exp[r] = x.exp;
    c.reg[r] = x.m;
}

// ---- Addresses -------------------------------------------------------------

// ARn arithmetic works on the low 24 bits and leaves the upper 8 alone.
uint32_t ar_add(uint32_t ar, uint32_t step)
{
    return (ar & ~kAddressMask) | ((ar + step) & kAddressMask);
}

// Circular addressing: the buffer of BK words starts where the low K bits of
// ARn are 0, 2^K > BK; a step that leaves 0..BK-1 wraps by BK, once.
uint32_t circular(const Cpu& c, uint32_t ar, int64_t step)
{
    uint32_t bk = c.reg[kBK] & kAddressMask;
    uint32_t low = bk == 0 ? 0 : (1u << fp::bit_length(bk)) - 1;
    int64_t index = (ar & low) + step;
    if (index >= static_cast<int64_t>(bk))
        index -= bk;
    else if (index < 0)
        index += bk;
    return (ar & ~low) | (static_cast<uint32_t>(index) & low);
}

uint32_t reverse24(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 24; ++i, v >>= 1)
        r = (r << 1) | (v & 1);
    return r;
}

// ARn + IR0 with the carry propagated from the high bits to the low ones.
uint32_t bit_reversed(uint32_t ar, uint32_t ir0)
{
    uint32_t sum = reverse24((reverse24(ar & kAddressMask) + reverse24(ir0 & kAddressMask)) & kAddressMask);
    return (ar & ~kAddressMask) | sum;
}

// The address of an indirect operand, ARn updated as the modifier says.
uint32_t indirect(Cpu& c, uint32_t mod, uint32_t n, uint32_t disp)
{
    uint32_t& ar = c.reg[kAR0 + n];
    uint32_t old = ar;
    if (mod == 24)
        return old;
    if (mod == 25) {
        ar = bit_reversed(ar, c.reg[kIR0]);
        return old;
    }
    // A displacement is 0-255; IR0 and IR1 are signed 32-bit steps.
    uint32_t group = mod >> 3;
    int64_t step = group == 0 ? int64_t{disp} : int64_t{static_cast<int32_t>(c.reg[group == 1 ? kIR0 : kIR1])};
    uint32_t bits = static_cast<uint32_t>(step);
    switch (mod & 7) {
    case 0: return old + bits;
    case 1: return old - bits;
    case 2: return ar = ar_add(old, bits);
    case 3: return ar = ar_add(old, 0u - bits);
    case 4: ar = ar_add(old, bits); return old;
    case 5: ar = ar_add(old, 0u - bits); return old;
    case 6: ar = circular(c, old, step); return old;
    default: ar = circular(c, old, -step); return old;
    }
}

uint32_t indirect16(Cpu& c, uint32_t w) { return indirect(c, mod16(w), ar16(w), disp16(w)); }
uint32_t indirect8(Cpu& c, uint32_t f) { return indirect(c, mod8(f), ar8(f), 1); }

uint32_t direct(const Cpu& c, uint32_t w) { return (c.reg[kDP] & 0xFF) << 16 | lo(w); }

// The memory address of a G 1 or G 2 operand.
uint32_t operand_address(Cpu& c, uint32_t w) { return g(w) == 1 ? direct(c, w) : indirect16(c, w); }

// ---- Operands of the two-operand classes ----------------------------------

enum class Imm { Signed, Unsigned };

uint32_t src_int(Board& b, Cpu& c, uint32_t w, Imm imm = Imm::Signed)
{
    switch (g(w)) {
    case 0: return c.reg[lo(w)];
    case 3:
        return imm == Imm::Signed ? static_cast<uint32_t>(static_cast<int16_t>(lo(w))) : lo(w);
    default: return cpu_load(b, c, operand_address(c, w));
    }
}

fp::Ext src_float(Board& b, Cpu& c, uint32_t w)
{
    switch (g(w)) {
    case 0: return freg(c, lo(w));
    case 3: return fp::from_short(lo(w));
    default: return fp::from_word(cpu_load(b, c, operand_address(c, w)));
    }
}

// An 8-bit field of the three-operand and parallel classes: a register or,
// when `is_indirect`, memory.
uint32_t field_int(Board& b, Cpu& c, uint32_t f, bool is_indirect)
{
    return is_indirect ? cpu_load(b, c, indirect8(c, f)) : c.reg[f];
}

fp::Ext field_float(Board& b, Cpu& c, uint32_t f, bool is_indirect)
{
    return is_indirect ? fp::from_word(cpu_load(b, c, indirect8(c, f))) : freg(c, f);
}

// ---- Integer operations ------------------------------------------------------

struct IntResult {
    uint32_t value;
    uint32_t flags; // N Z V C as they come out
};

uint32_t saturate_if(const Cpu& c, uint32_t value, bool overflow, bool negative_true)
{
    if (overflow && (c.reg[kST] & kStOVM))
        return negative_true ? 0x80000000u : 0x7FFFFFFFu;
    return value;
}

IntResult add_int(const Cpu& c, uint32_t a, uint32_t b, uint32_t carry)
{
    uint64_t wide = uint64_t{a} + b + carry;
    uint32_t r = static_cast<uint32_t>(wide);
    bool v = ((a ^ r) & (b ^ r)) >> 31;
    r = saturate_if(c, r, v, !(r >> 31));
    return {r, nz(r) | (v ? kStV : 0) | (wide >> 32 ? kStC : 0)};
}

// a - b - borrow; C is the borrow.
IntResult sub_int(const Cpu& c, uint32_t a, uint32_t b, uint32_t borrow)
{
    uint32_t r = a - b - borrow;
    bool v = ((a ^ b) & (a ^ r)) >> 31;
    bool carry = uint64_t{a} < uint64_t{b} + borrow;
    r = saturate_if(c, r, v, !(r >> 31));
    return {r, nz(r) | (v ? kStV : 0) | (carry ? kStC : 0)};
}

IntResult mpy_int(const Cpu& c, uint32_t a, uint32_t b)
{
    int64_t x = static_cast<int32_t>(a << 8) >> 8;
    int64_t y = static_cast<int32_t>(b << 8) >> 8;
    int64_t p = x * y;
    bool v = p != static_cast<int32_t>(p);
    uint32_t r = saturate_if(c, static_cast<uint32_t>(p), v, p < 0);
    return {r, nz(r) | (v ? kStV : 0)};
}

IntResult abs_int(const Cpu& c, uint32_t a)
{
    bool v = a == 0x80000000u;
    uint32_t r = static_cast<int32_t>(a) < 0 ? 0u - a : a;
    r = saturate_if(c, r, v, false);
    return {r, nz(r) | (v ? kStV : 0)};
}

IntResult logic(uint32_t r) { return {r, nz(r)}; }

// ASH (arithmetic) and LSH (logical): count in the low 7 bits, signed,
// positive to the left; C is the last bit shifted out.
IntResult shift(uint32_t v, uint32_t count_word, bool arithmetic)
{
    int count = static_cast<int32_t>(count_word << 25) >> 25;
    uint32_t r = v;
    bool carry = false;
    if (count > 0) {
        carry = count <= 32 && ((v >> (32 - count)) & 1);
        r = count >= 32 ? 0 : v << count;
    } else if (count < 0) {
        int k = -count;
        if (arithmetic) {
            carry = k >= 32 ? v >> 31 : (v >> (k - 1)) & 1;
            r = static_cast<uint32_t>(static_cast<int32_t>(v) >> (k >= 32 ? 31 : k));
        } else {
            carry = k <= 32 && ((v >> (k - 1)) & 1);
            r = k >= 32 ? 0 : v >> k;
        }
    }
    return {r, nz(r) | (carry ? kStC : 0)};
}

// Integer results: into R0-R7 with their flags, into the other registers as
// they are.
void write_int(Cpu& c, uint32_t r, IntResult res, uint32_t affected)
{
    c.reg[r] = res.value;
    if (r < 8)
        set_flags(c, affected, res.flags);
}

void write_float(Cpu& c, uint32_t r, fp::Result res)
{
    set_freg(c, r, res.value);
    set_flags(c, kFloat, nz(res.value) | res.flags);
}

// Three-operand and two-operand integer operations share these.
enum class IntOp { Addc, Add, And, Andn, Ash, Cmp, Lsh, Mpy, Or, Subb, Sub, Tstb, Xor };

// a OP b, a being the first source of the written form (dst of two-operand).
IntResult int_op(const Cpu& c, IntOp op, uint32_t a, uint32_t b)
{
    uint32_t carry = c.reg[kST] & kStC;
    switch (op) {
    case IntOp::Addc: return add_int(c, a, b, carry);
    case IntOp::Add: return add_int(c, a, b, 0);
    case IntOp::And: case IntOp::Tstb: return logic(a & b);
    case IntOp::Andn: return logic(a & ~b);
    case IntOp::Ash: return shift(a, b, true);
    case IntOp::Lsh: return shift(a, b, false);
    case IntOp::Mpy: return mpy_int(c, a, b);
    case IntOp::Or: return logic(a | b);
    case IntOp::Subb: return sub_int(c, a, b, carry);
    case IntOp::Sub: case IntOp::Cmp: return sub_int(c, a, b, 0);
    case IntOp::Xor: return logic(a ^ b);
    }
    return {a, 0};
}

uint32_t affected_by(IntOp op)
{
    switch (op) {
    case IntOp::And: case IntOp::Andn: case IntOp::Or: case IntOp::Xor: case IntOp::Tstb:
        return kStN | kStZ | kStV | kStUF;
    case IntOp::Mpy: return kKeepC;
    default: return kArith;
    }
}

// ---- Two-operand instructions ---------------------------------------------

void int2(Board& b, Cpu& c, uint32_t w, IntOp op, Imm imm = Imm::Signed)
{
    uint32_t src = src_int(b, c, w, imm);
    uint32_t d = dst(w);
    IntResult res = int_op(c, op, c.reg[d], src);
    if (op == IntOp::Cmp || op == IntOp::Tstb)
        set_flags(c, affected_by(op), res.flags);
    else
        write_int(c, d, res, affected_by(op));
}

// src - dst forms (SUBRI, SUBRB).
void int2_reversed(Board& b, Cpu& c, uint32_t w, bool with_borrow)
{
    uint32_t src = src_int(b, c, w);
    uint32_t d = dst(w);
    write_int(c, d, sub_int(c, src, c.reg[d], with_borrow ? c.reg[kST] & kStC : 0), kArith);
}

void subc(Board& b, Cpu& c, uint32_t w)
{
    uint32_t src = src_int(b, c, w);
    uint32_t d = dst(w);
    uint32_t a = c.reg[d];
    int64_t diff = int64_t{static_cast<int32_t>(a)} - static_cast<int32_t>(src);
    c.reg[d] = diff >= 0 ? ((a - src) << 1) | 1 : a << 1; // no flag changes
}

void rotate(Cpu& c, uint32_t w, bool left, bool through_carry)
{
    uint32_t d = dst(w);
    uint32_t v = c.reg[d];
    uint32_t carry_in = c.reg[kST] & kStC;
    uint32_t out = left ? v >> 31 : v & 1;
    uint32_t in = through_carry ? carry_in : out;
    uint32_t r = left ? (v << 1) | in : (v >> 1) | (in << 31);
    write_int(c, d, {r, nz(r) | (out ? kStC : 0)}, kArith);
}

void float2(Board& b, Cpu& c, uint32_t w, fp::Result (*op)(fp::Ext, fp::Ext), bool reversed)
{
    fp::Ext src = src_float(b, c, w);
    uint32_t d = dst(w);
    fp::Ext a = freg(c, d);
    write_float(c, d, reversed ? op(src, a) : op(a, src));
}

void float1(Board& b, Cpu& c, uint32_t w, fp::Result (*op)(fp::Ext))
{
    fp::Ext src = src_float(b, c, w);
    write_float(c, dst(w), op(src));
}

// LDM's mantissa: from an immediate its sign and 11 fraction bits, whatever
// its exponent field holds (the zero code's too); from a register or memory
// the mantissa the float has there.
uint32_t ldm_mantissa(Board& b, Cpu& c, uint32_t w)
{
    if (g(w) == 3)
        return (lo(w) & 0xFFF) << 20;
    return src_float(b, c, w).m;
}

void load_float(Cpu& c, uint32_t r, fp::Ext x)
{
    set_freg(c, r, x);
    set_flags(c, kLoad, nz(x));
}

void load_int(Cpu& c, uint32_t r, uint32_t v)
{
    c.reg[r] = v;
    if (r < 8)
        set_flags(c, kLoad, nz(v));
}

uint32_t fix(fp::Ext x, uint32_t& flags)
{
    uint32_t v = fp::to_int(x, flags);
    flags |= nz(v);
    return v;
}

CpuStop two_operand(Board& b, Cpu& c, uint32_t w, uint32_t pc)
{
    uint32_t d = dst(w);
    switch (op9(w)) {
    case ABSF: float1(b, c, w, fp::abs); break;
    case ABSI: write_int(c, d, abs_int(c, src_int(b, c, w)), kKeepC); break;
    case ADDC: int2(b, c, w, IntOp::Addc); break;
    case ADDF: float2(b, c, w, fp::add, false); break;
    case ADDI: int2(b, c, w, IntOp::Add); break;
    case AND: int2(b, c, w, IntOp::And, Imm::Unsigned); break;
    case ANDN: int2(b, c, w, IntOp::Andn, Imm::Unsigned); break;
    case ASH: int2(b, c, w, IntOp::Ash); break;
    case CMPF: {
        fp::Ext src = src_float(b, c, w);
        fp::Result r = fp::sub(freg(c, d), src);
        set_flags(c, kFloat, nz(r.value) | r.flags);
        break;
    }
    case CMPI: int2(b, c, w, IntOp::Cmp); break;
    case FIX: {
        uint32_t flags = 0;
        uint32_t v = fix(src_float(b, c, w), flags);
        write_int(c, d, {v, flags}, kFloat);
        break;
    }
    case FLOAT: write_float(c, d, fp::from_int(static_cast<int32_t>(src_int(b, c, w)))); break;
    case IDLE:
        c.reg[kST] |= kStGIE;
        c.idle = true;
        break;
    case LDE: {
        fp::Ext src = src_float(b, c, w);
        c.exp[d] = src.exp;
        break;
    }
    case LDF: case LDFI: load_float(c, d, src_float(b, c, w)); break;
    case LDI: case LDII: load_int(c, d, src_int(b, c, w)); break;
    case LDM: c.reg[d] = ldm_mantissa(b, c, w); break;
    case LSH: int2(b, c, w, IntOp::Lsh); break;
    case MPYF: float2(b, c, w, fp::mul, false); break;
    case MPYI: int2(b, c, w, IntOp::Mpy); break;
    case NEGB: write_int(c, d, sub_int(c, 0, src_int(b, c, w), c.reg[kST] & kStC), kArith); break;
    case NEGF: float1(b, c, w, fp::negate); break;
    case NEGI: write_int(c, d, sub_int(c, 0, src_int(b, c, w), 0), kArith); break;
    case NOP:
        if (g(w) == 2)
            indirect16(c, w);
        break;
    case NORM: float1(b, c, w, fp::norm); break;
    case NOT: write_int(c, d, logic(~src_int(b, c, w, Imm::Unsigned)), kLoad); break;
    case POP: load_int(c, d, cpu_pop(b, c)); break;
    case POPF: load_float(c, d, fp::from_word(cpu_pop(b, c))); break;
    case PUSH: cpu_push(b, c, c.reg[d]); break;
    case PUSHF: cpu_push(b, c, fp::to_word(freg(c, d))); break;
    case OR: int2(b, c, w, IntOp::Or, Imm::Unsigned); break;
    case POWER: case SIGI: break;
    case RND: float1(b, c, w, fp::round); break;
    case ROL: rotate(c, w, true, false); break;
    case ROLC: rotate(c, w, true, true); break;
    case ROR: rotate(c, w, false, false); break;
    case RORC: rotate(c, w, false, true); break;
    case RPTS:
        c.reg[kRC] = src_int(b, c, w, Imm::Unsigned);
        c.reg[kRS] = c.reg[kRE] = (pc + 1) & kAddressMask;
        c.reg[kST] |= kStRM;
        c.rpts = true;
        c.cycles += 3;
        break;
    case STF: case STFI: {
        uint32_t address = operand_address(c, w);
        cpu_store(b, c, address, fp::to_word(freg(c, d)));
        break;
    }
    case STI: case STII: {
        uint32_t address = operand_address(c, w);
        cpu_store(b, c, address, c.reg[d]);
        break;
    }
    case SUBB: int2(b, c, w, IntOp::Subb); break;
    case SUBC: subc(b, c, w); break;
    case SUBF: float2(b, c, w, fp::sub, false); break;
    case SUBI: int2(b, c, w, IntOp::Sub); break;
    case SUBRB: int2_reversed(b, c, w, true); break;
    case SUBRF: float2(b, c, w, fp::sub, true); break;
    case SUBRI: int2_reversed(b, c, w, false); break;
    case TSTB: int2(b, c, w, IntOp::Tstb, Imm::Unsigned); break;
    case XOR: int2(b, c, w, IntOp::Xor, Imm::Unsigned); break;
    case IACK: operand_address(c, w); break;
    default: return CpuStop::Illegal;
    }
    return CpuStop::None;
}

// ---- Conditional loads -------------------------------------------------------

void conditional_load(Board& b, Cpu& c, uint32_t w)
{
    bool taken = cond_true(c.reg[kST], load_cond(w));
    if ((w >> 28) == 4) {
        fp::Ext src = src_float(b, c, w);
        if (taken)
            set_freg(c, dst(w), src);
    } else {
        uint32_t src = src_int(b, c, w);
        if (taken)
            c.reg[dst(w)] = src;
    }
}

// ---- Three-operand instructions ---------------------------------------------

void three_operand(Board& b, Cpu& c, uint32_t w)
{
    uint32_t op = op9(w);
    uint32_t d = dst(w);
    bool ind1 = t(w) & 1, ind2 = t(w) & 2;
    if (op == ADDF3 || op == SUBF3 || op == MPYF3 || op == CMPF3) {
        fp::Ext y = field_float(b, c, s2(w), ind2);
        fp::Ext x = field_float(b, c, s1(w), ind1);
        if (op == ADDF3)
            write_float(c, d, fp::add(x, y));
        else if (op == MPYF3)
            write_float(c, d, fp::mul(x, y));
        else {
            fp::Result r = fp::sub(x, y);
            if (op == SUBF3)
                write_float(c, d, r);
            else
                set_flags(c, kFloat, nz(r.value) | r.flags);
        }
        return;
    }
    static constexpr IntOp kOps[] = {
        IntOp::Addc, IntOp::Add, IntOp::Add, IntOp::And, IntOp::Andn, IntOp::Ash, IntOp::Cmp,
        IntOp::Cmp, IntOp::Lsh, IntOp::Mpy, IntOp::Mpy, IntOp::Or, IntOp::Subb, IntOp::Sub,
        IntOp::Sub, IntOp::Tstb, IntOp::Xor,
    };
    IntOp iop = kOps[op - ADDC3];
    uint32_t y = field_int(b, c, s2(w), ind2);
    uint32_t x = field_int(b, c, s1(w), ind1);
    IntResult res = int_op(c, iop, x, y);
    if (op == CMPI3 || op == TSTB3)
        set_flags(c, affected_by(iop), res.flags);
    else
        write_int(c, d, res, affected_by(iop));
}

// ---- Parallel pairs ------------------------------------------------------------

void parallel_multiply(Board& b, Cpu& c, uint32_t w)
{
    bool is_float = (w >> 27) == 0x10; // MPYF3 pairs
    bool subtract = (w >> 26) & 1;
    uint32_t ab = cpu_load(b, c, indirect8(c, s2(w)));
    uint32_t aa = cpu_load(b, c, indirect8(c, s1(w)));
    uint32_t rc = reg_c(w), rd = reg_d(w);
    // Operands of the multiply (m1, m2) and of the add or subtract (second
    // minus first), by P; 0-1 memory words A, B, 2-3 registers C, D.
    enum Src { A, B, C, D };
    static constexpr Src kPick[4][4] = {{B, A, C, D}, {A, D, C, B}, {C, D, B, A}, {A, D, B, C}};
    const Src* pick = kPick[p(w)];
    uint32_t d1 = pmpy_d1(w), d2 = pmpy_d2(w);
    if (is_float) {
        auto val = [&](Src s) {
            switch (s) {
            case A: return fp::from_word(aa);
            case B: return fp::from_word(ab);
            case C: return freg(c, rc);
            default: return freg(c, rd);
            }
        };
        fp::Result m = fp::mul(val(pick[0]), val(pick[1]));
        fp::Result s = subtract ? fp::sub(val(pick[3]), val(pick[2])) : fp::add(val(pick[3]), val(pick[2]));
        set_freg(c, d1, m.value);
        set_freg(c, d2, s.value);
        set_flags(c, kKeepC, m.flags | s.flags);
        return;
    }
    auto val = [&](Src s) {
        switch (s) {
        case A: return aa;
        case B: return ab;
        case C: return c.reg[rc];
        default: return c.reg[rd];
        }
    };
    IntResult m = mpy_int(c, val(pick[0]), val(pick[1]));
    IntResult s = subtract ? sub_int(c, val(pick[3]), val(pick[2]), 0) : add_int(c, val(pick[3]), val(pick[2]), 0);
    c.reg[d1] = m.value;
    c.reg[d2] = s.value;
    set_flags(c, kKeepC, (m.flags | s.flags) & kStV);
}

struct ParResult {
    bool is_float;
    fp::Ext f;
    uint32_t i;
    uint32_t flags;
    uint32_t affected; // 0: no flags
};

ParResult par_float(fp::Result r) { return {true, r.value, 0, nz(r.value) | r.flags, kFloat}; }
ParResult par_int(IntResult r, uint32_t affected) { return {false, {}, r.value, r.flags, affected}; }

void write_par(Cpu& c, uint32_t r, const ParResult& res)
{
    if (res.is_float)
        set_freg(c, r, res.f);
    else
        c.reg[r] = res.i;
    if (res.affected)
        set_flags(c, res.affected, res.flags);
}

// The first operation of a pair with a store: from memory word `m` (and
// register r2 for the three-operand forms).
ParResult par_operation(const Cpu& c, uint32_t op, uint32_t m, uint32_t r2)
{
    fp::Ext fm = fp::from_word(m);
    fp::Ext f2 = freg(c, r2);
    uint32_t i2 = c.reg[r2];
    switch (op) {
    case ABSF_STF: return par_float(fp::abs(fm));
    case ABSI_STI: return par_int(abs_int(c, m), kKeepC);
    case ADDF3_STF: return par_float(fp::add(fm, f2));
    case ADDI3_STI: return par_int(add_int(c, m, i2, 0), kArith);
    case AND3_STI: return par_int(logic(m & i2), kLoad);
    case ASH3_STI: return par_int(shift(m, i2, true), kArith);
    case FIX_STI: {
        uint32_t flags = 0;
        uint32_t v = fix(fm, flags);
        return par_int({v, flags}, kFloat);
    }
    case FLOAT_STF: return par_float(fp::from_int(static_cast<int32_t>(m)));
    case LDF_STF: return {true, fm, 0, 0, 0};
    case LDI_STI: return {false, {}, m, 0, 0};
    case LSH3_STI: return par_int(shift(m, i2, false), kArith);
    case MPYF3_STF: return par_float(fp::mul(fm, f2));
    case MPYI3_STI: return par_int(mpy_int(c, m, i2), kKeepC);
    case NEGF_STF: return par_float(fp::negate(fm));
    case NEGI_STI: return par_int(sub_int(c, 0, m, 0), kArith);
    case NOT_STI: return par_int(logic(~m), kLoad);
    case OR3_STI: return par_int(logic(m | i2), kLoad);
    case SUBF3_STF: return par_float(fp::sub(fm, f2));
    case SUBI3_STI: return par_int(sub_int(c, m, i2, 0), kArith);
    default: return par_int(logic(m ^ i2), kLoad); // XOR3_STI
    }
}

void parallel_store(Board& b, Cpu& c, uint32_t w)
{
    uint32_t op = op7(w);
    uint32_t a2 = indirect8(c, s2(w));
    uint32_t a1 = indirect8(c, s1(w));
    uint32_t ra = r1(w), rb = r2(w), rs = r3(w);
    bool float_store = op == STF_STF || op == ABSF_STF || op == ADDF3_STF || op == FLOAT_STF ||
                       op == LDF_STF || op == MPYF3_STF || op == NEGF_STF || op == SUBF3_STF;
    switch (op) {
    case STF_STF: case STI_STI: {
        uint32_t v1 = op == STF_STF ? fp::to_word(freg(c, ra)) : c.reg[ra];
        uint32_t v2 = op == STF_STF ? fp::to_word(freg(c, rs)) : c.reg[rs];
        cpu_store(b, c, a2, v1);
        cpu_store(b, c, a1, v2);
        return;
    }
    case LDF_LDF: case LDI_LDI: {
        uint32_t m2 = cpu_load(b, c, a2);
        uint32_t m1 = cpu_load(b, c, a1);
        if (op == LDF_LDF) {
            set_freg(c, ra, fp::from_word(m2));
            set_freg(c, rb, fp::from_word(m1));
        } else {
            c.reg[ra] = m2;
            c.reg[rb] = m1;
        }
        return;
    }
    default: break;
    }
    uint32_t m = cpu_load(b, c, a2);
    uint32_t stored = float_store ? fp::to_word(freg(c, rs)) : c.reg[rs];
    ParResult res = par_operation(c, op, m, rb);
    write_par(c, ra, res);
    cpu_store(b, c, a1, stored);
}

// ---- Flow ----------------------------------------------------------------------

// A delayed branch that is not taken still has its three slots: a step
// executes them with it either way.
void not_taken(Cpu& c, bool is_delayed)
{
    if (is_delayed) {
        c.delay = 4;
        c.delay_taken = false;
    } else {
        c.cycles += 3;
    }
}

void branch(Cpu& c, uint32_t target, bool is_delayed)
{
    target &= kAddressMask;
    if (is_delayed) {
        c.delay = 4; // counts the branch itself and its three slots
        c.delay_taken = true;
        c.delay_target = target;
    } else {
        c.pc = target;
        c.cycles += 3;
    }
}

uint32_t flow_target(const Cpu& c, uint32_t w, uint32_t pc)
{
    if (!relative(w))
        return c.reg[lo(w)];
    return pc + (delayed(w) ? 3 : 1) + static_cast<int16_t>(lo(w));
}

CpuStop flow(Board& b, Cpu& c, uint32_t w, uint32_t pc, bool stepping)
{
    switch (w >> 24) {
    case 0x60: branch(c, address(w), false); return CpuStop::None;
    case 0x61: branch(c, address(w), true); return CpuStop::None;
    case 0x62:
        cpu_push(b, c, pc + 1);
        branch(c, address(w), false);
        return CpuStop::None;
    case 0x64:
        c.reg[kRS] = (pc + 1) & kAddressMask;
        c.reg[kRE] = address(w);
        c.reg[kST] |= kStRM;
        c.cycles += 3;
        return CpuStop::None;
    case 0x66: return CpuStop::Illegal; // SWI: no trap table on this board
    case 0x74: {
        c.cycles += 3;
        if (w != kBreakpointWord && !cond_true(c.reg[kST], cond(w)))
            return CpuStop::None;
        if ((w & 0x1F) != 8)
            return CpuStop::Illegal;
        return stepping ? CpuStop::None : CpuStop::Breakpoint;
    }
    case 0x78:
        c.cycles += 3;
        if (cond_true(c.reg[kST], cond(w))) {
            c.pc = cpu_pop(b, c) & kAddressMask;
            if (!(w & 0x00800000)) // RETI
                c.reg[kST] |= kStGIE;
        }
        return CpuStop::None;
    default: break;
    }
    bool taken = cond_true(c.reg[kST], cond(w));
    switch (w >> 26) {
    case 0x1A: // Bcond[D]
        if (taken)
            branch(c, flow_target(c, w, pc), delayed(w));
        else
            not_taken(c, delayed(w));
        break;
    case 0x1B: { // DBcond[D]
        uint32_t& ar = c.reg[kAR0 + counter(w)];
        uint32_t target = flow_target(c, w, pc);
        ar = ar_add(ar, 0xFFFFFFFFu);
        taken = taken && !(ar & 0x800000);
        if (taken)
            branch(c, target, delayed(w));
        else
            not_taken(c, delayed(w));
        break;
    }
    default: // CALLcond
        if (taken) {
            uint32_t target = flow_target(c, w, pc);
            cpu_push(b, c, pc + 1);
            branch(c, target, false);
        } else {
            c.cycles += 3;
        }
        break;
    }
    return CpuStop::None;
}

CpuStop execute(Board& b, Cpu& c, uint32_t w, uint32_t pc, bool stepping)
{
    switch (w >> 29) {
    case 0: return two_operand(b, c, w, pc);
    case 1: three_operand(b, c, w); return CpuStop::None;
    case 2: conditional_load(b, c, w); return CpuStop::None;
    case 3: return flow(b, c, w, pc, stepping);
    case 4: parallel_multiply(b, c, w); return CpuStop::None;
    default: parallel_store(b, c, w); return CpuStop::None;
    }
}

bool legal_at(Cpu& c, uint32_t pc, uint32_t w)
{
    uint32_t index = pc - kOnChipBase;
    if (index >= kOnChipWords)
        return cpu_word_legal(w);
    if (c.checked_state[index] == 0 || c.checked_word[index] != w) {
        c.checked_word[index] = w;
        c.checked_state[index] = cpu_word_legal(w) ? 1 : 2;
    }
    return c.checked_state[index] == 1;
}

} // namespace

void cpu_store_slow(Board& board, Cpu& cpu, uint32_t address, uint32_t value)
{
    ++cpu.offchip;
    if (external(address))
        cpu.cycles += wait_states(board);
    write_word(board, address, value);
    if (address >= kTimerBase && address < kTimerEnd)
        update_timers_active(board, cpu);
}

namespace {

inline CpuStop one(Board& board, Cpu& cpu, bool stepping)
{
    uint32_t pc = cpu.pc & kAddressMask;
    const uint64_t cycles_before = cpu.cycles;
    uint32_t word = cpu_load(board, cpu, pc);
    if (!legal_at(cpu, pc, word)) {
        cpu.pc = pc;
        return CpuStop::Illegal;
    }
    uint32_t next = pc + 1;
    // The end of a repeat block is tested at the fetch from RE, before the
    // word there executes.
    if ((cpu.reg[kST] & kStRM) && pc == (cpu.reg[kRE] & kAddressMask)) {
        cpu.reg[kRC] -= 1;
        if (static_cast<int32_t>(cpu.reg[kRC]) >= 0) {
            next = cpu.reg[kRS];
        } else {
            cpu.reg[kST] &= ~kStRM;
            cpu.rpts = false;
        }
    }
    cpu.pc = next & kAddressMask;
    cpu.cycles += 1;
    CpuStop stop = execute(board, cpu, word, pc, stepping);
    if (stop == CpuStop::Illegal)
        cpu.pc = pc;
    // A run's count ends before the breakpoint word: the cycles shown are
    // those of the program up to the stop, not of the stop itself.
    if (stop == CpuStop::Breakpoint)
        cpu.cycles = cycles_before;
    if (stop != CpuStop::None)
        return stop;
    if (cpu.delay != 0 && --cpu.delay == 0 && cpu.delay_taken)
        cpu.pc = cpu.delay_target;
    ++cpu.executed;
    return CpuStop::None;
}

} // namespace

CpuStop run_one(Board& board, Cpu& cpu, bool stepping)
{
    return one(board, cpu, stepping);
}

CpuStop run_plain(Board& board, Cpu& cpu, uint64_t max, uint64_t& done)
{
    while (done < max) {
        if (cpu.timers_active || cpu.idle)
            return CpuStop::None;
        if ((cpu.reg[kST] & kStGIE) && (cpu.reg[kIF] & cpu.reg[kIE] & 0x7FF) && cpu.delay == 0 && !cpu.rpts)
            return CpuStop::None;
        ++done;
        CpuStop stop = one(board, cpu, false);
        if (stop != CpuStop::None)
            return stop;
    }
    return CpuStop::None;
}

} // namespace vboard
