// Directive dispatch: the keyword table, conditional assembly with its
// stack, symbols (.set, .sdef, .define), repeated and included text, the
// entry point and the end of the source.
#include "asmcore/directives.h"

#include <cctype>
#include <cstring>

#include "COMMON/loadstate.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "asmcore/directives_internal.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;
using directive_detail::code_pass;
using directive_detail::eval_integer;

DirectiveState directive_state;

MSGS putmem_stub(std::uint32_t, std::uint32_t, const std::uint32_t*)
{
    return NO_ERR;
}

namespace {

struct Keyword {
    const char* text;
    MSGS code;
};

// Matched exactly, in this order; ".q" is looked for anywhere in the field
// after ".pfloat16".
constexpr Keyword keywords_before_q[] = {
    {".word", d_word},         {".float", d_float},       {".loop", d_loop},
    {".endloop", d_eloop},     {".sdef", d_sdef},         {".long", d_long},
    {".sfloat", d_sfloat},     {".float8", d_float8},     {".float16", d_float16},
    {".psfloat", d_psfloat},   {".pfloat8", d_pfloat8},   {".pfloat16", d_pfloat16},
};
constexpr Keyword keywords_after_q[] = {
    {".if", d_if},         {".else", d_else},       {".endif", d_endif},   {".noload", d_noload},
    {".int", d_int},       {".hword", d_hword},     {".byte", d_byte},     {".set", d_set},
    {".sect", d_sect},     {".ifdef", d_ifdef},     {".ifndef", d_ifndef}, {".define", d_define},
    {".include", d_inc},   {".copy", d_inc},        {".ieee", d_ieee},     {".space", d_space},
    {".fill", d_fill},     {".text", d_text},       {".data", d_data},     {".string", d_string},
    {".global", W_GLBL},   {".globl", W_GLBL},      {".ref", W_GLBL},      {".def", W_GLBL},
    {".entry", d_entry},   {".start", d_start},     {".end", d_end},       {".align", d_align},
    {".brstart", d_bitrev}, {".xon", d_Enh_En},     {".xoff", d_Enh_En},
};

// Opens one conditional level saving asm_on. The depth is checked before
// anything is saved; a level beyond the stack is still counted so that its
// .endif closes it, and it changes nothing.
MSGS open_level()
{
    if (if_level >= IF_STACK_DEPTH) {
        ++if_level;
        return d_if_lvl;
    }
    if_stack[if_level++] = asm_on;
    return asm_on ? DIR_NO_ERR : d_nocode;
}

// The asm_on saved by the innermost open level; a level beyond the stack
// saved the current state, which nothing inside it can change.
char saved_state()
{
    return if_level <= IF_STACK_DEPTH ? if_stack[if_level - 1] : asm_on;
}

MSGS if_directive()
{
    MSGS r = open_level();
    if (r != DIR_NO_ERR)
        return r;
    std::int32_t value = 0;
    switch (Eval_Expression(ARGS[2], value, T_ANY)) {
    case T_LONG:
        asm_on = value != 0;
        return DIR_NO_ERR;
    case T_FLOAT: {
        float f;
        std::memcpy(&f, &value, sizeof f);
        asm_on = f != 0.0f;
        return DIR_NO_ERR;
    }
    default:
        return d_if;
    }
}

MSGS ifdef_directive(bool defined_wanted)
{
    MSGS r = open_level();
    if (r != DIR_NO_ERR)
        return r;
    const bool defined = ref_offs(ARGS[2]) >= 0;
    asm_on = defined == defined_wanted;
    return DIR_NO_ERR;
}

MSGS else_directive()
{
    if (if_level <= 0)
        return d_if_lvl;
    if (if_level > IF_STACK_DEPTH)
        return asm_on ? d_if_lvl : d_nocode;
    if (saved_state() == 0)
        return d_nocode;
    asm_on = !asm_on;
    return DIR_NO_ERR;
}

MSGS endif_directive()
{
    if (if_level <= 0)
        return d_if_lvl;
    const char saved = saved_state();
    --if_level;
    if (saved == 0)
        return d_nocode;
    asm_on = saved;
    return DIR_NO_ERR;
}

MSGS define_directive()
{
    MSGS r = xref_add(ARGS[2], 0, 0, 1);
    return r == NO_ERR || r == MULT_REF ? DIR_NO_ERR : r;
}

MSGS set_directive()
{
    if (!ARGS[0][0] || !ARGS[2][0])
        return BAD_ARG;
    std::int32_t value = 0;
    const int type = Eval_Expression(ARGS[2], value, T_ANY);
    if (type != T_LONG && type != T_FLOAT)
        return code_pass() ? d_set : d_nocode;
    if (code_pass() && symb_defined(ARGS[0]))
        return d_set2;
    MSGS r = xref_add(ARGS[0], static_cast<std::uint32_t>(value), static_cast<std::int8_t>(type), 1);
    if (r != NO_ERR)
        return r;
    return code_pass() ? d_set2 : d_nocode;
}

MSGS sdef_directive()
{
    if (!ARGS[0][0] || !ARGS[2][0])
        return BAD_ARG;
    std::int32_t value = 0;
    const int type = Eval_Expression(ARGS[2], value, T_ANY);
    if (type != T_LONG && type != T_FLOAT)
        return d_set;
    const int row = symb_defined(ARGS[0]);
    MSGS r = row ? sym_set(value, static_cast<std::int8_t>(type), 3, row - 1)
                 : xref_add(ARGS[0], static_cast<std::uint32_t>(value), static_cast<std::int8_t>(type), 3);
    return r == NO_ERR ? d_nocode : r;
}

// A refused count leaves no count behind for a later .endloop.
MSGS loop_directive()
{
    std::int32_t count = 0;
    if (!eval_integer(ARGS[2], count) || count < 0 || count > LOOP_MAX) {
        loop_count = 0;
        return d_loop;
    }
    loop_count = count;
    loop_left = count + 1;
    return d_loop_start;
}

MSGS endloop_directive()
{
    if (--loop_left < 0)
        return d_if_lvl;
    return d_loop_end;
}

// .entry alone takes the location; a forward symbol is settled in pass 2.
MSGS entry_directive()
{
    std::int32_t value = 0;
    if (eval_integer(ARGS[2], value)) {
        ENTRY = static_cast<std::uint32_t>(value);
        return DIR_NO_ERR;
    }
    if (ARGS[2][0] && code_pass())
        return d_entry;
    ENTRY = static_cast<std::uint32_t>(location());
    return DIR_NO_ERR;
}

// The directives that act whether or not assembly is enabled; false when
// the code is none of them.
bool unconditional(MSGS code, MSGS& result)
{
    switch (code) {
    case d_if:
        result = if_directive();
        return true;
    case d_ifdef:
        result = ifdef_directive(true);
        return true;
    case d_ifndef:
        result = ifdef_directive(false);
        return true;
    case d_define:
        result = define_directive();
        return true;
    case d_else:
        result = else_directive();
        return true;
    case d_endif:
        result = endif_directive();
        return true;
    case d_Enh_En:
        result = DIR_NO_ERR;
        return true;
    case W_GLBL:
        global_seen = 1;
        return false;
    default:
        return false;
    }
}

} // namespace

namespace directive_detail {

bool eval_integer(const char* text, std::int32_t& value)
{
    return Eval_Expression(text, value, T_LONG) == T_LONG;
}

} // namespace directive_detail

MSGS directive_code(char* keyword)
{
    for (char* c = keyword; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    for (const Keyword& k : keywords_before_q)
        if (strexact(keyword, k.text))
            return k.code;
    if (std::strstr(keyword, ".q"))
        return d_qxx;
    for (const Keyword& k : keywords_after_q) {
        if (!strexact(keyword, k.text))
            continue;
        if (k.code == d_Enh_En)
            ext_codes = strexact(keyword, ".xon") ? 1 : 0;
        return k.code;
    }
    return d_err;
}

MSGS sym_set(std::int32_t value, std::int8_t numt, std::int8_t symt, int row)
{
    SYM[row].value = value;
    SYM[row].numt = numt;
    SYM[row].symt = symt;
    return NO_ERR;
}

MSGS do_directive(const char* line, int n, int& numt)
{
    (void)line;  // the fields of ARGS carry everything a directive reads
    // A full line with separators after its last field counts one field
    // past the array; that field is empty, and no directive reads beyond it.
    if (n > ARGS_COUNT - 1)
        n = ARGS_COUNT - 1;
    const MSGS code = directive_code(ARGS[1]);
    MSGS result = DIR_NO_ERR;
    if (unconditional(code, result))
        return result;
    if (!asm_on)
        return d_nocode;

    switch (code) {
    case W_GLBL:
        return DIR_NO_ERR;
    case d_start:
    case d_sect:
    case d_text:
    case d_data:
    case d_bitrev:
        return directive_detail::section_directives(code, n);
    case d_entry:
        return entry_directive();
    case d_align:
        return directive_detail::align_directive();
    case d_set:
        return set_directive();
    case d_sdef:
        return sdef_directive();
    case d_loop:
        return loop_directive();
    case d_eloop:
        return endloop_directive();
    case d_inc:
    case d_end:
        return code;
    case d_err:
        return d_err;
    default:
        return directive_detail::data_directives(code, n, numt);
    }
}

void reset_directives()
{
    directive_state = DirectiveState{};
}

} // namespace asmcore
