// The symbol table browser: a page of 18 symbols with their values, or the
// target word at each label, and the listing of the whole table to a file.
#include "debugger/infobox.h"

#include "debugger/globals.h"

#include "COMMON/dspfloat.h"
#include "COMMON/symbols.h"
#include "COMMON/textwin.h"
#include "asmcore/eval.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace debugger {

namespace {

constexpr int PAGE_ROWS = 18;
constexpr int BOX_X = 10, BOX_Y = 3, BOX_W = 60, BOX_H = 20;
constexpr int TEXT_COL = 12;          // 0-based screen column of the rows
constexpr int FIRST_ROW = 3;          // 0-based screen row of the first row
constexpr int ROW_CELLS = 60;         // cells of a row shown on screen
constexpr int KEY_LINE_ROW = 21;      // the bottom frame, 0-based
constexpr const char* KEY_LINE = " Move Up/Dn/Pup/Pdn [S]ave2file [Spc]contents at Label";

namespace keys = platform::scan;

// The name left-aligned in 20 characters, whole however long.
std::string padded(const char* name)
{
    std::string s = name ? name : "";
    if (s.size() < 20)
        s.resize(20, ' ');
    return s;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

float ieee_bits(std::int32_t v)
{
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

const char* type_part(const common::XREF_TABLE& s)
{
    const bool flt = s.numt == 2;
    switch (s.symt) {
    case 1: return flt ? "<float> Variable" : " fix    Variable";
    case 2: return flt ? "<float> Label" : " fix    Label";
    case 3: return flt ? "<float> Define" : " fix    Define";
    default: return "";
    }
}

// The target word at a label, read through the evaluator's "*"; false when
// it cannot be read.
bool label_word(const common::XREF_TABLE& s, std::int32_t& word)
{
    std::string expr = s.numt == 2 ? std::string("*") + (s.sptr ? s.sptr : "")
                                   : format("*0x%08lx", static_cast<unsigned long>(static_cast<std::uint32_t>(s.value)));
    return asmcore::Eval_Expression(expr.c_str(), word, asmcore::T_LONG) == asmcore::T_LONG;
}

std::string value_part(const common::XREF_TABLE& s, int mode)
{
    const std::string name = padded(s.sptr);
    const bool flt = s.numt == 2;
    if (flt && (s.symt == 1 || s.symt == 3))
        return name + format(" %+8e  ", static_cast<double>(ieee_bits(s.value)));
    if (mode == 0 || s.symt != 2)
        return name + format(" 0x%08lx     ", static_cast<unsigned long>(static_cast<std::uint32_t>(s.value)));
    std::int32_t word = 0;
    // The host-port block cannot be read; a failed read shows the same,
    // not the value some earlier evaluation left.
    if ((static_cast<std::uint32_t>(s.value) & 0x00F00000u) == 0x00F00000u || !label_word(s, word))
        return name + " >bad address<  ";
    const auto uword = static_cast<unsigned long>(static_cast<std::uint32_t>(word));
    if (flt)
        return name + (mode == 1 ? format("[%+8e] ", static_cast<double>(common::dsp2ieee(static_cast<std::uint32_t>(word))))
                                 : format("[0x%08lx]    ", uword));
    return name + (mode == 1 ? format("\"%08ld\"    ", static_cast<long>(word)) : format("\"0x%08lx\"    ", uword));
}

int clamp_top(int top) { return std::max(0, std::min(top, common::last_ref - PAGE_ROWS)); }

// The whole listing, or the old one when it cannot be written whole.
common::MSGS write_listing(int mode)
{
    platform::OutputFile f;
    if (f.open(SYMBOL_LISTING)) {
        std::fputs("KAV5 symbol listing\n", f.get());
        for (int i = 0; i < common::last_ref; ++i)
            std::fprintf(f.get(), "%s\n", Symbol_Row(i, mode).c_str());
        if (f.commit())
            return common::NO_ERR;
    }
    return common::failed_because(common::OPEN_ERR, f.reason());
}

void show_page(common::WINDOW* win, int top, int mode)
{
    common::ClrWin(win);
    for (int r = 0; r < PAGE_ROWS && top + r < common::last_ref; ++r)
        common::PutString(TEXT_COL, FIRST_ROW + r, ROW_CELLS, Symbol_Row(top + r, mode).c_str(),
                          static_cast<char>(ATTR_POPUP), 1);
}

void close_box(common::WINDOW* win)
{
    common::CloseWindow(win);
    common::EraseWindow(win);
}

} // namespace

std::string Symbol_Row(int i, int mode)
{
    const common::XREF_TABLE& s = common::SYM[static_cast<std::size_t>(i)];
    return value_part(s, mode) + type_part(s);
}

common::MSGS Show_Symbols()
{
    common::WINDOW* win = common::KAVCreateWindow(BOX_X, BOX_Y, BOX_W, BOX_H, " DEFINED SYMBOLS ",
                                                  common::FRAME_DOUBLE, ATTR_POPUP, ATTR_POPUP_FRAME);
    common::OpenWindow(win);
    using common::last_ref;
    using common::post_boot_sym;
    int top = clamp_top(last_ref > post_boot_sym ? post_boot_sym : last_ref - PAGE_ROWS);
    int mode = 0;
    bool saving = false;
    for (;;) {
        if (saving) {
            const common::MSGS rc = write_listing(mode);
            if (rc != common::NO_ERR) {
                close_box(win);
                return rc;
            }
        } else {
            show_page(win, top, mode);
        }
        common::PutString(BOX_X, KEY_LINE_ROW, static_cast<int>(std::strlen(KEY_LINE)), KEY_LINE,
                          static_cast<char>(ATTR_POPUP_FRAME), 1);
        const int scan = platform::scan_of(platform::bioskey(0));
        saving = false;
        switch (scan) {
        case keys::S: saving = true; break;
        case keys::SPACE: mode = (mode + 1) % 3; break;
        case keys::UP: --top; break;
        case keys::DOWN: ++top; break;
        case keys::PGUP: top -= PAGE_ROWS; break;
        case keys::PGDN: top += PAGE_ROWS; break;
        default: close_box(win); return common::NO_ERR;
        }
        top = clamp_top(top);
    }
}

} // namespace debugger
