// Encoder of the three-operand classes (integer and floating point): two
// sources, each a register or an 8-bit indirect field, and a destination.
#include "asmcore/encode_common.h"
#include "asmcore/encoders.h"
#include "asmcore/operands.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

MSGS asm_three(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    int id = opcode_table[row].id;
    bool compare = id == ID_CMPI3 || id == ID_TSTB3 || id == ID_CMPF3;
    if (count != (compare ? 2 : 3))
        return BAD_ARG;

    OPFIELD& s0 = ins.fld[0];
    OPFIELD& s1 = ins.fld[1];
    int c0 = get_operand(ARGS[0], s0, 0, 0xFF, WANT_INT);
    if (!is_operand_class(c0))
        return as_msgs(c0);
    int c1 = get_operand(ARGS[1], s1, 8, 0xFF, WANT_INT);
    if (!is_operand_class(c1))
        return as_msgs(c1);
    for (int c : {c0, c1})
        if (c != SRC_REG && c != SRC_IND)
            return BAD_ARG;
    if (unread_register(c0, s0) || unread_register(c1, s1))
        return BAD_ARG;
    // Operand 0 is the field of bits 7-0, operand 1 that of bits 15-8.
    int t = (c0 == SRC_IND ? 2 : 0) + (c1 == SRC_IND ? 1 : 0);

    if (!compare && (!get_register(ARGS[2], ins.fld[2], 16, 0x1F) || ins.fld[2].value > LAST_FIELD_REGISTER))
        return BAD_ARG;
    if (id == ID_ADDF3 || id == ID_CMPF3 || id == ID_MPYF3 || id == ID_SUBF3) {
        if (!compare && !is_xreg(ins.fld[2].value, 1))
            return REG_INT;
        if ((c0 == SRC_REG && !is_xreg(s0.value, 1)) || (c1 == SRC_REG && !is_xreg(s1.value, 1)))
            return REG_INT;
    }
    take_row_word(row, ins);
    set_field(ins.fld[3], 21, 3, t);
    return NO_ERR;
}

} // namespace asmcore
