// ASM and PATCH: one source line through the core's line assembler in the
// debugger's mode, where data directives write target memory themselves
// and an instruction's word is written here.
#include "debugger/patch.h"

#include "debugger/globals.h"

#include "COMMON/kernel.h"
#include "COMMON/startup.h"
#include "COMMON/strhelp.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/sections.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

bool only_blanks(const char* p)
{
    return p[std::strspn(p, " \t")] == '\0';
}

bool is_definition(const std::string& text)
{
    return text.find(".sdef") != std::string::npos || text.find(".def") != std::string::npos ||
           text.find(".set") != std::string::npos;
}

} // namespace

MSGS Patch_Command()
{
    asmcore::location() = static_cast<std::int32_t>(common::CTXT[common::CTXT_PC]);
    // Patch_Asm works on a copy: Last_Cmd stays whole for the editor's Tab.
    return Patch_Asm(Last_Cmd);
}

MSGS Patch_Asm(const char* line)
{
    std::string buffer(line);
    // The command word, from its first character: a line typed with blanks
    // in front must not take the word for the address.
    char* word = common::argstart(buffer.data());
    char* word_end = common::argend(word, 0);
    if (!*word_end)
        return common::MISS_ARG;
    char* field = common::argstart(word_end);
    if (!*field)
        return common::MISS_ARG;
    char* field_end = common::argend(field, 0);
    if (only_blanks(field_end))
        return common::MISS_ARG;

    const bool definition = is_definition(field);
    std::string text;
    std::int32_t address = 0;
    if (definition) {
        text = field;
    } else {
        const std::string address_text(field, field_end);
        if (asmcore::Eval_Expression(address_text.c_str(), address, asmcore::T_LONG) != asmcore::T_LONG)
            return common::EXPR_ERR;
        text = field_end;
    }
    asmcore::location() = address;

    // Both halves of a parallel pair are typed on one line; the core takes
    // the "||" half as the next line.
    char look_ahead[asmcore::LOOKAHEAD_SIZE] = {};
    const std::size_t bars = text.find("||");
    if (bars != std::string::npos) {
        const std::string half = " " + text.substr(bars);
        std::strncpy(look_ahead, half.c_str(), sizeof look_ahead - 1);
        text.resize(bars);
    }

    asmcore::asm_pass = definition ? 1 : 2;
    asmcore::INSTR ins{};
    const MSGS r = asmcore::Assemble_Line(text.c_str(), look_ahead, sizeof look_ahead, ins);
    asmcore::asm_pass = 2;

    if (r == common::DIR_NO_ERR)
        return common::NO_ERR;
    if (r != common::PAR_NO_ERR && r != common::NO_ERR)
        return r;
    const std::uint32_t opcode = asmcore::pack_opcode(ins);
    if (definition)
        return common::NO_ERR;
    return common::putmem(static_cast<std::uint32_t>(address), 1, &opcode);
}

} // namespace debugger
