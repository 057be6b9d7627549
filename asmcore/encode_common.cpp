// Helpers of the class encoders: the operand text cut into ARGS, fields and
// row words put into the record, and the rewriting of a two-operand line
// into its three-operand form.
#include "asmcore/encode_common.h"

#include <cctype>
#include <cstring>
#include <string>

#include "COMMON/strhelp.h"
#include "asmcore/asm_message.h"
#include "asmcore/line_asm.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

// The rewritten line goes through the line assembler like any other.
MSGS assemble_rewritten(const char* line, INSTR& ins)
{
    return Assemble_Line(line, nullptr, 0, ins);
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
