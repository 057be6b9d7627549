// Encoders of the parallel instructions: a multiply with an add or subtract
// (asm_par_mpy), and an operation or load together with a store or a second
// load (asm_par_store).
#include <cstddef>
#include <utility>

#include "asmcore/disasm.h"
#include "asmcore/encode_common.h"
#include "asmcore/encoders.h"
#include "asmcore/operands.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

constexpr std::uint32_t IND8 = 0xFF;
constexpr std::uint32_t REG3 = 0x7;
constexpr std::int32_t REGISTER_CODE = 0xE0;

bool starts_indirect(int k)
{
    return ARGS[k][0] == '*';
}

// Where the four sources of a parallel multiply go, by which two of them are
// indirect: the arrangement P and the bit position of A0, A1, A4, A5.
struct MpyLayout {
    int indirect;  // bit i set: source i (A0, A1, A4, A5) is indirect
    int p;
    int pos[4];
};

constexpr MpyLayout MPY_LAYOUTS[] = {
    {0b0011, 0, {0, 8, 16, 19}},
    {0b1001, 1, {8, 19, 16, 0}},
    {0b1010, 1, {19, 8, 16, 0}},
    {0b1100, 2, {16, 19, 0, 8}},
    {0b0101, 3, {8, 19, 0, 16}},
    {0b0110, 3, {19, 8, 0, 16}},
};

// With register codes allowed, a register written where the arrangement
// needs a second indirect operand becomes a register code.
int sort_extended_sources(const int (&arg)[4], int (&c)[4], INSTR& ins)
{
    int indirect = 0;
    for (int i = 0; i < 4; ++i) {
        if (starts_indirect(arg[i]))
            ++indirect;
        else if (c[i] == SRC_IND)
            c[i] = SRC_REG;  // a register the parser marked for us to sort
    }
    if (indirect == 0 || indirect >= 3)
        return BAD_ARG;
    if (indirect == 1) {
        int pick = -1;
        for (int i = 0; i < 4 && pick < 0; ++i)
            if (c[i] == SRC_REG && ins.fld[i].value > 7)
                pick = i;
        if (pick < 0)
            pick = starts_indirect(arg[0]) ? 1 : 0;
        // Anything but a register stays as it is and is refused below.
        if (unread_register(c[pick], ins.fld[pick]))
            return BAD_ARG;
        if (c[pick] == SRC_REG) {
            ins.fld[pick].value |= REGISTER_CODE;
            c[pick] = SRC_IND;
        }
    }
    return NO_ERR;
}

// A register field of a parallel store: R0-R7 only.
int store_register(int k, OPFIELD& field, int pos)
{
    if (!get_register(ARGS[k], field, pos, REG3))
        return PAR_ERR;
    return is_xreg(field.value, 1) ? NO_ERR : REG_INT;
}

// An indirect field of a parallel store.
int store_indirect(int k, OPFIELD& field, int pos)
{
    return get_operand(ARGS[k], field, pos, IND8, WANT_INT) == SRC_IND ? NO_ERR : PAR_ERR;
}

struct FieldStep {
    bool indirect;
    int arg;
    int pos;
};

// Fills the fields in order; the first failure is the answer.
template <std::size_t N>
int fill_store_fields(INSTR& ins, const FieldStep (&steps)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        const FieldStep& s = steps[i];
        int r = s.indirect ? store_indirect(s.arg, ins.fld[i], s.pos)
                           : store_register(s.arg, ins.fld[i], s.pos);
        if (r != NO_ERR)
            return r;
    }
    return NO_ERR;
}

// Two register sources of a commutative pair, allowed with register codes.
// The first goes into bits 21-19 and the second becomes a register code in
// bits 7-0, the order in which the disassembler shows them, so that its text
// assembles back to the same word; only a first source that does not fit the
// 3-bit field changes places with the second.
int two_register_sources(INSTR& ins)
{
    OPFIELD& first = ins.fld[0];
    OPFIELD& second = ins.fld[1];
    if (!get_register(ARGS[0], first, 19, REG3) || !get_register(ARGS[1], second, 19, REG3))
        return PAR_ERR;
    const bool exchange = !is_xreg(first.value, 1);
    OPFIELD& code = exchange ? first : second;
    if (code.value > LAST_FIELD_REGISTER)
        return REG_INT;
    OPFIELD& reg = exchange ? second : first;
    set_field(code, 0, IND8, code.value | REGISTER_CODE);
    set_field(reg, 19, REG3, reg.value);
    if (!is_xreg(reg.value, 1))
        return REG_INT;
    for (auto [k, pos] : {std::pair{2, 22}, std::pair{4, 16}})
        if (store_register(k, ins.fld[k], pos) != NO_ERR)
            return REG_INT;
    return store_indirect(5, ins.fld[5], 8);
}

int commutative_pair(INSTR& ins, int count)
{
    if (count != 6)
        return BAD_ARG;
    if (ext_codes == 1) {
        if (starts_indirect(2) || starts_indirect(4) || !starts_indirect(5))
            return PAR_ERR;
        if (starts_indirect(0) && starts_indirect(1))
            return PAR_ERR;
        if (!starts_indirect(0) && !starts_indirect(1))
            return two_register_sources(ins);
    }
    // The indirect source goes into bits 7-0 and the register into bits
    // 21-19, in whichever order they are written.
    int r;
    if (starts_indirect(0))
        r = fill_store_fields(ins, {FieldStep{true, 0, 0}, FieldStep{false, 1, 19}});
    else
        r = fill_store_fields(ins, {FieldStep{false, 0, 19}, FieldStep{true, 1, 0}});
    if (r != NO_ERR)
        return r;
    if ((r = store_register(2, ins.fld[2], 22)) != NO_ERR)
        return r;
    if ((r = store_register(4, ins.fld[3], 16)) != NO_ERR)
        return r;
    return store_indirect(5, ins.fld[4], 8);
}

} // namespace

MSGS asm_par_mpy(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    if (count != 7)
        return PAR_ERR;

    // A0, A1 are the multiply's sources, A4, A5 the add's or subtract's.
    const int arg[4] = {0, 1, 4, 5};
    int c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = get_operand(ARGS[arg[i]], ins.fld[i], 0, IND8, WANT_INT);
    if (ext_codes == 1) {
        int r = sort_extended_sources(arg, c, ins);
        if (r != NO_ERR)
            return as_msgs(r);
    }
    for (int i = 0; i < 4; ++i) {
        if (!is_operand_class(c[i]))
            return as_msgs(c[i]);
        if (c[i] == SRC_DIR || c[i] == SRC_IMM)
            return BAD_ARG;
    }

    OPFIELD& mpy_dst = ins.fld[4];
    if (!get_register(ARGS[2], mpy_dst, 23, 1))
        return PAR_ERR;
    if (mpy_dst.value != 0 && mpy_dst.value != 1)
        return BAD_ARG;
    OPFIELD& add_dst = ins.fld[5];
    if (!get_register(ARGS[6], add_dst, 22, 1))
        return PAR_ERR;
    if (add_dst.value != 2 && add_dst.value != 3)
        return BAD_ARG;
    add_dst.value -= 2;

    int indirect = 0;
    for (int i = 0; i < 4; ++i)
        if (c[i] == SRC_IND)
            indirect |= 1 << i;
    const MpyLayout* layout = nullptr;
    for (const MpyLayout& l : MPY_LAYOUTS)
        if (l.indirect == indirect)
            layout = &l;
    if (layout == nullptr)
        return INV_CMBN;
    for (int i = 0; i < 4; ++i) {
        bool in_byte = c[i] == SRC_IND;
        if (!in_byte && !is_xreg(ins.fld[i].value, 1))
            return BAD_ARG;
        ins.fld[i].pos = static_cast<std::int16_t>(layout->pos[i]);
        ins.fld[i].mask = in_byte ? IND8 : REG3;
    }
    take_row_word(row, ins);
    set_field(ins.fld[6], 24, 3, layout->p);
    return PAR_NO_ERR;
}

MSGS asm_par_store(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    int r;
    switch (opcode_table[row].id) {
    case ID_STF_STF:
    case ID_STI_STI:
        if (count != 5)
            return BAD_ARG;
        r = fill_store_fields(ins, {FieldStep{false, 0, 22}, FieldStep{true, 1, 0},
                                    FieldStep{false, 3, 16}, FieldStep{true, 4, 8}});
        break;
    case ID_LDF_LDF:
    case ID_LDI_LDI:
        if (count != 5)
            return BAD_ARG;
        r = fill_store_fields(ins, {FieldStep{true, 0, 0}, FieldStep{false, 1, 22},
                                    FieldStep{true, 3, 8}, FieldStep{false, 4, 19}});
        break;
    case ID_ABSF_STF:
    case ID_ABSI_STI:
    case ID_FIX_STI:
    case ID_FLOAT_STF:
    case ID_LDF_STF:
    case ID_LDI_STI:
    case ID_NEGF_STF:
    case ID_NEGI_STI:
    case ID_NOT_STI:
        if (count != 5)
            return BAD_ARG;
        r = fill_store_fields(ins, {FieldStep{true, 0, 0}, FieldStep{false, 1, 22},
                                    FieldStep{false, 3, 16}, FieldStep{true, 4, 8}});
        break;
    // A shift is not commutative: ASH3 takes its sources in the written order.
    case ID_ASH3_STI:
    case ID_LSH3_STI:
    case ID_SUBF3_STF:
    case ID_SUBI3_STI:
        if (count != 6)
            return BAD_ARG;
        r = fill_store_fields(ins, {FieldStep{false, 0, 19}, FieldStep{true, 1, 0},
                                    FieldStep{false, 2, 22}, FieldStep{false, 4, 16},
                                    FieldStep{true, 5, 8}});
        break;
    case ID_ADDF3_STF:
    case ID_ADDI3_STI:
    case ID_AND3_STI:
    case ID_MPYF3_STF:
    case ID_MPYI3_STI:
    case ID_OR3_STI:
    case ID_XOR3_STI:
        r = commutative_pair(ins, count);
        break;
    default:
        return BAD_ARG;
    }
    if (r != NO_ERR)
        return as_msgs(r);
    take_row_word(row, ins);
    return PAR_NO_ERR;
}

} // namespace asmcore
