// Data directives: integers, the float formats, fixed point, packed text,
// reserved and filled blocks, and the .align fill; each word goes out
// through emit_word. Pass 1 advances the location by exactly the words that
// pass 2 writes, so that labels never shift between the passes.
#include "asmcore/directives.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "COMMON/dspfloat.h"
#include "COMMON/symbols.h"
#include "asmcore/directives_internal.h"
#include "asmcore/eval.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "asmcore/sections.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;
using directive_detail::code_pass;
using directive_detail::eval_integer;

namespace {

constexpr int FIRST_OPERAND = 2;
constexpr std::size_t STRING_CHARS_MAX = 80;  // characters taken from one quoted operand

std::uint32_t here()
{
    return static_cast<std::uint32_t>(location());
}

void advance(std::uint32_t words)
{
    advance_location(words);
}

// Writes one word at the location and moves past it.
MSGS put_word(std::uint32_t word, const char* name)
{
    MSGS r = emit_word(here(), word, name);
    if (r != NO_ERR)
        return r;
    advance(1);
    return NO_ERR;
}

// Bits above the low `bits` neither all 0 nor all 1.
bool out_of_range(std::int32_t value, int bits)
{
    const std::int32_t high = value >> bits;
    return high != 0 && high != -1;
}

MSGS integer_data(MSGS code, int n, const char* name)
{
    if (n < FIRST_OPERAND)
        return code;
    if (!code_pass()) {
        advance(static_cast<std::uint32_t>(n - 1));
        return DIR_NO_ERR;
    }
    bool range = false;
    for (int i = FIRST_OPERAND; i <= n; ++i) {
        std::int32_t value = 0;
        if (!eval_integer(ARGS[i], value))
            return code;
        std::uint32_t word = static_cast<std::uint32_t>(value);
        if (code == d_byte) {
            range |= out_of_range(value, 8);
            word &= 0xFF;
        } else if (code == d_hword) {
            range |= out_of_range(value, 16);
            word &= 0xFFFF;
        }
        MSGS r = put_word(word, name);
        if (r != NO_ERR)
            return r;
    }
    return range ? range_warn : DIR_NO_ERR;
}

// Values packed into one word: 2 for the packed 16-bit formats, 4 for the
// packed 8-bit one, else 1.
int values_per_word(MSGS code)
{
    if (code == d_psfloat || code == d_pfloat16)
        return 2;
    return code == d_pfloat8 ? 4 : 1;
}

// The bits of one value in the directive's format.
std::uint32_t float_bits(MSGS code, std::uint32_t ieee)
{
    float f;
    std::memcpy(&f, &ieee, sizeof f);
    const std::uint32_t dsp = ieee2dsp(f);
    switch (code) {
    case d_float:
        return dsp;
    case d_ieee:
        return ieee;
    case d_sfloat:
    case d_psfloat:
        return dsp2sfloat(dsp) & 0xFFFFu;
    case d_float16:
    case d_pfloat16:
        return dsp2float16(dsp) & 0xFFFFu;
    default:  // .float8, .pfloat8
        return dsp2float8(dsp) & 0xFFu;
    }
}

MSGS float_data(MSGS code, int n, int& numt, const char* name)
{
    if (n < FIRST_OPERAND)
        return code;
    numt = 2;
    const int per_word = values_per_word(code);
    if (!code_pass()) {
        const int values = n - 1;
        advance(static_cast<std::uint32_t>((values + per_word - 1) / per_word));
        return DIR_NO_ERR;
    }
    const int width = 32 / per_word;
    std::uint32_t word = 0;
    int filled = 0;
    for (int i = FIRST_OPERAND; i <= n; ++i) {
        std::int32_t value = 0;
        if (Eval_Expression(ARGS[i], value, T_FLOAT) != T_FLOAT)
            return code;
        const std::uint32_t bits = float_bits(code, static_cast<std::uint32_t>(value));
        ++filled;
        // The first value of a word takes its top bits.
        word |= per_word == 1 ? bits : bits << (32 - width * filled);
        if (filled == per_word || i == n) {
            MSGS r = put_word(word, name);
            if (r != NO_ERR)
                return r;
            word = 0;
            filled = 0;
        }
    }
    return DIR_NO_ERR;
}

// The number after the first ".q" of the keyword; an empty rest reads 0.
bool q_bits(const char* keyword, int& q)
{
    const char* rest = std::strstr(keyword, ".q") + 2;
    q = 0;
    for (const char* c = rest; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        if (q < 10000)  // far beyond any scale a float can reach
            q = q * 10 + (*c - '0');
    }
    return true;
}

// Fixed point: the value times 2 to the q, truncated toward zero; values
// beyond the 32-bit range saturate rather than wrap (so .q31 1.0 gives the
// largest positive word, not the sign bit).
MSGS fixed_data(int n, const char* name)
{
    if (!code_pass()) {
        advance(static_cast<std::uint32_t>(n - 1));
        return DIR_NO_ERR;
    }
    int q = 0;
    if (!q_bits(ARGS[1], q))
        return d_qxx;
    for (int i = FIRST_OPERAND; i <= n; ++i) {
        std::int32_t value = 0;
        if (Eval_Expression(ARGS[i], value, T_FLOAT) != T_FLOAT)
            return d_qxx;
        float f;
        std::memcpy(&f, &value, sizeof f);
        const double scaled = std::ldexp(static_cast<double>(f), q);
        MSGS r = put_word(static_cast<std::uint32_t>(dbl_to_long(scaled)), name);
        if (r != NO_ERR)
            return r;
    }
    return DIR_NO_ERR;
}

// Packs characters four to a word, the first in the low byte.
struct TextPacker {
    std::uint32_t word = 0;
    int position = 0;

    // Ors bits in at the current character; a full word is written out.
    MSGS add(std::uint32_t bits)
    {
        word |= bits << (8 * position);
        if (++position < 4)
            return NO_ERR;
        return flush();
    }

    MSGS flush()
    {
        if (position == 0)
            return NO_ERR;
        MSGS r = code_pass() ? put_word(word, "string") : (advance(1), NO_ERR);
        word = 0;
        position = 0;
        return r;
    }
};

// Every operand that is not quoted is one character position in both
// passes: pass 1 counts it even when it cannot be evaluated yet, and pass 2
// either fills it or fails.
MSGS string_data(int n)
{
    TextPacker text;
    for (int i = FIRST_OPERAND; i <= n; ++i) {
        const char* field = ARGS[i];
        if (field[0] == '"') {
            for (std::size_t k = 1; k <= STRING_CHARS_MAX && field[k] && field[k] != '"'; ++k) {
                MSGS r = text.add(static_cast<unsigned char>(field[k]));
                if (r != NO_ERR)
                    return r;
            }
            continue;
        }
        std::int32_t value = 0;
        if (code_pass() && !eval_integer(field, value))
            return d_string;
        MSGS r = text.add(static_cast<std::uint32_t>(value));
        if (r != NO_ERR)
            return r;
    }
    MSGS r = text.flush();
    return r == NO_ERR ? DIR_NO_ERR : r;
}

// The count of .space and .fill. It must be known in pass 1 already, since
// pass 1 reserves exactly the words pass 2 writes.
bool block_count(std::int32_t& count)
{
    return eval_integer(ARGS[2], count) && count >= 0 && count <= SPACE_MAX;
}

MSGS space_data()
{
    std::int32_t count = 0;
    if (!block_count(count))
        return d_space;
    if (!code_pass()) {
        advance(static_cast<std::uint32_t>(count));
        return DIR_NO_ERR;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        MSGS r = put_word(0, "space");
        if (r != NO_ERR)
            return r;
    }
    return DIR_NO_ERR;
}

MSGS fill_data()
{
    std::int32_t count = 0;
    if (!block_count(count) || !ARGS[3][0])
        return d_fill;
    if (!code_pass()) {
        advance(static_cast<std::uint32_t>(count));
        return DIR_NO_ERR;
    }
    std::int32_t value = 0;
    if (!eval_integer(ARGS[3], value))
        return d_fill;
    for (std::int32_t i = 0; i < count; ++i) {
        MSGS r = put_word(static_cast<std::uint32_t>(value), "fill");
        if (r != NO_ERR)
            return r;
    }
    return DIR_NO_ERR;
}

// The data line name: the keyword without its dot.
const char* data_name(MSGS code)
{
    switch (code) {
    case d_word: return "word";
    case d_int: return "int";
    case d_long: return "long";
    case d_byte: return "byte";
    case d_hword: return "hword";
    case d_float: return "float";
    case d_ieee: return "ieee";
    case d_sfloat: return "sfloat";
    case d_float8: return "float8";
    case d_float16: return "float16";
    case d_psfloat: return "psfloat";
    case d_pfloat8: return "pfloat8";
    default: return "pfloat16";
    }
}

// Writes one .align fill word in pass 2: into target memory in the
// debugger, else as a code line.
MSGS put_fill(std::uint32_t word, const char* fill_line)
{
    if (KAV5D)
        return asm_putmem(here(), 1, &word);
    if (list_file)
        std::fprintf(list_file, "0x%08lx 0x%08lx %s\n", static_cast<unsigned long>(here()),
                     static_cast<unsigned long>(word), fill_line);
    return NO_ERR;
}

} // namespace

MSGS emit_word(std::uint32_t address, std::uint32_t word, const char* name)
{
    if (KAV5D)
        return asm_putmem(address, 1, &word);
    if (list_file)
        std::fprintf(list_file, "0x%08lx 0x%08lx <%s>\n", static_cast<unsigned long>(address),
                     static_cast<unsigned long>(word), name);
    return NO_ERR;
}

namespace directive_detail {

MSGS data_directives(MSGS code, int n, int& numt)
{
    switch (code) {
    case d_word:
    case d_int:
    case d_long:
    case d_byte:
    case d_hword:
        return integer_data(code, n, data_name(code));
    case d_float:
    case d_ieee:
    case d_sfloat:
    case d_float8:
    case d_float16:
    case d_psfloat:
    case d_pfloat8:
    case d_pfloat16:
        return float_data(code, n, numt, data_name(code));
    case d_qxx: {
        const std::string name = ARGS[1] + 1;  // the keyword as written, without its dot
        return fixed_data(n, name.c_str());
    }
    case d_string:
        return string_data(n);
    case d_space:
        return space_data();
    case d_fill:
        return fill_data();
    case d_noload:
        advance(static_cast<std::uint32_t>(n - 1));
        return DIR_NO_ERR;
    default:
        return code;
    }
}

// Fills up to the next multiple of 32 with NOPs, behind a branch over the
// fill when more than 4 words are needed. The fill lines go through the line
// assembler; msg_module reads "align" meanwhile.
MSGS align_directive()
{
    const std::uint32_t target = ((here() - 1) & 0xFFFFFFE0u) + 32;
    const std::uint32_t words = target - here();
    if (words == 0)
        return DIR_NO_ERR;

    const std::string saved_module = msg_module;
    set_line_text(msg_module, "align");
    MSGS result = NO_ERR;
    for (std::uint32_t i = 0; i < words; ++i) {
        char fill_line[48];
        if (i == 0 && words > 4)
            std::snprintf(fill_line, sizeof fill_line, "   B   0x%08lx ; align", static_cast<unsigned long>(target));
        else
            std::snprintf(fill_line, sizeof fill_line, "   NOP            ; align");
        INSTR ins{};
        (void)Assemble_Line(fill_line, nullptr, 0, ins); // the fill lines always assemble
        if (code_pass()) {
            result = put_fill(pack_opcode(ins), fill_line);
            if (result != NO_ERR)
                break;
        }
        advance(1);
    }
    set_line_text(msg_module, saved_module.c_str());
    return result == NO_ERR ? DIR_NO_ERR : result;
}

} // namespace directive_detail

} // namespace asmcore
