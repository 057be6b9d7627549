// The operand parser: register names, direct and indirect addressing with
// its 26 modifiers, and immediate expressions (short floats for the
// floating-point instructions), each turned into one field of the INSTR.
#include "asmcore/operands.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "COMMON/dspfloat.h"
#include "COMMON/strhelp.h"
#include "asmcore/asm_message.h"
#include "asmcore/disasm.h"
#include "asmcore/registers.h"
#include "asmcore/eval.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

bool in_set(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// The parallel-store rows: the top two bits of the opcode are set.
bool encoding_par_store()
{
    return (cur_opcode >> 30) == 3;
}

// The parallel-multiply rows: the top four bits of the opcode are 1000.
bool encoding_par_mpy()
{
    return (cur_opcode >> 28) == 8;
}

// A register named in an 8-bit indirect field of a parallel store becomes a
// register code when the line holds at most one indirect operand and does
// not begin with one.
bool takes_register_code(int pos)
{
    if (pos != 0 && pos != 8)
        return false;
    if (ARGS[0][0] == '*')
        return false;
    int indirect = 0;
    for (int i = 0; i < 8; ++i)
        if (ARGS[i][0] == '*')
            ++indirect;
    return indirect < 2;
}

// An immediate whose bits above the field are neither all 0 nor all 1 does
// not fit; the packing cuts it, the assembler warns.
void warn_if_too_wide(std::int32_t value, std::uint32_t mask)
{
    int code;
    switch (mask) {
    case 0xFFu: code = W_SIZE8; break;
    case 0xFFFFu: code = W_SIZE16; break;
    case 0xFFFFFFu: code = W_SIZE24; break;
    default: return;
    }
    std::uint32_t outside = static_cast<std::uint32_t>(value) & ~mask;
    if (outside == 0 || outside == ~mask)
        return;
    par_line[0] = '\0';
    (void)Asm_Message(code, "");
}

// The code of an indirect form within its group of eight, from the signs
// before ARn (pre) and between ARn and the parenthesis (post).
int modifier_in_group(const std::string& pre, const std::string& post, bool circular,
                      std::int32_t disp, int& within)
{
    if (contains(pre, "++")) {
        if (circular)
            return CIR_ERR;
        within = 2;
    } else if (contains(post, "++")) {
        within = circular ? 6 : 4;
    } else if (contains(pre, "--")) {
        if (circular)
            return CIR_ERR;
        within = 3;
    } else if (contains(post, "--")) {
        within = circular ? 7 : 5;
    } else if (contains(pre, "+") || contains(post, "+")) {
        if (circular)
            return CIR_ERR;
        if (!contains(pre, "+"))
            return DISP_ERR;
        within = 0;
    } else if (contains(pre, "-") || contains(post, "-")) {
        if (circular)
            return CIR_ERR;
        if (!contains(pre, "-"))
            return DISP_ERR;
        within = 1;
    } else {
        if (disp != 0)
            return BAD_MOD;
        within = 0;
    }
    return NO_ERR;
}

} // namespace

int get_register(const char* name, OPFIELD& field, int pos, std::uint32_t mask)
{
    field.pos = static_cast<std::int16_t>(pos);
    field.mask = mask;
    std::string wanted = upper(std::string(name, strnlen(name, 178)));
    for (int row = 0; reg_table[row].num != -1; ++row) {
        int num = reg_table[row].num;
        if (num < 0 && K5x_mode == 1)
            continue;
        if (strexact(reg_table[row].name, wanted.c_str())) {
            field.value = num < 0 ? -num : num;
            return row + 1;
        }
    }
    return 0;
}

int is_xreg(std::int32_t value, int flag)
{
    if (flag == 1)
        return value < 8 ? 1 : 0;
    return (value < 8 || value > 27) ? 1 : 0;
}

int mode_bits(int cls)
{
    switch (cls) {
    case SRC_REG: return 0;
    case SRC_DIR: return 1;
    case SRC_IND: return 2;
    case SRC_IMM: return 3;
    default: return cls;
    }
}

int get_operand(char* text, OPFIELD& field, int pos, std::uint32_t mask, int wanted)
{
    field.pos = static_cast<std::int16_t>(pos);
    field.mask = mask;

    if (text[0] == '@') {
        std::int32_t address = field.value;
        if (Eval_Expression(text + 1, address, WANT_INT) != WANT_INT)
            return BAD_ARG;
        field.value = address;
        return SRC_DIR;
    }
    if (text[0] == '*') {
        int r = indirect_mode(text, field, mask);
        return r == NO_ERR ? SRC_IND : r;
    }
    if (get_register(text, field, pos, mask)) {
        if (ext_codes == 1 && encoding_par_store()) {
            if (takes_register_code(pos) && field.value <= LAST_FIELD_REGISTER) {
                field.value |= 0xE0;
                return SRC_IND;
            }
            return SRC_REG;
        }
        // The multiply encoder sorts its register and indirect operands
        // itself by their first character.
        if (ext_codes == 1 && encoding_par_mpy())
            return SRC_IND;
        return SRC_REG;
    }

    std::int32_t value = field.value;
    int type = Eval_Expression(text, value, wanted);
    if (type != WANT_INT && type != WANT_FLOAT)
        return BAD_ARG;
    if (wanted == WANT_FLOAT) {
        if (mask == 0xFFFFu)
            value = dsp2sfloat(ieee2dsp(std::bit_cast<float>(value)));
    } else if (wanted == WANT_INT) {
        warn_if_too_wide(value, mask);
    }
    field.value = value;
    return SRC_IMM;
}

int indirect_mode(char* text, OPFIELD& field, std::uint32_t mask)
{
    if (std::strlen(text) > static_cast<std::size_t>(MAX_INDIRECT_CHARS))
        return NO_REF;

    std::string u = upper(text);
    // The register stands before the displacement; a symbol inside the
    // parentheses may well hold "AR0".."AR7" in its name.
    const std::string_view before_disp = std::string_view(u).substr(0, u.find('('));
    std::size_t at = std::string::npos;
    int n = 0;
    for (; n < 8; ++n) {
        char name[4] = {'A', 'R', static_cast<char>('0' + n), '\0'};
        at = before_disp.find(name);
        if (at != std::string::npos)
            break;
    }
    if (n == 8)
        return IND_ERR;
    char after = at + 3 < u.size() ? u[at + 3] : '\0';
    if (!(after == '\0' || in_set(after, "(%+-")))
        return IND_ERR;
    if (at == 0 || !in_set(u[at - 1], "*+-"))
        return IND_ERR;
    if (after == '%' && u.size() > 4) {
        text[4] = '\0';
        u.resize(4);
    }

    for (const char* bad : {"+-", "-+", "++-", "+++", "--+", "---"})
        if (contains(u, bad))
            return IND_ERR;
    if ((contains(u, "-(") && !contains(u, "--")) || (contains(u, "+(") && !contains(u, "++")))
        return IND_ERR;

    int code;
    std::int32_t disp = 0;
    if (contains(u, ")B")) {
        if (!contains(u, "IR0"))
            return IRX_ERR;
        if (!contains(u, "++"))
            return INC_ERR;
        code = 25;
    } else {
        std::size_t open = u.find('(');
        int base;
        if (open == std::string::npos) {
            if (contains(u, ")"))
                return DISP_ERR;
            bool signed_form = contains(u, "+") || contains(u, "-");
            disp = signed_form ? 1 : 0;
            base = signed_form ? 0 : 24;
        } else {
            std::size_t close = u.rfind(')');
            if (close == std::string::npos || close < open)
                return DISP_ERR;
            std::string inner = u.substr(open + 1, close - open - 1);
            if (inner == "IR0") {
                base = 8;
            } else if (inner == "IR1") {
                base = 16;
            } else {
                // Symbol names keep the letter case they were written in.
                std::string written(text + open + 1, close - open - 1);
                if (Eval_Expression(written.c_str(), disp, WANT_INT) != WANT_INT)
                    return DISP_ERR;
                base = 0;
            }
        }
        std::string head = u.substr(0, open);
        if (!contains(head, "AR"))
            return IND_ERR;
        std::string pre = u.substr(0, at);
        std::size_t post_from = std::min(at + 3, head.size());
        std::string post = head.substr(post_from);
        int within = 0;
        int r = modifier_in_group(pre, post, contains(u, "%"), disp, within);
        if (r != NO_ERR)
            return r;
        code = base + within;
    }

    if (mask == 0xFFFFu) {
        if (disp < 0 || disp > 255)
            return DISP_ERR;
        field.value = code * 2048 + n * 256 + disp;
    } else if (mask == 0xFFu) {
        if (disp < 0 || disp > 1)
            return DISP_ERR;
        // The 8-bit field has no room for the displacement: codes 0-7 mean
        // a displacement of 1, so a displacement of 0 is plain ARn.
        if (code < 8 && disp == 0)
            code = 24;
        field.value = code * 8 + n;
    } else {
        return BAD_ARG;
    }
    return NO_ERR;
}

} // namespace asmcore
