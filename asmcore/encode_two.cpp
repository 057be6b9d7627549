// Encoders of the two-operand classes: asm_float (floating-point) and
// asm_integer (integer, logic, load, store and special instructions), with
// their operand counts, special cases and rewriting into three operands.
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "COMMON/strhelp.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/encode_common.h"
#include "asmcore/encoders.h"
#include "asmcore/eval.h"
#include "asmcore/operands.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

constexpr std::uint32_t SRC16 = 0xFFFF;
constexpr std::uint32_t REG5 = 0x1F;
constexpr int DST_POS = 16;
constexpr std::int32_t STIK_MIN = -16;
constexpr std::int32_t STIK_MAX = 15;

bool one_of(int id, std::initializer_list<int> ids)
{
    for (int i : ids)
        if (i == id)
            return true;
    return false;
}

// A signed 16-bit immediate outside -32768..32767 that the operand parser let
// pass (it takes 32768..65535 and -65536..-32769 as 16-bit patterns) gets
// the integer immediates' size warning; the packing keeps its low 16 bits.
void warn_unless_signed16(std::int32_t value)
{
    constexpr std::int32_t lowest = -32768, highest = 32767;
    constexpr std::int32_t parser_lowest = -65536, parser_highest = 65535;
    if (value >= lowest && value <= highest)
        return;
    if (value < parser_lowest || value > parser_highest)
        return; // already reported by the parser
    par_line[0] = '\0';  // the warning is this line's alone
    (void)Asm_Message(W_SIZE16, "");
}

void set_mode(INSTR& ins, int cls)
{
    set_field(ins.fld[2], 21, 3, mode_bits(cls));
}

// A register in the destination field (bits 20-16), one the field reads.
bool destination_register(const char* text, OPFIELD& field)
{
    return get_register(text, field, DST_POS, REG5) && field.value <= LAST_DESTINATION_REGISTER;
}

// The instructions that have a three-operand form and take it when written
// with three operands.
bool has_three_form(int id)
{
    return one_of(id, {ID_ADDC, ID_ADDI, ID_AND, ID_ANDN, ID_ASH, ID_CMPI, ID_LSH, ID_MPYI, ID_OR,
                       ID_SUBB, ID_SUBI, ID_TSTB, ID_XOR});
}

// A store: operand 1 is the address (direct or indirect), operand 0 the
// register that is stored.
int store_address(INSTR& ins, int& cls)
{
    cls = get_operand(ARGS[1], ins.fld[0], 0, SRC16, WANT_INT);
    if (cls == SRC_REG)
        return USE_LDI;
    if (cls == SRC_IMM)
        return NO_STIK;
    if (!is_operand_class(cls))
        return cls;
    return NO_ERR;
}

int encode_sti(int id, INSTR& ins, int count)
{
    if (count != 2)
        return BAD_ARG;
    int cls;
    int r = store_address(ins, cls);
    if (r != NO_ERR)
        return r;
    if (!destination_register(ARGS[0], ins.fld[1]))
        return BAD_ARG;
    // Both STI rows of the table split one opcode range by G; the word is
    // built over the whole range.
    ins.opcode = id == ID_STI ? 0x15000000u : 0x15800000u;
    ins.mask = 0xFF800000u;
    set_mode(ins, cls);
    return NO_ERR;
}

int encode_stik(INSTR& ins, int count)
{
    if (K5x_mode == 1)
        return NO_STIK;
    if (count != 2)
        return BAD_ARG;
    int cls = get_operand(ARGS[1], ins.fld[0], 0, SRC16, WANT_INT);
    int g;
    if (cls == SRC_DIR)
        g = 0;
    else if (cls == SRC_IND)
        g = 3;
    else if (cls == SRC_REG || cls == SRC_IMM)
        return BAD_ARG;
    else
        return cls;
    OPFIELD probe{};
    if (get_register(ARGS[0], probe, DST_POS, REG5))
        return BAD_ARG;
    // A signed 5-bit immediate; one that does not fit would silently become
    // another value.
    std::int32_t imm = 0;
    if (Eval_Expression(ARGS[0], imm, WANT_INT) != WANT_INT || imm < STIK_MIN || imm > STIK_MAX)
        return BAD_ARG;
    set_field(ins.fld[1], DST_POS, REG5, imm);
    ins.opcode = 0x15000000u;
    ins.mask = 0xFF800000u;
    set_field(ins.fld[2], 21, 3, g);
    return NO_ERR;
}

// LDP loads the data page, the top 16 bits of an address; the word is LDIU
// of the page into DP unless the self-test asks for the LDP row itself.
int encode_ldp(int row, INSTR& ins, int count)
{
    if (count != 1) {
        std::string second = ARGS[1];
        for (char& c : second)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!strexact(second.c_str(), "DP"))
            return BAD_ARG;
    }
    int cls = get_operand(ARGS[0], ins.fld[0], 0, 0xFFFFFFFFu, WANT_INT);
    if (cls == SRC_REG || cls == SRC_IND)
        return BAD_ARG;
    if (!is_operand_class(cls))
        return cls;
    std::uint32_t address = static_cast<std::uint32_t>(ins.fld[0].value);
    std::int32_t page = static_cast<std::int32_t>(address >> 16);
    if (page > 0xFF) {
        par_line[0] = '\0';  // the warning is this line's alone
        (void)Asm_Message(W_SIZE8, "");
    }
    set_field(ins.fld[0], 0, 0xFFFFFFFFu, page);
    if (LDP_as_LDI) {
        take_row_word(row, ins);
    } else {
        ins.opcode = 0x50700000u;
        ins.mask = 0xFFFFFF00u;
    }
    set_mode(ins, cls);
    return NO_ERR;
}

// The rows that end in the general form: a source of any class in bits 15-0
// and a register in bits 20-16, the row's word and G.
int encode_general(int row, int id, INSTR& ins, int count)
{
    if (count != 2)
        return BAD_ARG;
    int cls = get_operand(ARGS[0], ins.fld[0], 0, SRC16, WANT_INT);
    if (!is_operand_class(cls))
        return cls;
    if (!destination_register(ARGS[1], ins.fld[1]))
        return BAD_ARG;
    if (unread_register(cls, ins.fld[0]))
        return BAD_ARG;
    // The interlocked load reads memory: the disassembler reads no LDII
    // from a register or an immediate.
    if (id == ID_LDII && (cls == SRC_REG || cls == SRC_IMM))
        return BAD_ARG;
    if (id == ID_LDA || id == ID_FRIEEE) {
        if (K5x_mode == 1)
            return BAD_ARG;
        std::int32_t dst = ins.fld[1].value;
        if (id == ID_FRIEEE && ((dst >= 8 && dst <= 27) || cls == SRC_REG || cls == SRC_IMM))
            return BAD_ARG;
        // LDA loads an auxiliary, index, page or stack register; BK is none.
        if (id == ID_LDA && (dst < 8 || (dst > 18 && dst != 20)))
            return BAD_ARG;
    }
    take_row_word(row, ins);
    set_mode(ins, cls);
    return NO_ERR;
}

} // namespace

MSGS asm_float(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    int id = opcode_table[row].id;
    if (count == 3 && one_of(id, {ID_ADDF, ID_CMPF, ID_MPYF, ID_SUBF}))
        return rewrite_as_three(row, ins, operands);

    bool push_pop = id == ID_POPF || id == ID_PUSHF;
    bool one_for_two = one_of(id, {ID_ABSF, ID_FLOAT, ID_RND, ID_NORM, ID_FIX});
    if (count == 0)
        return NO_OPRND;
    if (push_pop ? count > 1 : count > 2)
        return TOO_MANY_ARGS;
    if (count == 1 && !push_pop) {
        if (!one_for_two)
            return MISS_ARG;
        std::strcpy(ARGS[1], ARGS[0]);
    }

    // FLOAT converts an integer: its immediate is a signed integer, the
    // other instructions' a short float.
    OPFIELD& src = ins.fld[0];
    int cls = get_operand(ARGS[0], src, 0, SRC16, id == ID_FLOAT ? WANT_INT : WANT_FLOAT);
    if (!is_operand_class(cls))
        return BAD_ARG;
    if (id == ID_FLOAT && cls == SRC_IMM)
        warn_unless_signed16(src.value);
    if (push_pop) {
        if (cls != SRC_REG)
            return BAD_ARG;
        set_field(src, DST_POS, REG5, src.value);
        if (!is_xreg(src.value, 1))
            return REG_INT;
    } else {
        OPFIELD& dst = ins.fld[1];
        if (!get_register(ARGS[1], dst, DST_POS, REG5))
            return BAD_ARG;
        if (id != ID_FIX && !is_xreg(dst.value, 1))
            return REG_INT;
        if (cls == SRC_REG && id != ID_FLOAT && !is_xreg(src.value, 1))
            return REG_INT;
        // FIX into and FLOAT from R8-R11: no field reads them.
        if (dst.value > LAST_FIELD_REGISTER || unread_register(cls, src))
            return BAD_ARG;
        if (id == ID_LDFI && (cls == SRC_REG || cls == SRC_IMM))
            return BAD_ARG; // as LDII: memory only
    }
    take_row_word(row, ins);
    set_mode(ins, cls);
    return NO_ERR;
}

MSGS asm_integer(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    int id = opcode_table[row].id;

    if (id == ID_RPTS && count == 0) {
        std::strcpy(ARGS[0], "RC");
        count = 1;
    }
    if (id == ID_CMPI && ARGS[1][0] == '*')
        return rewrite_as_three(row, ins, operands);
    if (has_three_form(id)) {
        if (count == 1)
            return NO_OPRND;
        if (count == 3)
            return rewrite_as_three(row, ins, operands);
    }
    if (has_three_form(id) || id == ID_ABSI || id == ID_NOT) {
        if (count == 0)
            return NO_OPRND;
        if (count == 1)
            std::strcpy(ARGS[1], ARGS[0]);
        if (count > 2)
            return TOO_MANY_ARGS;
        count = 2;
    }

    switch (id) {
    case ID_STI:
    case ID_STII:
        return as_msgs(encode_sti(id, ins, count));
    case ID_STIK:
        return as_msgs(encode_stik(ins, count));
    case ID_STF:
    case ID_STFI: {
        if (count != 2)
            return BAD_ARG;
        int cls;
        int r = store_address(ins, cls);
        if (r != NO_ERR)
            return as_msgs(r);
        if (!get_register(ARGS[0], ins.fld[1], DST_POS, REG5))
            return BAD_ARG;
        if (!is_xreg(ins.fld[1].value, 1))
            return REG_INT;
        take_row_word(row, ins);
        set_mode(ins, cls);
        return NO_ERR;
    }
    case ID_LDP:
        return as_msgs(encode_ldp(row, ins, count));
    case ID_NOP: {
        take_row_word(row, ins);
        if (count == 0)
            return NO_ERR;
        if (count > 1)
            return TOO_MANY_ARGS;
        int cls = get_operand(ARGS[0], ins.fld[0], 0, SRC16, WANT_INT);
        if (!is_operand_class(cls))
            return as_msgs(cls);
        if (cls != SRC_IND)
            return NOT_ALWD;
        set_mode(ins, cls);
        return NO_ERR;
    }
    case ID_IACK: {
        if (count != 1)
            return BAD_ARG;
        int cls = get_operand(ARGS[0], ins.fld[0], 0, SRC16, WANT_INT);
        if (!is_operand_class(cls))
            return as_msgs(cls);
        if (cls != SRC_DIR && cls != SRC_IND)
            return BAD_ARG;
        take_row_word(row, ins);
        set_mode(ins, cls);
        return NO_ERR;
    }
    case ID_POP:
    case ID_PUSH:
    case ID_ROL:
    case ID_ROLC:
    case ID_ROR:
    case ID_RORC:
        if (count != 1)
            return BAD_ARG;
        if (!destination_register(ARGS[0], ins.fld[1]))
            return BAD_ARG;
        take_row_word(row, ins);
        return NO_ERR;
    case ID_RPTS: {
        if (count != 1)
            return BAD_ARG;
        int cls = get_operand(ARGS[0], ins.fld[0], 0, SRC16, WANT_INT);
        if (!is_operand_class(cls))
            return as_msgs(cls);
        if (unread_register(cls, ins.fld[0]))
            return BAD_ARG;
        take_row_word(row, ins);
        set_mode(ins, cls);
        return NO_ERR;
    }
    default:
        return as_msgs(encode_general(row, id, ins, count));
    }
}

} // namespace asmcore
