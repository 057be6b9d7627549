// The ten class decoders: each checks the fields that its rows leave free,
// refuses a word that is no valid instance (answer 1) and otherwise writes
// the mnemonic and operands in the assembler's own syntax (answer 0).
#include "asmcore/decoders.h"

#include "COMMON/dspfloat.h"
#include "COMMON/symbols.h"
#include "asmcore/dasm_text.h"
#include "asmcore/opcodes.h"
#include "asmcore/registers.h"

#include <cstdio>

namespace asmcore {

namespace {

constexpr int REFUSE = 1;
constexpr int DONE = 0;

// Fields of the high half (bits 31-16 of the word).
unsigned dst_field(uint16_t hi) { return hi & 0x1F; }        // bits 20-16
// G picks the source's mode in the single-word decoders: 0 a register, 1 direct, 2 indirect, 3
// immediate. dasm_three reads the same two bits as T, which says which of its two sources is
// indirect.
unsigned g_field(uint16_t hi) { return (hi >> 5) & 3; }       // bits 22-21

// Writes the row's mnemonic as the start of the line.
const OPCODE_TBL& start_line(int row, char* out)
{
    // Every decoder calls this first, so out always starts with the mnemonic and the operand
    // helpers append after it. The returned row supplies the id that the decoder's checks branch
    // on.
    const OPCODE_TBL& r = opcode_table[row];
    copy_text(out, r.mnem);
    return r;
}

// A short-float immediate printed with "%10e".
void float_immediate_text(char* t, uint16_t lo)
{
    // sfloat2ieee turns the 16-bit short float into an IEEE value, and the DASM_TEXT bound keeps
    // the printed text inside the buffer.
    std::snprintf(t, DASM_TEXT, "%10e", static_cast<double>(common::sfloat2ieee(lo)));
}

// An integer immediate in the format its instruction is written with.
void integer_immediate_text(char* t, int16_t id, uint16_t lo, uint16_t hi)
{
    Line l = Line::empty(t);
    // LDIU of an immediate into DP loads a data page: always hexadecimal.
    if (hi == 0x5070) {
        // For example, lo 0x0012 gives "00012h": a leading 0 so the text starts with a digit, then
        // four hex digits, then h.
        l.put_char('0');
        l.put_hex(lo, 4);
        l.put_char('h');
        return;
    }
    // These rows show the 16 bits as a signed number (lo 0xFFFF gives -1), and RPTS shows them as
    // an unsigned count (0xFFFF gives 65535). Every other row uses the hex form.
    switch (id) {
    case ID_ABSI: case ID_ADDC: case ID_ADDI: case ID_ASH: case ID_CMPI: case ID_FLOAT: case ID_LDI:
    case ID_LDII: case ID_LSH: case ID_MPYI: case ID_NEGB: case ID_NEGI: case ID_ROR:
    case ID_RORC: case ID_STIK: case ID_SUBB: case ID_SUBC: case ID_SUBI: case ID_SUBRB:
    case ID_SUBRI: case ID_IACK:
        l.put_signed(static_cast<int16_t>(lo));
        return;
    case ID_RPTS:
        l.put_unsigned(lo);
        return;
    default:
        l.put_char('0');
        l.put_hex(lo, 4);
        l.put_char('h');
        return;
    }
}

// For these rows the register field is the value stored and the G field is the destination
// address, so dasm_integer prints them register first and refuses G 0 and G 3.
bool is_store(int16_t id)
{
    return id == ID_STF || id == ID_STFI || id == ID_STI || id == ID_STII;
}

}  // namespace

int dasm_float(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const unsigned dst = dst_field(hi);
    const unsigned g = g_field(hi);
    // A destination above 27 is refused before any source text is built. The tighter R0-R7 limit
    // is checked only after the source.
    if (dst > 27)
        return REFUSE;
    char src[DASM_TEXT];
    switch (g) {
    case 0:
        // Only FLOAT may name a source register above 7. For example, lo 9 is printed for FLOAT
        // but refused for every other float row.
        if (lo > 27 || (lo > 7 && r.id != ID_FLOAT))
            return REFUSE;
        copy_text(src, reg_name(lo));
        break;
    case 1:
        direct_text(src, lo);
        break;
    case 2:
        if (!indirect16_text(src, lo))
            return REFUSE;
        break;
    default:
        // The top four bits of an LDM immediate must be zero, so lo 0x1000 is refused.
        if (r.id == ID_LDM && (lo & 0xF000) != 0)
            return REFUSE;
        if (r.id == ID_FLOAT)
            integer_immediate_text(src, r.id, lo, hi); // FLOAT converts a signed integer
        else
            float_immediate_text(src, lo);
        break;
    }
    // Only FIX may have a destination above R7.
    if (dst > 7 && r.id != ID_FIX)
        return REFUSE;
    // LDFI accepts only a direct (G 1) or an indirect (G 2) source.
    if (r.id == ID_LDFI && g != 1 && g != 2)
        return REFUSE;
    // These two print the register alone, for example " R3", with no source operand.
    if (r.id == ID_POPF || r.id == ID_PUSHF)
        put_operands2(out, reg_name(dst), "");
    else
        put_operands2(out, src, reg_name(dst));
    return DONE;
}

int dasm_integer(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const int16_t id = r.id;
    const unsigned dst = dst_field(hi);
    const unsigned g = g_field(hi);
    // Only in K5x_mode 1 is a destination above 27 refused at this point.
    if (K5x_mode == 1 && dst > 27)
        return REFUSE;

    // The source field. STIK writes its address with G 0 (direct) or G 3
    // (indirect), since G 1 and 2 of its opcode belong to STI.
    char src[DASM_TEXT];
    switch (g) {
    case 0:
        if (id == ID_STIK) {
            if (K5x_mode == 1)
                return REFUSE;
            direct_text(src, lo);
        } else {
            // A register source must be 0-27; lo 28 is refused.
            if (lo > 27)
                return REFUSE;
            copy_text(src, reg_name(lo));
        }
        break;
    case 1:
        direct_text(src, lo);
        break;
    case 2:
        if (!indirect16_text(src, lo))
            return REFUSE;
        break;
    default:
        if (id == ID_STIK) {
            if (!indirect16_text(src, lo))
                return REFUSE;
        } else {
            integer_immediate_text(src, id, lo, hi);
        }
        break;
    }

    const char* dst_name = reg_name(dst);
    // LDII takes only direct and indirect sources.
    if (id == ID_LDII && (g == 0 || g == 3))
        return REFUSE;
    // G 0 leaves a bare mnemonic and G 2 prints the indirect operand; direct and immediate forms
    // are refused.
    if (id == ID_NOP) {
        if (g == 1 || g == 3)
            return REFUSE;
        put_operands2(out, g == 0 ? "" : src, "");
    } else if (id == ID_ROL || id == ID_ROLC || id == ID_ROR || id == ID_RORC) {
        // The rotates exist only with G 3, and they print just the register.
        if (g != 3)
            return REFUSE;
        put_operands2(out, dst_name, "");
    } else if (id == ID_POP || id == ID_PUSH) {
        put_operands2(out, dst_name, "");
    } else if (id == ID_RPTS) {
        // RPTS must hold 27 in its destination field; only the count is printed.
        if (dst != 27)
            return REFUSE;
        put_operands2(out, src, "");
    } else if (is_store(id)) {
        // Stores need a memory destination, so G 0 and G 3 are refused. STF and STFI may store
        // only R0-R7.
        if ((id == ID_STF || id == ID_STFI) && dst > 7)
            return REFUSE;
        if (g == 0 || g == 3)
            return REFUSE;
        put_operands2(out, dst_name, src);
    } else if (id == ID_STIK) {
        // The stored value is the signed 5-bit immediate of bits 20-16.
        char imm[DASM_TEXT];
        // Sign-extends the five bits. dst 0x1F gives 15 - 16 = -1, and dst 0x0F gives 31 - 16 =
        // 15.
        Line::empty(imm).put_signed(static_cast<int32_t>(dst ^ 0x10) - 0x10);
        put_operands2(out, imm, src);
    } else if (id == ID_IACK) {
        // IACK takes only a direct or indirect address and prints it alone.
        if (g != 1 && g != 2)
            return REFUSE;
        put_operands2(out, src, "");
    } else if (id == ID_LDA) {
        // LDA may load only registers 8-18 or 20, and it is refused in K5x_mode 1.
        if (K5x_mode == 1 || dst < 8 || (dst > 18 && dst != 20))
            return REFUSE;
        put_operands2(out, src, dst_name);
    } else if (id == ID_FRIEEE) {
        // FRIEEE refuses destinations 8-27 and register or immediate sources, and it is refused in
        // K5x_mode 1.
        if (K5x_mode == 1 || (dst >= 8 && dst <= 27) || g == 0 || g == 3)
            return REFUSE;
        put_operands2(out, src, dst_name);
    } else {
        put_operands2(out, src, dst_name);
    }

    // The data-page load in the form the self-test's assembler writes it.
    if (LDP_as_LDI == 1 && hi == 0x0870 && (lo & 0xFF00) == 0) {
        Line l = Line::empty(out);
        l.put("LDP 0");
        l.put_hex(static_cast<uint32_t>(lo & 0xFF) << 16, 6);
        l.put("h,DP");
    }
    return DONE;
}

int dasm_par_mpy(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const unsigned fa = lo >> 8;
    const unsigned fb = lo & 0xFF;
    // A word whose two fields both hold register codes is refused, whatever is_reg_code counts as
    // one.
    if (is_reg_code(fa) && is_reg_code(fb))
        return REFUSE;
    char a[DASM_TEXT], b[DASM_TEXT];
    if (!parallel_field_text(a, fa) || !parallel_field_text(b, fb))
        return REFUSE;
    const char* c = reg_name(hi & 7);            // bits 18-16
    const char* d = reg_name((hi >> 3) & 7);     // bits 21-19
    // One bit each picks the multiply's destination (R0 or R1) and the add's (R2 or R3).
    const char* mpy_dst = (hi & 0x80) ? "R1" : "R0";  // bit 23
    const char* add_dst = (hi & 0x40) ? "R3" : "R2";  // bit 22

    char first[DASM_TEXT], second[DASM_TEXT];
    // split_par leaves the first mnemonic in first and " ||" plus the second mnemonic in second.
    // Each half gets its operands before the two are joined.
    split_par(r.mnem, first, second, "||");
    // P 0 sends both lo fields to the multiply, P 2 sends both to the add, and P 1 and P 3 give
    // one to each. With P 0 the line prints b,a then c,d.
    switch ((hi >> 8) & 3) {  // P, bits 25-24
    case 0:
        put_operands3(first, b, a, mpy_dst);
        put_operands3(second, c, d, add_dst);
        break;
    case 1:
        put_operands3(first, a, d, mpy_dst);
        put_operands3(second, c, b, add_dst);
        break;
    case 2:
        put_operands3(first, c, d, mpy_dst);
        put_operands3(second, b, a, add_dst);
        break;
    default:
        put_operands3(first, a, d, mpy_dst);
        put_operands3(second, b, c, add_dst);
        break;
    }
    // Line::empty clears out, so the mnemonic written by start_line is replaced by the two halves,
    // which carry it again.
    Line l = Line::empty(out);
    l.put(first);
    l.put(second);
    return DONE;
}

int dasm_par_store(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const unsigned f1 = lo >> 8;
    const unsigned f2 = lo & 0xFF;
    if (is_reg_code(f1) && is_reg_code(f2))
        return REFUSE;
    // The store's own field never holds a register code.
    if (ext_codes == 1 && is_reg_code(f1))
        return REFUSE;
    char i1[DASM_TEXT], i2[DASM_TEXT];
    if (!parallel_field_text(i1, f1) || !parallel_field_text(i2, f2))
        return REFUSE;
    // r2 is printed only by the paired loads and the default three-operand form; the single-source
    // rows below must have it zero.
    const unsigned r2 = (hi >> 3) & 7;             // bits 21-19
    const char* reg1 = reg_name((hi >> 6) & 7);    // bits 24-22
    const char* reg2 = reg_name(r2);
    const char* reg3 = reg_name(hi & 7);           // bits 18-16

    char first[DASM_TEXT], second[DASM_TEXT];
    split_par(r.mnem, first, second, "||");
    // In every case i2, from the low byte, is the first half's memory operand and i1 is the second
    // half's.
    switch (r.id) {
    case ID_STF_STF:
    case ID_STI_STI:
        put_operands2(first, reg1, i2);
        put_operands2(second, reg3, i1);
        break;
    case ID_LDF_LDF:
    case ID_LDI_LDI:
        put_operands2(first, i2, reg1);
        put_operands2(second, i1, reg2);
        break;
    case ID_ABSF_STF: case ID_ABSI_STI: case ID_FIX_STI: case ID_FLOAT_STF: case ID_LDF_STF:
    case ID_LDI_STI: case ID_NEGF_STF: case ID_NEGI_STI: case ID_NOT_STI:
        if (r2 != 0)
            return REFUSE;
        put_operands2(first, i2, reg1);
        put_operands2(second, reg3, i1);
        break;
    default:
        put_operands3(first, reg2, i2, reg1);
        put_operands2(second, reg3, i1);
        break;
    }
    Line l = Line::empty(out);
    l.put(first);
    l.put(second);
    return DONE;
}

namespace {

// The two source fields of a three-operand word; max_reg is the highest
// register number a register source may have.
int dasm_three(int row, uint16_t lo, uint16_t hi, char* out, unsigned max_reg, unsigned max_dst)
{
    const OPCODE_TBL& r = start_line(row, out);
    const unsigned dst = dst_field(hi);
    const unsigned t = g_field(hi);
    if (dst > max_dst)
        return REFUSE;
    const unsigned s1 = lo >> 8;
    const unsigned s2 = lo & 0xFF;
    char t1[DASM_TEXT], t2[DASM_TEXT];
    // T bit 0 makes the high byte's source indirect and bit 1 the low byte's. T 3 makes both
    // indirect, and T 0 makes both registers.
    if (t == 1 || t == 3) {
        if (!indirect8_text(t1, s1))
            return REFUSE;
    } else {
        // A register source above max_reg is refused: 27 for integer rows, 7 for float rows.
        if (s1 > max_reg)
            return REFUSE;
        copy_text(t1, reg_name(s1));
    }
    if (t == 2 || t == 3) {
        if (!indirect8_text(t2, s2))
            return REFUSE;
    } else {
        if (s2 > max_reg)
            return REFUSE;
        copy_text(t2, reg_name(s2));
    }
    // Compare and test rows print no destination. The low byte's source comes first, so s1 2 and
    // s2 1 print " R1,R2".
    const bool compare = r.id == ID_CMPI3 || r.id == ID_TSTB3 || r.id == ID_CMPF3;
    put_operands3(out, t2, t1, compare ? "" : reg_name(dst));
    return DONE;
}

}  // namespace

int dasm_three_int(int row, uint16_t lo, uint16_t hi, char* out)
{
    return dasm_three(row, lo, hi, out, 27, 27);
}

int dasm_three_float(int row, uint16_t lo, uint16_t hi, char* out)
{
    return dasm_three(row, lo, hi, out, 7, 7);
}

int dasm_branch(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const int16_t id = r.id;
    const unsigned cond = hi & 0x1F;          // bits 20-16
    const bool delayed = (hi & 0x20) != 0;    // bit 21
    const unsigned n = (hi >> 6) & 7;         // bits 24-22
    const bool relative = (hi & 0x200) != 0;  // bit 25
    // Conditions above 20, and 11, whose cond_names entry is empty, are refused.
    if (cond > 20 || cond == 11)
        return REFUSE;
    if (id == ID_CALLCOND && delayed)
        return REFUSE;
    // CALLcond, B and BD must have a zero counter field.
    if ((id == ID_CALLCOND || id == ID_B || id == ID_BD) && n != 0)
        return REFUSE;

    char target[DASM_TEXT];
    if (relative) {
        // PC-relative: from the word after the branch, or after the three
        // words a delayed branch lets run.
        const int32_t offset = static_cast<int16_t>(lo) + (delayed ? 3 : 1);
        // For example, dasm_pc 0x100 with lo 0xFFFE and a delay gives offset -2+3 = 1 and address
        // 0x101. That prints as a label if one exists, else as " $+1".
        const uint32_t address = dasm_pc + static_cast<uint32_t>(offset);
        char label[DASM_TEXT];
        if (common::get_label(label, address, 1) != 0) {
            copy_text(target, label);
        } else {
            Line l = Line::empty(target);
            l.put(" $");
            l.put_signed(offset, true);
        }
    } else if (id == ID_RETSCOND || id == ID_RETICOND) {
        // Conditional returns print no operand.
        target[0] = '\0';
    } else {
        // Otherwise the target is a register numbered 0-27.
        if (lo > 27)
            return REFUSE;
        Line l = Line::empty(target);
        l.put("  ");
        l.put(reg_name(lo));
    }

    if (id == ID_DB || id == ID_DBD) {
        // The digit replaces the third character, so n 5 names AR5.
        char counter[8] = "AR0";
        counter[2] = static_cast<char>('0' + n);
        put_operands2(out, counter, target);
    } else {
        // Other rows append the target straight after the mnemonic; the target text carries its
        // own leading blanks.
        Line::at_end(out).put(target);
    }
    return DONE;
}

int dasm_trap(int row, uint16_t lo, uint16_t hi, char* out)
{
    const OPCODE_TBL& r = start_line(row, out);
    const unsigned cond = hi & 0x1F;
    if (cond > 20)
        return REFUSE;
    // lo 0x0123 gives vector 291 for TRAP6X and 3 otherwise.
    const unsigned vector = r.id == ID_TRAP6X ? (lo & 0x1FF) : (lo & 0x1F);
    Line l = Line::at_end(out);
    // Only condition 0 puts its name, "U", before the vector.
    if (cond == 0)
        l.put(cond_names[0]);
    l.put_char(' ');
    l.put_unsigned(vector);
    return DONE;
}

int dasm_noarg(int row, uint16_t, uint16_t, char* out)
{
    start_line(row, out);
    return DONE;
}

int dasm_long(int row, uint16_t lo, uint16_t hi, char* out)
{
    start_line(row, out);
    // hi 0x0012 with lo 0x3456 gives address 0x123456, printed " 0123456h" when get_label finds no
    // label.
    const uint32_t address = (static_cast<uint32_t>(hi & 0xFF) << 16) | lo;
    char label[DASM_TEXT];
    Line l = Line::at_end(out);
    if (common::get_label(label, address, 1) != 0) {
        l.put(label);
    } else {
        l.put(" 0");
        l.put_hex(address, 0);
        l.put_char('h');
    }
    return DONE;
}

}  // namespace asmcore
