// Helpers of the class encoders: the operand text cut into ARGS, fields and
// row words put into the record, and the rewriting of a two-operand line
// into its three-operand form.
#include "asmcore/encode_common.h"

#include <cctype>
#include <cstring>
#include <string>

#include "COMMON/strhelp.h"
#include "asmcore/asm_message.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

// BRIDGE until the line assembler exists: does for the rewritten line what
// Assemble_Line(line, "", ins) does for an instruction line in pass 2 (cut
// the line, find the row by its mnemonic, refuse K6x-only rows in the K5x
// set, clear the field masks, let the row's encoder fill the record). When
// the line assembler lands, this body becomes that one call.
MSGS assemble_rewritten(const char* line, INSTR& ins)
{
    int n = split_line(line);
    if (n == -1)
        return NO_CODE;
    if (n == -2)
        return EXPR_ERR;
    if (n < 1)
        return NO_CODE;
    std::string mnemonic = ARGS[1];
    for (char& c : mnemonic)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::strcpy(ARGS[0], " ");
    std::strcpy(ARGS[1], " ");
    std::string operands(JOIN_SIZE, '\0');
    join_fields(operands.data(), operands.size());

    int row = 0;
    while (opcode_table[row].id != ID_WORD && !strexact(opcode_table[row].mnem, mnemonic.c_str()))
        ++row;
    if (opcode_table[row].id == ID_WORD)
        return BAD_OPCD;
    if (K5x_mode == 1 && is_k6x_only(row))
        return BAD_ARG;
    for (OPFIELD& f : ins.fld)
        f.mask = 0;
    if (asm_pass != 2)
        return NO_ERR;
    cur_opcode = opcode_table[row].opcode;
    return opcode_table[row].encode(row, ins, operands.c_str());
}

} // namespace

int load_operands(const char* operands)
{
    if (operands == nullptr)
        operands = "";
    if (std::strlen(operands) > MAX_OPERAND_TEXT)
        return -1;
    char work[MAX_OPERAND_TEXT + 1];
    std::strcpy(work, operands);
    return split_args(work, 0);
}

bool is_operand_class(int r)
{
    return r >= SRC_REG && r <= SRC_IMM;
}

void take_row_word(int row, INSTR& ins)
{
    ins.opcode = opcode_table[row].opcode;
    ins.mask = opcode_table[row].mask;
}

void set_field(OPFIELD& field, int pos, std::uint32_t mask, std::int32_t value)
{
    field.pos = static_cast<std::int16_t>(pos);
    field.mask = mask;
    field.value = value;
}

MSGS rewrite_as_three(int row, INSTR& ins, const char* operands)
{
    std::string line = std::string(" ") + opcode_table[row].mnem + "3 " + (operands ? operands : "");
    if (line.size() > MAX_OPERAND_TEXT)
        return BAD_ARG;
    return assemble_rewritten(line.c_str(), ins);
}

} // namespace asmcore
