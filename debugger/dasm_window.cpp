// The disassembly window: rows of disassembled target words, or in source
// mode the lines of the list file loaded last, the PC and breakpoint rows
// marked; and its interactive mode, where a cursor row picks an address for
// breakpoints and run-to-cursor.
#include "debugger/dasm_window.h"

#include "debugger/cpu_window.h"
#include "debugger/globals.h"
#include "debugger/infobox.h"
#include "debugger/mem_window.h"
#include "debugger/redraw.h"
#include "debugger/window_calls.h"
#include "debugger/status_line.h"

#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "COMMON/textwin.h"
#include "asmcore/disasm.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

struct DasmWindowState {
    int PC_Row = 0;
    // Full address of each source row; the screen shows only six digits.
    std::array<std::uint32_t, DASM_ROWS_MAX> src_row_addr{};
};

DasmWindowState state;

} // namespace

int& PC_Row = state.PC_Row;

namespace {

constexpr int ATTR_ADDRESS_FG = 3;
constexpr const char* INVALID_TEXT = "xx Invalid Address xx";
constexpr std::uint32_t K52_BUS0 = 0x808064;
constexpr std::uint32_t K52_BUS1 = 0x808068;
constexpr std::uint32_t K52_BUS_BITS = 0x30000;
constexpr int LIST_LINE = 200;        // a list-file line read at once, NUL included
constexpr int LIST_SEARCH_MAX = 32767;
constexpr int SRC_TEXT_MAX = 79;

int dasm_rows()
{
    int rows = Win_Dasm->h - 2;
    return rows < 0 ? 0 : (rows > DASM_ROWS_MAX ? DASM_ROWS_MAX : rows);
}

char attr_of(int a) { return static_cast<char>(a); }

// The row colour of addr: PC blue over breakpoint red over the window's.
int row_colour(std::uint32_t addr, int y)
{
    if (addr == common::PC_Appli) {
        PC_Row = y - Win_Dasm->y + 1;
        return ATTR_STATUS;
    }
    if (window_calls.is_breakpoint(addr))
        return ATTR_ERROR;
    return Win_Dasm->tattr;
}

void put_field(int x, int y, int n, const char* text, int attr)
{
    if (n > 0)
        common::PutString(x, y, n, text, attr_of(attr), 3);
}

// The fields of one row in the columns of Dasm_Mode; word or label may be
// empty (a reserved row).
void put_fields(int x, int y, int attr, const char* addr_text, const char* word_text, const char* label,
                const char* instr)
{
    const int w = Win_Dasm->w;
    const int addr_attr = (attr & 0xF0) | ATTR_ADDRESS_FG;
    switch (Dasm_Mode) {
    case DasmMode::label:
        put_field(x, y, 8, label, attr);
        put_field(x + 9, y, w - 11, instr, attr);
        break;
    case DasmMode::address_label:
        put_field(x, y, 6, addr_text, addr_attr);
        put_field(x + 7, y, 8, label, attr);
        put_field(x + 16, y, w - 18, instr, attr);
        break;
    case DasmMode::word_label:
        put_field(x, y, 8, word_text, attr);
        put_field(x + 9, y, 8, label, attr);
        put_field(x + 18, y, w - 20, instr, attr);
        break;
    case DasmMode::address_word_label:
        put_field(x, y, 6, addr_text, addr_attr);
        put_field(x + 7, y, 8, word_text, attr);
        put_field(x + 16, y, 8, label, attr);
        put_field(x + 25, y, w - 27, instr, attr);
        break;
    }
}

// A list-file line as the window shows it: cut at its line end; a body line
// (address first) without its instruction word field and its leading "0x".
// Characters a short line lacks count as absent.
void source_text(const char* line, char* out, std::size_t size)
{
    char buf[LIST_LINE + 8 * LIST_LINE];
    copy_text(buf, line);
    buf[std::strcspn(buf, "\r\n")] = '\0';
    const std::size_t len = std::strlen(buf);
    if (buf[0] != '0') {
        copy_text(out, size, buf);
        return;
    }
    if (len > 22)
        common::tabstrip(buf + 22, sizeof buf - 22, 8);
    std::string moved(buf, len < 11 ? len : 11);
    if (len > 22)
        moved += buf + 22;
    moved.resize(moved.size() < SRC_TEXT_MAX ? moved.size() : SRC_TEXT_MAX);
    copy_text(out, size, moved.size() > 4 ? moved.c_str() + 4 : "");
}

bool is_instruction_line(const char* line) { return std::strlen(line) > 11 && line[11] == '0'; }

// The address a body line begins with, 0 for other lines.
std::uint32_t line_address(const char* line)
{
    if (line[0] != '0')
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(line, nullptr, 0));
}

// Source mode: finds the line of addr in the list file and fills the rows
// from it. False when the file or the address is not there.
bool update_source(std::uint32_t addr)
{
    if (common::DASM_file.empty())
        return false;
    // The loader records the name upper-cased; the file keeps the case it
    // was written with ("PROG.KAV" is the assembler's "PROG.kav").
    const platform::File file = platform::dos_fopen(common::DASM_file, "r");
    if (!file)
        return false;
    std::FILE* f = file.get();
    char line[LIST_LINE];
    long first_found = -1, start = -1;
    // Positions are counted, not asked of the stream: a text file on this
    // system is read byte for byte, and asking costs a system call a line.
    long next = 0;
    for (int n = 0; n < LIST_SEARCH_MAX; ++n) {
        const long pos = next;
        if (!std::fgets(line, sizeof line, f))
            break;
        next += static_cast<long>(std::strlen(line));
        if (line[0] != '0')
            continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(line, &end, 0);
        if (static_cast<std::uint32_t>(v) != addr)
            continue;
        if (first_found < 0)
            first_found = pos;
        // "0x%08lx 0x%08lx": the second character after the number opens the word.
        if (end[0] != '\0' && end[1] == '0') {
            start = pos;
            break;
        }
    }
    if (start < 0)
        start = first_found;
    if (start < 0)
        return false;
    std::fseek(f, start, SEEK_SET);
    const int rows = dasm_rows();
    const int x = Win_Dasm->x, y = Win_Dasm->y;
    std::uint32_t running = addr;
    for (int i = 0; i < rows; ++i) {
        if (!std::fgets(line, sizeof line, f)) {
            // Rows past the end of the file stay empty.
            for (; i < rows; ++i) {
                common::PutnChar(x, y + i, Win_Dasm->w - 2, ' ', attr_of(Win_Dasm->tattr), 3);
                state.src_row_addr[static_cast<std::size_t>(i)] = 0;
            }
            break;
        }
        int marks = 0;
        if (is_instruction_line(line)) {
            marks = line_address(line) == running;
            ++running;
        }
        state.src_row_addr[static_cast<std::size_t>(i)] = line_address(line);
        Source_Line(x, y + i, line_address(line), line, marks);
    }
    Dasm_End = running - 1;
    return true;
}

MSGS update_disassembly(std::uint32_t addr)
{
    const int rows = dasm_rows();
    std::array<std::uint32_t, DASM_ROWS_MAX> words{};
    MSGS rc = common::getmem(addr, static_cast<std::uint32_t>(rows), words.data());
    if (rc != common::NO_ERR)
        return rc;
    for (int i = 0; i < rows; ++i)
        Dasm_Line(Win_Dasm->x, Win_Dasm->y + i, addr + static_cast<std::uint32_t>(i),
                  words[static_cast<std::size_t>(i)]);
    Dasm_End = addr + static_cast<std::uint32_t>(rows) - 1;
    return common::NO_ERR;
}

// On the K52 the two bus-control words get bits 16-17 for the read, and
// are put back on every way out, a failed read included.
MSGS update_disassembly_k52(std::uint32_t addr)
{
    std::uint32_t saved[2];
    MSGS rc = common::getmem(K52_BUS0, 1, &saved[0]);
    if (rc == common::NO_ERR)
        rc = common::getmem(K52_BUS1, 1, &saved[1]);
    if (rc != common::NO_ERR)
        return rc;
    const std::uint32_t set[2] = {saved[0] | K52_BUS_BITS, saved[1] | K52_BUS_BITS};
    rc = common::putmem(K52_BUS0, 1, &set[0]);
    if (rc == common::NO_ERR)
        rc = common::putmem(K52_BUS1, 1, &set[1]);
    if (rc == common::NO_ERR)
        rc = update_disassembly(addr);
    const MSGS back0 = common::putmem(K52_BUS0, 1, &saved[0]);
    const MSGS back1 = common::putmem(K52_BUS1, 1, &saved[1]);
    if (rc == common::NO_ERR)
        rc = back0 != common::NO_ERR ? back0 : back1;
    return rc;
}

} // namespace

void Dasm_Line(int x, int y, std::uint32_t addr, std::uint32_t word)
{
    char addr_text[16];
    std::snprintf(addr_text, sizeof addr_text, "%06lx", static_cast<unsigned long>(addr));
    const int width = Win_Dasm->w - 2;
    if (window_calls.check_mem_map(addr, addr) == common::OUT_MAP) {
        common::PutnChar(x, y, width, ' ', attr_of(ATTR_ERROR), 3);
        put_fields(x, y, ATTR_ERROR, addr_text, "", "", INVALID_TEXT);
        return;
    }
    char instr[asmcore::DASM_TEXT];
    asmcore::Disassemble(addr, word, instr);
    char word_text[16];
    std::snprintf(word_text, sizeof word_text, "%08lx", static_cast<unsigned long>(word));
    char label[32];
    common::get_label(label, addr, 0);
    label[8] = '\0';
    const int attr = row_colour(addr, y);
    common::PutnChar(x, y, width, ' ', attr_of(attr), 3);
    put_fields(x, y, attr, addr_text, word_text, label, instr);
}

void Source_Line(int x, int y, std::uint32_t addr, const char* line, int marks)
{
    char text[LIST_LINE];
    source_text(line, text, sizeof text);
    const int attr = marks ? row_colour(addr, y) : Win_Dasm->tattr;
    const int width = Win_Dasm->w - 2;
    common::PutnChar(x, y, width, ' ', attr_of(attr), 3);
    common::PutString(x, y, width, text, attr_of(attr), 3);
}

std::uint32_t Source_Row_Addr(int row)
{
    if (row < 0 || row >= DASM_ROWS_MAX)
        return 0;
    return state.src_row_addr[static_cast<std::size_t>(row)];
}

MSGS Update_Dasm(std::uint32_t addr)
{
    Dasm_Addr = addr;
    PC_Row = 0;
    if (!Win_Dasm)
        return common::NO_ERR;
    if (Src_Mode && update_source(addr))
        return common::NO_ERR;
    state.src_row_addr.fill(0);
    if (common::TARGET == 1)
        return update_disassembly_k52(addr);
    return update_disassembly(addr);
}

namespace {

namespace keys = platform::scan;

void drop_pending_key()
{
    if (platform::bioskey(1))
        platform::bioskey(0);
}

MSGS run_to(std::uint32_t address)
{
    if (window_calls.is_breakpoint(address))
        return window_calls.run_with_bp();
    MSGS rc = window_calls.set_breakpoint(address);
    if (rc == common::NO_ERR)
        rc = window_calls.run_with_bp();
    if (rc == common::NO_ERR)
        rc = window_calls.clear_breakpoint(address);
    return rc;
}

MSGS toggle_grown()
{
    Dasm_Grown = !Dasm_Grown;
    const int h = Win_Dasm->h;
    if (Dasm_Grown) {
        Win_Dasm = common::GrowWindow(1, 1, 80, h, Win_Dasm);
        MSGS rc = Update_Dasm(Dasm_Addr);
        return rc != common::NO_ERR ? rc : Update_Mem(Mem_Addr);
    }
    const int w = common::screenmode == 0x40 ? 64 : 51;
    Win_Dasm = common::GrowWindow(1, 1, w, h, Win_Dasm);
    MSGS rc = Update_Regs();
    if (rc == common::NO_ERR)
        rc = Update_Dasm(Dasm_Addr);
    if (rc == common::NO_ERR)
        rc = Update_Mem(Mem_Addr);
    return rc;
}

// The window start follows the PC after a run or a step over.
void follow_pc()
{
    common::PC_Appli = common::CTXT[common::CTXT_PC];
    const std::uint32_t pc = common::PC_Appli;
    if (pc < Dasm_Addr)
        Dasm_Addr = pc;
    else if (pc > Dasm_End)
        Dasm_Addr += pc - Dasm_End;
}

} // namespace

MSGS Dasm_Window(int* key)
{
    *key = 0;
    platform::_setcursortype(platform::_NORMALCURSOR);
    common::EnableWindow(Win_Dasm);
    drop_pending_key();
    PC_Row = 0;
    MSGS rc = Refresh_Windows(Dasm_Addr);
    if (rc != common::NO_ERR)
        return rc;
    int row = PC_Row - 1;
    std::uint32_t address = Dasm_Addr + static_cast<std::uint32_t>(row);
    bool leave = false;
    int scan = 0;
    do {
        const int rows = dasm_rows();
        Key_Bar(KEYBAR_DASM);
        platform::_setcursortype(platform::_NORMALCURSOR);
        if (scan == keys::F8 || scan == keys::F10)
            row = PC_Row - 1;
        platform::gotoxy(Win_Dasm->x + 1, Win_Dasm->y + 1 + row);
        const int k = platform::bioskey(0);
        scan = platform::scan_of(k);
        platform::_setcursortype(platform::_NOCURSOR);
        rc = common::NO_ERR;
        if (Src_Mode) {
            const std::uint32_t shown = Source_Row_Addr(row);
            if (shown != 0)
                address = shown;
        } else {
            address = Dasm_Addr + static_cast<std::uint32_t>(row);
        }
        switch (scan) {
        case keys::F1: rc = common::Ext_Help(helptexts::Help_Dasm()); break;
        case keys::F2:
            rc = window_calls.is_breakpoint(address) ? window_calls.clear_breakpoint(address)
                                                     : window_calls.set_breakpoint(address);
            break;
        case keys::F3: rc = window_calls.clear_breakpoint(address); break;
        case keys::F4: rc = run_to(address); break;
        case keys::F5: rc = window_calls.run_with_bp(); break;
        case keys::F6: rc = window_calls.show_breakpoints(); break;
        case keys::F7: rc = window_calls.clear_breakpoint(0); break;
        case keys::F8: rc = window_calls.single_step(1); break;
        case keys::F9: rc = toggle_grown(); break;
        case keys::F10: rc = window_calls.step_over(1); break;
        case keys::HOME: row = 0; break;
        case keys::END: row = rows - 1; break;
        case keys::UP: --row; break;
        case keys::DOWN: ++row; break;
        case keys::PGUP: row -= rows - 1; break;
        case keys::PGDN: row += rows - 1; break;
        case keys::SHIFT_F2: (void)Show_Environment(); break; // only shows text
        case keys::C:
        case keys::M:
            if (Alt_Pressed())
                *key = scan << 8;
            leave = true;
            break;
        default: leave = true; break;
        }
        if (scan == keys::F5 || scan == keys::F10)
            follow_pc();
        if (scan != keys::F8 && rc == common::NO_ERR && !leave) {
            if (row < 0) {
                Dasm_Addr += static_cast<std::uint32_t>(row);
                row = 0;
            } else if (row >= rows - 1) {
                Dasm_Addr += static_cast<std::uint32_t>(row - (rows - 1));
                row = rows - 1;
            }
            rc = Refresh_Windows(Dasm_Addr);
        }
        Status_Line("", ATTR_STATUS, 1, 1);
    } while (!leave && rc == common::NO_ERR);
    common::DisableWindow(Win_Dasm);
    return rc;
}

void reset_dasm_window() { state = DasmWindowState{}; }

} // namespace debugger
