// The disassembler's text: a bounded line writer, the number formats, the
// operand texts and the helpers that join a mnemonic with its operands.
#include "asmcore/dasm_text.h"

#include "COMMON/symbols.h"
#include "asmcore/registers.h"

#include <cstring>

namespace asmcore {

namespace {

// Every writer keeps one byte for the terminator, so a line holds at most DASM_TEXT-1 characters.
constexpr int TEXT_MAX = DASM_TEXT - 1;

}  // namespace

// Indexed by the five-bit condition field; entry 11 is empty, and dasm_branch refuses it.
const char* const cond_names[21] = {
    "U",  "LO", "LS", "HI", "NC",  "Z",  "NZ",  "N",   "LE",   "GT",  "NN",
    "",   "NV", "V",  "NUF", "UF", "NLV", "LV", "NLUF", "LUF", "ZUF",
};

// Indexed by the five-bit mod field: 0-7 take a displacement, 8-23 an index register, 24-25
// neither. indirect16_text and indirect8_text refuse mod above 25.
const char* const ind_formats[32] = {
    "*+AR%.1d(%d)",    "*-AR%.1d(%d)",    "*++AR%.1d(%d)",   "*--AR%.1d(%d)",
    "*AR%.1d++(%d)",   "*AR%.1d--(%d)",   "*AR%.1d++(%d)%",  "*AR%.1d--(%d)%",
    "*+AR%.1d(IR0)",   "*-AR%.1d(IR0)",   "*++AR%.1d(IR0)",  "*--AR%.1d(IR0)",
    "*AR%.1d++(IR0)",  "*AR%.1d--(IR0)",  "*AR%.1d++(IR0)%", "*AR%.1d--(IR0)%",
    "*+AR%.1d(IR1)",   "*-AR%.1d(IR1)",   "*++AR%.1d(IR1)",  "*--AR%.1d(IR1)",
    "*AR%.1d++(IR1)",  "*AR%.1d--(IR1)",  "*AR%.1d++(IR1)%", "*AR%.1d--(IR1)%",
    "*AR%.1d",         "*AR%.1d++(IR0)B", "%d",              "%d",
    "%d",              "%d",              "%d",              "%d",
};

// The scan stops at TEXT_MAX and writes a terminator there, so an over-long buffer is cut before
// anything is appended.
Line Line::at_end(char* b)
{
    int n = 0;
    while (n < TEXT_MAX && b[n] != '\0')
        ++n;
    b[n] = '\0';
    return Line{b, n};
}

Line Line::empty(char* b)
{
    b[0] = '\0';
    return Line{b, 0};
}

void Line::put(const char* s)
{
    // Characters past TEXT_MAX are dropped, and the terminator is rewritten each time.
    while (*s != '\0' && len < TEXT_MAX)
        buf[len++] = *s++;
    buf[len] = '\0';
}

void Line::put_char(char c)
{
    if (len < TEXT_MAX)
        buf[len++] = c;
    buf[len] = '\0';
}

void Line::put_unsigned(uint32_t v)
{
    char digits[12];
    int n = 0;
    // Digits are collected lowest first and emitted in reverse. The do-loop prints "0" for v 0,
    // and 12 bytes hold the ten digits of any 32-bit value.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        put_char(digits[--n]);
}

void Line::put_signed(int32_t v, bool plus)
{
    if (v < 0)
        put_char('-');
    else if (plus)
        put_char('+');
    // The magnitude of INT32_MIN fits an unsigned 32-bit number.
    put_unsigned(v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
}

void Line::put_hex(uint32_t v, int width)
{
    static const char HEX[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = HEX[v & 0xF];
        v >>= 4;
    } while (v != 0);
    // width only pads with leading zeros and never cuts: put_hex(0x12345, 4) gives "12345".
    for (int i = n; i < width; ++i)
        put_char('0');
    while (n > 0)
        put_char(digits[--n]);
}

void word_line(char* out, uint32_t word)
{
    Line l = Line::empty(out);
    // For example, 0x1234 gives ".word 000001234h".
    l.put(".word 0");
    l.put_hex(word, 8);
    l.put_char('h');
}

void copy_text(char* t, const char* s)
{
    Line::empty(t).put(s);
}

namespace {

// Prints an indirect format: the first number is n, the second the
// displacement; a "%" that ends the format is a literal one.
void put_indirect(char* t, unsigned mod, unsigned n, unsigned disp)
{
    Line l = Line::empty(t);
    unsigned args[2] = {n, disp};
    int next = 0;
    for (const char* f = ind_formats[mod]; *f != '\0'; ++f) {
        // Mod 6 with n 2 and disp 1 gives "*AR2++(1)%". The final '%' is copied as text, not read
        // as a specifier.
        if (*f != '%' || f[1] == '\0') {
            l.put_char(*f);
            continue;
        }
        if (std::strncmp(f + 1, ".1d", 3) == 0)
            f += 3;
        else
            f += 1;  // "%d"
        l.put_unsigned(next < 2 ? args[next] : 0);
        ++next;
    }
}

}  // namespace

bool direct_text(char* t, uint16_t lo)
{
    // The page dasm_dp sits in bits 31-16 above lo. Without a label only lo is printed, e.g.
    // "@01234H".
    uint32_t address = (static_cast<uint32_t>(dasm_dp) << 16) | lo;
    char label[DASM_TEXT];
    Line l = Line::empty(t);
    l.put_char('@');
    if (common::get_label(label, address, 0) != 0) {
        l.put(label);
    } else {
        l.put_char('0');
        l.put_hex(lo, 4);
        l.put_char('H');
    }
    return true;
}

bool indirect16_text(char* t, uint16_t lo)
{
    // lo holds mod in bits 15-11, n in 10-8 and an 8-bit displacement. Modes 8 and up carry none,
    // so a non-zero displacement is refused.
    unsigned mod = lo >> 11;
    unsigned n = (lo >> 8) & 7;
    unsigned disp = lo & 0xFF;
    if (mod > 25)
        return false;
    if (mod >= 8 && disp != 0)
        return false;
    put_indirect(t, mod, n, disp);
    return true;
}

bool indirect8_text(char* t, unsigned field)
{
    unsigned mod = (field >> 3) & 0x1F;
    if (mod > 25)
        return false;
    // Mod sits in bits 7-3 and n in bits 2-0, and the displacement is fixed at 1: field 0x02 gives
    // "*+AR2(1)".
    put_indirect(t, mod, field & 7, 1);
    return true;
}

bool parallel_field_text(char* t, unsigned field)
{
    // With ext_codes 1, a register code names register field & 0x1F, which must be 0-27; otherwise
    // the field is read as indirect.
    if (ext_codes == 1 && is_reg_code(field)) {
        unsigned r = field & 0x1F;
        if (r > 27)
            return false;
        copy_text(t, reg_name(r));
        return true;
    }
    return indirect8_text(t, field);
}

void put_operands2(char* out, const char* a, const char* b)
{
    Line l = Line::at_end(out);
    l.put_char(' ');
    l.put(a);
    // An empty second operand leaves no comma.
    if (b[0] != '\0') {
        l.put_char(',');
        l.put(b);
    }
}

void put_operands3(char* out, const char* a, const char* b, const char* c)
{
    Line l = Line::at_end(out);
    l.put_char(' ');
    l.put(a);
    l.put_char(',');
    l.put(b);
    if (c[0] != '\0') {
        l.put_char(',');
        l.put(c);
    }
}

void split_par(const char* text, char* first, char* second, const char* sep)
{
    // "A || B" gives first "A" and second " || B"; a text without sep leaves second empty.
    copy_text(first, text);
    Line::empty(second);
    char* at = std::strstr(first, sep);
    if (at == nullptr)
        return;
    Line l = Line::empty(second);
    l.put_char(' ');
    l.put(at);
    // Cut the first part at the blank in front of the separator.
    if (at > first && at[-1] == ' ')
        --at;
    *at = '\0';
}

}  // namespace asmcore
