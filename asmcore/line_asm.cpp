// Assemble_Line: defines a line's label, runs its directive, or finds the
// instruction's row of the opcode table (joining a parallel pair with the
// look-ahead line) and, in pass 2, lets the row's encoder fill the record.
#include "asmcore/line_asm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/sections.h"

namespace asmcore {

using namespace common;

namespace {

std::string joined_operands()
{
    std::strcpy(ARGS[0], " ");
    std::strcpy(ARGS[1], " ");
    static char text[JOIN_SIZE]; // reused: clearing a fresh buffer per line costs more than the join
    join_fields(text, sizeof text);
    return std::string(text);
}

std::string field_text(int i)
{
    return std::string(ARGS[i], strnlen(ARGS[i], LINE_MAX_CHARS));
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Defines a label in pass 1. NO_ERR when there is none to define or it
// was added; d_err for an invalid label; the symbol table's failure else.
MSGS define_label(const std::string& label, std::uint32_t value, int numt)
{
    if (asm_pass == 2 || !is_symstart(label.c_str()))
        return NO_ERR;
    if (bad_label(label.c_str()))
        return d_err;
    MSGS r = xref_add(label.c_str(), value, static_cast<std::int8_t>(numt), 2);
    return r > NO_ERR ? r : NO_ERR;
}

// A "||" line gets a blank in front so that the tokenizer takes it as a
// line without a label.
void prefix_blank(char* look_ahead, std::size_t look_size)
{
    if (!look_ahead || look_size < 2 || std::strncmp(look_ahead, "||", 2) != 0)
        return;
    const std::size_t room = std::min(LINE_MAX_CHARS, look_size - 2);
    const std::string copy(look_ahead, strnlen(look_ahead, room));
    look_ahead[0] = ' ';
    std::memcpy(look_ahead + 1, copy.data(), copy.size());
    look_ahead[copy.size() + 1] = '\0';
}

void write_directive_line()
{
    if (asm_pass != 2 || loop_count > 1 || KAV5D || !list_file)
        return;
    std::fprintf(list_file, asm_on ? "0x%08lx directive  %s\n" : "0x%08lx nocode     %s\n",
                 static_cast<unsigned long>(static_cast<std::uint32_t>(location())), src_line);
}

MSGS directive_line(const char* line, int n)
{
    par_line[0] = '\0';
    write_directive_line();
    // The label is taken before the directive runs: .align assembles its
    // fill lines through this routine, which overwrites the fields.
    const std::string label = field_text(0);
    const std::uint32_t loc = static_cast<std::uint32_t>(location());
    int numt = 1;
    const MSGS r = do_directive(line, n, numt);
    switch (r) {
    case DIR_NO_ERR: {
        MSGS d = define_label(label, loc, numt);
        return d == NO_ERR ? DIR_NO_ERR : d;
    }
    case d_set:
        if (n != 2)
            return d_set;
        if (asm_pass == 2)
            (void)Asm_Message(d_set, nullptr);
        return DIR_NO_ERR;
    case d_set2:
    case d_nocode:
        return DIR_NO_ERR;
    case d_end:
        // Only a count above 0 is a block still being repeated: after a
        // ".loop 0" block the assembler program has counted it down to -1.
        return loop_count > 0 ? d_eloop : d_end;
    case d_inc:
    case d_loop_start:
    case d_loop_end:
    case d_err:
        return r;
    default: {
        MSGS m = Asm_Message(r, nullptr);
        return KAV5D && m != NO_ERR ? m : DIR_NO_ERR;
    }
    }
}

// Joins the look-ahead's "||" half onto the mnemonic and operands.
MSGS join_parallel_half(const char* look_ahead, std::string& mnemonic, std::string& operands)
{
    split_line(look_ahead);
    if (!std::strstr(ARGS[1], "||"))
        return PAR_ERR;
    ARGS[1][0] = '\0';
    mnemonic += " || " + field_text(2);
    operands += " ||";
    MSGS d = define_label(field_text(0), static_cast<std::uint32_t>(location()), 1);
    if (d != NO_ERR)
        return d;
    for (int i = 2; i < ARGS_COUNT - 1; ++i)
        std::memcpy(ARGS[i], ARGS[i + 1], ARG_SIZE);
    ARGS[ARGS_COUNT - 1][0] = '\0';
    operands += joined_operands();
    return NO_ERR;
}

MSGS instruction_line(int n, const char* look_ahead, INSTR& ins)
{
    if (!asm_on)
        return NO_CODE;
    MSGS d = define_label(field_text(0), static_cast<std::uint32_t>(location()), 1);
    if (d != NO_ERR)
        return d;
    if (n < 1)
        return NO_CODE;

    std::string mnemonic = field_text(1);
    std::string operands = joined_operands();
    const bool parallel = is_parallel_half(look_ahead);
    if (parallel) {
        MSGS r = join_parallel_half(look_ahead, mnemonic, operands);
        if (r != NO_ERR)
            return r;
    }

    mnemonic = upper(mnemonic);
    const int row = find_mnemonic(mnemonic.c_str());
    if (opcode_table[row].id == ID_WORD)
        return BAD_OPCD;
    if (K5x_mode == 1 && is_k6x_only(row))
        return BAD_ARG;
    for (OPFIELD& f : ins.fld)
        f.mask = 0;
    if (asm_pass != 2)
        return parallel ? PAR_NO_ERR : NO_ERR;
    cur_opcode = opcode_table[row].opcode;
    return opcode_table[row].encode(row, ins, operands.c_str());
}

} // namespace

// A comment line ("*" in column 1) is never a half, whatever its text
// mentions; elsewhere the "||" must stand before any ";".
bool is_parallel_half(const char* look_ahead)
{
    if (!look_ahead || look_ahead[0] == '*')
        return false;
    const char* bars = std::strstr(look_ahead, "||");
    if (!bars)
        return false;
    const char* semi = std::strchr(look_ahead, ';');
    return !semi || semi > bars;
}

MSGS Assemble_Line(const char* line, char* look_ahead, std::size_t look_size, INSTR& ins)
{
    if (!line || line[0] == '*' || line[0] == ';')
        return NO_CODE;
    prefix_blank(look_ahead, look_size);
    const int n = split_line(line);
    if (n == -1)
        return NO_CODE;
    if (n == -2)
        return EXPR_ERR;
    if (std::strstr(ARGS[1], "||") && asm_on)
        return PAR_ERR;
    if (ARGS[1][0] == '.')
        return directive_line(line, n);
    return instruction_line(n, look_ahead, ins);
}

} // namespace asmcore
