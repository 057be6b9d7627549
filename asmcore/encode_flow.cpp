// Encoders of the program-flow and fixed classes: conditional and delayed
// branches with their displacements (asm_branch), traps (asm_trap),
// instructions without operands (asm_noarg) and 24-bit addresses (asm_long).
#include <cstdint>

#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/encode_common.h"
#include "asmcore/encoders.h"
#include "asmcore/operands.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

// A PC-relative displacement counts from the word after the branch, or from
// the third word after it for a delayed branch.
std::int32_t displacement(std::int32_t target, bool delayed)
{
    std::int64_t location = SEG[current_seg].offs;
    std::int64_t disp = static_cast<std::int64_t>(target) - (location + (delayed ? 3 : 1));
    if (disp < -32768 || disp > 32767) {
        par_line[0] = '\0';
        (void)Asm_Message(d_disp, "");
    }
    return static_cast<std::int32_t>(disp & 0xFFFF);
}

} // namespace

MSGS asm_branch(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count < 0)
        return BAD_ARG;
    int id = opcode_table[row].id;
    if (id == ID_RETSCOND || id == ID_RETICOND) {
        if (count != 0)
            return BAD_ARG;
        take_row_word(row, ins);
        return NO_ERR;
    }

    int target_arg;
    if (id == ID_DB || id == ID_DBD) {
        if (count != 2)
            return BAD_ARG;
        OPFIELD& counter = ins.fld[0];
        if (!get_register(ARGS[0], counter, 22, 7) || counter.value < 8 || counter.value > 15)
            return BAD_ARG;
        counter.value -= 8;
        target_arg = 1;
    } else if (id == ID_B || id == ID_BD || id == ID_CALLCOND) {
        if (count != 1)
            return BAD_ARG;
        target_arg = 0;
    } else {
        return FATAL_OPC;
    }

    OPFIELD& target = ins.fld[1];
    int cls = get_operand(ARGS[target_arg], target, 0, 0xFFFFFFFFu, WANT_INT);
    int relative;
    if (cls == SRC_REG && target.value >= 0 && target.value <= LAST_FIELD_REGISTER) {
        relative = 0;
    } else if (cls == SRC_IMM) {
        relative = 1;
        set_field(target, 0, 0xFFFF, displacement(target.value, id == ID_BD || id == ID_DBD));
    } else {
        return BAD_ARG;
    }
    set_field(ins.fld[2], 25, 1, relative);
    take_row_word(row, ins);
    return NO_ERR;
}

MSGS asm_trap(int row, INSTR& ins, const char* operands)
{
    int count = load_operands(operands);
    if (count != 1)
        return BAD_ARG;
    std::int32_t last = opcode_table[row].id == ID_TRAP6X ? 511 : 31;
    std::uint32_t width = opcode_table[row].id == ID_TRAP6X ? 0x1FF : 0x1F;
    OPFIELD& vector = ins.fld[0];
    if (get_operand(ARGS[0], vector, 0, width, WANT_INT) != SRC_IMM)
        return BAD_ARG;
    if (vector.value < 0 || vector.value > last)
        return BAD_ARG;
    take_row_word(row, ins);
    return NO_ERR;
}

MSGS asm_noarg(int row, INSTR& ins, const char* operands)
{
    if (load_operands(operands) != 0)
        return BAD_ARG;
    take_row_word(row, ins);
    return NO_ERR;
}

MSGS asm_long(int row, INSTR& ins, const char* operands)
{
    if (load_operands(operands) != 1)
        return BAD_ARG;
    take_row_word(row, ins);
    int cls = get_operand(ARGS[0], ins.fld[0], 0, 0xFFFFFF, WANT_INT);
    if (cls == SRC_REG) {
        // A register where an address belongs is most likely a symbol that
        // is not defined; its number stands in for the address.
        (void)Asm_Message(UNKN_EXPR, ARGS[0]);
    } else if (cls != SRC_IMM) {
        return BAD_ARG;
    }
    return NO_ERR;
}

} // namespace asmcore
