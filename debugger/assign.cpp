// "?" and assignments. Values are shown in 32-bit forms whatever the width
// of long, so that "? -1" shows eight f digits.
#include "debugger/assign.h"

#include "debugger/globals.h"
#include "debugger/runctl.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "COMMON/startup.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "asmcore/eval.h"
#include "asmcore/registers.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"

#include <bit>
#include <iterator>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace debugger {

using common::CTXT;
using common::MSGS;

namespace {

// The CTXT words of the register symbols, in the order they are refreshed;
// cpu_reg_names holds the names in CTXT order.
constexpr std::uint32_t kRefreshOrder[] = {
    8,  9,  10, 11, 12, 13, 14, 15,  // R0-R7
    0,  1,  2,  3,  4,  5,  6,  7,   // F0-F7
    16, 17, 18, 19, 20, 21, 22, 23,  // AR0-AR7
    25, 26, 24, 27,                  // IR0, IR1, DP, BK
    28, 29, 30, 31, 32, 33, 34, 35,  // SP, ST, IE, IF, IOF, RS, RE, RC
    36,                              // PC
};
static_assert(std::size(kRefreshOrder) == static_cast<std::size_t>(asmcore::CPU_REGS));

constexpr std::size_t TARGET_NAME_CHARS = 19;

bool is_float_register(std::uint32_t index) { return index < common::CTXT_R0; }

void show_integer(std::int32_t value)
{
    std::snprintf(Status_Text, STATUS_TEXT_SIZE, "0x%08x = %d", static_cast<std::uint32_t>(value), value);
}

void show_float(std::int32_t ieee_bits)
{
    std::snprintf(Status_Text, STATUS_TEXT_SIZE, "%#g",
                  static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(ieee_bits))));
}

std::uint32_t pc_word() { return CTXT[common::CTXT_PC]; }

// The register's CTXT word for an exact, upper-case name; -1 for none.
int register_index(const char* name)
{
    for (int i = 0; i < asmcore::CPU_REGS; ++i)
        if (common::strexact(name, asmcore::cpu_reg_names[static_cast<std::size_t>(i)]))
            return i;
    return -1;
}

MSGS assign_register(int index, std::int32_t value)
{
    const auto word = static_cast<std::uint32_t>(value);
    CTXT[static_cast<std::size_t>(index)] = word;
    // An F register's low 32 bits hold the mantissa part of the DSP float.
    if (is_float_register(static_cast<std::uint32_t>(index)))
        CTXT[common::CTXT_R0 + static_cast<std::size_t>(index)] = word << 8;
    common::PC_Appli = pc_word();
    asmcore::location() = static_cast<std::int32_t>(pc_word());
    return common::putmem(common::DEBUG_CTXT, common::CTXT_WORDS, CTXT.data());
}

MSGS assign_memory(const char* address_text, std::int32_t value)
{
    std::int32_t address = 0;
    if (asmcore::Eval_Expression(address_text, address, asmcore::T_LONG) != asmcore::T_LONG)
        return common::EXPR_ERR;
    std::snprintf(Status_Text, STATUS_TEXT_SIZE, "*0x%08x=%08x (%d) ", static_cast<std::uint32_t>(address),
                  static_cast<std::uint32_t>(value), value);
    const auto word = static_cast<std::uint32_t>(value);
    return common::putmem(static_cast<std::uint32_t>(address), 1, &word);
}

// An assignment that writes the kernel's saved context: a register, or a
// word of the context block (the CPU window's F rows write the kernel's
// copies _F0-_R7 so).
bool writes_context(const char* target)
{
    if (Cmd_Text[0] != '*')
        return asmcore::find_cpu_reg(target) != 0;
    std::int32_t address = 0;
    if (asmcore::Eval_Expression(target, address, asmcore::T_LONG) != asmcore::T_LONG)
        return false;
    return static_cast<std::uint32_t>(address) - common::DEBUG_CTXT < common::CTXT_WORDS;
}

MSGS assign_symbol(const char* target, const char* expression)
{
    const int row = common::ref_offs(target);
    if (row < 0)
        return common::NO_REF;
    const common::XREF_TABLE& sym = common::SYM[static_cast<std::size_t>(row)];
    std::int32_t value = 0;
    const int type = asmcore::Eval_Expression(expression, value, sym.numt);
    // A number type the evaluator cannot produce leaves the symbol as it is.
    if (type != asmcore::T_LONG && type != asmcore::T_FLOAT)
        return common::EXPR_ERR;
    return common::xref_mod2(target, static_cast<std::uint32_t>(value), static_cast<std::int8_t>(type), sym.symt);
}

} // namespace

void Define_Reg_Symbols()
{
    for (std::uint32_t index : kRefreshOrder) {
        std::uint32_t value = CTXT[index];
        if (is_float_register(index))
            value = std::bit_cast<std::uint32_t>(common::dsp2ieee(value));
        (void)common::ref_mod(asmcore::cpu_reg_names[index], value); // NO_REF: a name the table lacks
    }
    asmcore::location() = static_cast<std::int32_t>(pc_word());
}

MSGS Show_Or_Assign(int code, int argc, int& redraw)
{
    asmcore::location() = static_cast<std::int32_t>(pc_word());
    MSGS rc = common::NO_ERR;
    if (argc == 0) {
        rc = common::EXPR_ERR;
    } else if (argc > 1) {
        rc = common::XTRA_ARG;
    } else {
        redraw = 1;
        // A target running freely would save its live registers over the
        // word at its next halt: it is halted first, and the expression
        // reads the registers it will go on from.
        if (code == 35 && writes_context(asmcore::ARGS[0]))
            rc = Hold_Target();
        if (rc == common::NO_ERR) {
            Define_Reg_Symbols();
            std::int32_t value = 0;
            const int type = asmcore::Eval_Expression(asmcore::ARGS[1], value, asmcore::T_ANY);
            if (type == asmcore::T_LONG)
                show_integer(value);
            else if (type == asmcore::T_FLOAT)
                show_float(value);
            else
                rc = common::EXPR_ERR;
        }
        if (code == 35 && rc == common::NO_ERR)
            rc = Assign_Value(asmcore::ARGS[0], asmcore::ARGS[1]);
    }
    // An assigned PC outside the disassembly window moves the window to it.
    char* field0 = asmcore::ARGS[0];
    for (char* c = field0; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (common::strexact(field0, "PC") && (pc_word() < Dasm_Addr || pc_word() > Dasm_End))
        Dasm_Addr = pc_word();
    return rc;
}

MSGS Assign_Value(const char* target, const char* expression)
{
    char name[TARGET_NAME_CHARS + 1] = {};
    std::strncpy(name, target, TARGET_NAME_CHARS);
    for (char* c = name; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    *common::argend(name, 0) = '\0';

    // The first letter F asks for a float: F0-F7 and symbols named so. A
    // memory word is always assigned as an integer.
    const bool memory = Cmd_Text[0] == '*';
    std::int32_t value = 0;
    if (!memory && name[0] == 'F') {
        if (asmcore::Eval_Expression(expression, value, asmcore::T_FLOAT) != asmcore::T_FLOAT)
            return common::EXPR_ERR;
        show_float(value);
        value = static_cast<std::int32_t>(common::ieee2dsp(std::bit_cast<float>(static_cast<std::uint32_t>(value))));
    } else {
        if (asmcore::Eval_Expression(expression, value, asmcore::T_LONG) != asmcore::T_LONG)
            return common::EXPR_ERR;
        show_integer(value);
    }

    if (memory)
        return assign_memory(target, value);
    if (asmcore::find_cpu_reg(target)) {
        const int index = register_index(name);
        if (index < 0)
            return common::NO_REF;
        return assign_register(index, value);
    }
    return assign_symbol(target, expression);
}

} // namespace debugger
