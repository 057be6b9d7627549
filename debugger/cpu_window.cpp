// The CPU window: reads the kernel's saved context after every run, step
// and command, prepares it for the rest of the debugger (F registers as DSP
// floats, the disassembler's data page) and shows it; its interactive mode
// edits a register on the screen and writes it through an assignment.
#include "debugger/cpu_window.h"

#include "debugger/command.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/mem_window.h"
#include "debugger/status_line.h"

#include "COMMON/dspfloat.h"
#include "COMMON/helptext.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "COMMON/textwin.h"
#include "asmcore/disasm.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/keys.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace debugger {

using common::MSGS;

namespace {

// Holds every value the module keeps between calls, so reset_cpu_window can restore them all with
// a single assignment.
struct CpuWindowState {
    std::array<std::uint32_t, common::CTXT_WORDS> Old_CTXT{};
    int Cpu_Col = 0;
    int Cpu_Row = 0;
    std::uint32_t Shown_dT = 0;
};

CpuWindowState state;

} // namespace

// These public names are references into state, so reset_cpu_window's whole-struct assignment
// changes what they show without rebinding them.
std::array<std::uint32_t, common::CTXT_WORDS>& Old_CTXT = state.Old_CTXT;
int& Cpu_Col = state.Cpu_Col;
int& Cpu_Row = state.Cpu_Row;
std::uint32_t& Shown_dT = state.Shown_dT;

// Indexed by context word, so Reg_Names[36] is "PC", which matches the PC constant below; F0-F7
// are words 0-7, R0-R7 are 8-15 and AR0 is 16.
const std::array<const char*, common::CTXT_WORDS> Reg_Names{
    "F0",  "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7", "R0", "R1", "R2", "R3", "R4",
    "R5",  "R6",  "R7",  "AR0", "AR1", "AR2", "AR3", "AR4", "AR5", "AR6", "AR7", "DP", "IR0",
    "IR1", "BK",  "SP",  "ST",  "IE",  "IF",  "IOF", "RS",  "RE",  "RC",  "PC",  "FREERUN", "_dT"};

namespace {

// Target address of the word that shown_cycles reads as the timer period.
constexpr std::uint32_t TIMER1_PERIOD = 0x808038;
// Each register cell is 14 columns wide, so the second column of the 25-row layout starts at
// interior column 14.
constexpr int CELL_WIDTH = 14;
constexpr int ATTR_NAME_FG = 3;
constexpr int ATTR_BRIGHT = 8;
// ORed into the value characters of the cursor cell to mark the cell being edited.
constexpr int ATTR_CURSOR_BIT = 0x10;

constexpr int PC = 36, SP = 28, ST = 29, IR0 = 25, IR1 = 26, DP = 24, BK = 27, IE = 30, IF = 31, IOF = 32,
              RS = 33, RE = 34, RC = 35, DT = 38, AR = 16;

// Register of each row, columns 0 and 14 of the 25-row layout.
constexpr int LAYOUT25[2][15] = {
    {PC, 0, 2, 4, 6, AR + 0, AR + 2, AR + 4, AR + 6, IR0, ST, RS, DP, IE, IOF},
    {SP, 1, 3, 5, 7, AR + 1, AR + 3, AR + 5, AR + 7, IR1, RC, RE, BK, IF, DT}};
// The single column of the 43/50-row layout.
constexpr int LAYOUT43[30] = {PC,     SP,     0,      1,      2,      3,   4,   5,  6,  7,
                              AR + 0, AR + 1, AR + 2, AR + 3, AR + 4, AR + 5, AR + 6, AR + 7, IR0, IR1,
                              ST,     RC,     RS,     RE,     BK,     IOF, DP,  IE, IF, DT};

// A screenmode of 0x40 selects the single-column LAYOUT43; any other value selects the two-column
// LAYOUT25.
bool tall_layout() { return common::screenmode == 0x40; }
int last_cursor_row() { return tall_layout() ? 28 : 14; }

// F0-F7 sit on rows 2-9 of LAYOUT43, and on rows 1-4 of LAYOUT25, two per row.
bool is_f_row(int row) { return tall_layout() ? (row >= 2 && row <= 9) : (row >= 1 && row <= 4); }

// The shown cycle count; a failed period read leaves the plain difference.
std::uint32_t shown_cycles()
{
    // Example: with _dT 10 and dT_Test_NOP 30, dt reads as -20 when signed; a period of 100 then
    // gives 10 - 30 + 200 = 180.
    std::uint32_t dt = common::CTXT[common::CTXT_dT] - common::dT_Test_NOP;
    if (static_cast<std::int32_t>(dt) < 0) {
        std::uint32_t period = 0;
        if (common::getmem(TIMER1_PERIOD, 1, &period) == common::NO_ERR)
            dt += 2 * period;
    }
    return dt;
}

void draw_all()
{
    if (tall_layout()) {
        for (int row = 0; row < 30; ++row)
            Show_Register(LAYOUT43[row], 0, row);
        return;
    }
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 15; ++row)
            Show_Register(LAYOUT25[col][row], col * CELL_WIDTH, row);
}

} // namespace

// Out-of-range registers, or no CPU window, draw nothing; the name goes in the window's background
// with ATTR_NAME_FG, and the value starts at column 5, or at column 2 for the wider F values.
void Show_Register(int reg, int dx, int dy)
{
    if (!Win_Cpu || reg < 0 || reg >= static_cast<int>(common::CTXT_WORDS))
        return;
    const auto r = static_cast<std::size_t>(reg);
    const int x = Win_Cpu->x + dx, y = Win_Cpu->y + dy;
    const int tattr = Win_Cpu->tattr;
    common::PutString(x, y, 3, Reg_Names[r], static_cast<char>((tattr & 0xF0) | ATTR_NAME_FG), 3);
    bool changed = common::CTXT[r] != Old_CTXT[r];
    char text[40];
    int column = 5;
    // An F register is shown with its R counterpart: in hex the F word's top byte gives two digits
    // and the whole R word gives eight, so a change to either register highlights the cell.
    if (reg < 8) {
        changed = changed || common::CTXT[r + 8] != Old_CTXT[r + 8];
        column = 2;
        if (Reg_Mode == RegMode::floats)
            std::snprintf(text, sizeof text, "%+10.4e", static_cast<double>(common::dsp2ieee(common::CTXT[r])));
        else
            std::snprintf(text, sizeof text, " %02lx%08lx", static_cast<unsigned long>(common::CTXT[r] >> 24),
                          static_cast<unsigned long>(common::CTXT[r + 8]));
    } else {
        // _dT shows the adjusted Shown_dT, not the raw context word the kernel keeps.
        const std::uint32_t v = reg == DT ? Shown_dT : common::CTXT[r];
        std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(v));
    }
    const int attr = changed ? (tattr | ATTR_BRIGHT) : (tattr & ~ATTR_BRIGHT);
    common::PutString(x + column, y, 11, text, static_cast<char>(attr), 1);
}

MSGS Update_Regs()
{
    // Reads all CTXT_WORDS words of the saved context; on a failed read, CTXT may be partly filled
    // and nothing is drawn.
    MSGS rc = common::getmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data());
    if (rc != common::NO_ERR)
        return rc;
    // Rebuilds each F word from its own top byte and the top 24 bits of its R register; example: F
    // 0x05xxxxxx with R 0x12345678 gives 0x05123456.
    for (std::size_t n = 0; n < 8; ++n)
        common::CTXT[n] = (common::CTXT[n] & 0xFF000000u) | (common::CTXT[n + 8] >> 8);
    asmcore::dasm_dp = static_cast<std::uint16_t>(common::CTXT[common::CTXT_DP]);
    // While the disassembly window is grown, nothing is drawn and Old_CTXT stays as it was, so the
    // changes are still highlighted at the next full refresh.
    if (Dasm_Grown)
        return common::NO_ERR;
    Shown_dT = shown_cycles();
    if (Win_Cpu)
        draw_all();
    // Updated only after drawing, so each refresh highlights what changed since the previous one.
    Old_CTXT = common::CTXT;
    return common::NO_ERR;
}

namespace {

namespace keys = platform::scan;

// The cursor cell as the screen shows it.
struct RegCell {
    std::string name;
    int value_x = 0; // screen column of the value's first character
    int y = 0;
    std::string value;
};

// Reads the cell back from screen memory: the name ends at the first blank, '+' or '-', the blanks
// after it are skipped, and the value runs up to column 13. Example: "PC   00001234" gives name
// "PC" and value "00001234" at column 5.
RegCell read_cell()
{
    RegCell c;
    const int x0 = Win_Cpu->x + Cpu_Col * CELL_WIDTH;
    c.y = Win_Cpu->y + Cpu_Row;
    std::string s;
    for (int i = 0; i < CELL_WIDTH && x0 + i < platform::SCREEN_COLS; ++i)
        s += static_cast<char>(platform::PtrScreen[c.y][x0 + i].car);
    std::size_t i = 0;
    while (i < s.size() && s[i] != ' ' && s[i] != '+' && s[i] != '-')
        ++i;
    c.name = s.substr(0, i);
    while (i < s.size() && s[i] == ' ')
        ++i;
    const std::size_t end = s.size() < 13 ? s.size() : 13;
    c.value_x = x0 + static_cast<int>(i);
    c.value = i < end ? s.substr(i, end - i) : std::string();
    return c;
}

MSGS run_assignment(const std::string& line)
{
    // Leaves room for the one extra character Do_Command may add while normalising the line.
    char buf[DO_LINE_MAX + 2];
    copy_text(buf, line.c_str());
    MSGS rc = Do_Command(buf, 0);
    // The CPU window is made the active one again after the command runs.
    common::EnableWindow(Win_Cpu);
    common::DisableWindow(Win_Cmd);
    return rc;
}

MSGS write_register(const RegCell& c)
{
    // Example: a hex40 row for F0 with value "0512345678" runs "*_F0=0x05123456" and then
    // "*_R0=0x12345678"; the second assignment runs only if the first gives NO_ERR. Float rows are
    // assigned as typed, and other rows in hex.
    std::string value = c.value.substr(0, c.value.find(' '));
    if (is_f_row(Cpu_Row) && Reg_Mode == RegMode::hex40) {
        MSGS rc = run_assignment("*_" + c.name + "=0x" + value.substr(0, 8));
        if (rc != common::NO_ERR || c.name.size() < 2)
            return rc;
        return run_assignment(std::string("*_R") + c.name[1] + "=0x" + (value.size() > 2 ? value.substr(2) : ""));
    }
    if (is_f_row(Cpu_Row))
        return run_assignment(c.name + "=" + value);
    return run_assignment(c.name + "=0x" + value);
}

// Letters other than A-F are refused; on F rows the sign, point and blank are also taken, so a
// float such as "+1.5000e+00" can be typed.
bool key_takes(int scan, char ch)
{
    if (std::isalpha(static_cast<unsigned char>(ch)))
        return ch >= 'A' && ch <= 'F' && Hex_Key(scan);
    if (is_f_row(Cpu_Row) && (ch == '+' || ch == '-' || ch == '.' || ch == ' '))
        return true;
    return std::isdigit(static_cast<unsigned char>(ch)) && Hex_Key(scan);
}

} // namespace

MSGS Cpu_Window(int* key)
{
    *key = 0;
    platform::_setcursortype(platform::_NORMALCURSOR);
    common::EnableWindow(Win_Cpu);
    if (platform::bioskey(1))
        platform::bioskey(0);
    int pos = -1;
    bool first = true;
    int last_len = 0;
    MSGS rc = common::NO_ERR;
    bool leave = false;
    do {
        Key_Bar(KEYBAR_CPU);
        RegCell cell = read_cell();
        const int len = static_cast<int>(cell.value.size());
        // On entry the cursor sits 8 characters from the end, which is the start of an 8-digit
        // value or of the low word of a 10-digit F value.
        if (first)
            pos = len - 8;
        else if (pos == INT_MAX)
            pos = len - 1;
        else if (len != last_len)
            pos = len - (last_len - pos);
        first = false;
        pos = pos > len - 1 ? len - 1 : pos;
        pos = pos < 0 ? 0 : pos;
        last_len = len;
        for (int i = 0; i < len && cell.value_x + i < platform::SCREEN_COLS; ++i) {
            platform::TEXTEL& t = platform::PtrScreen[cell.y][cell.value_x + i];
            t.attr = static_cast<std::uint8_t>(t.attr | ATTR_CURSOR_BIT);
        }
        platform::gotoxy(cell.value_x + pos + 1, cell.y + 1);
        // Gives up the time slice before blocking on the keyboard.
        common::Release_TSlice();
        const int k = platform::bioskey(0);
        const int scan = platform::scan_of(k);
        const char ch = static_cast<char>(std::toupper(platform::char_of(k)));
        rc = common::NO_ERR;
        bool refresh = true;
        switch (scan) {
        case keys::ESC: leave = true; break;
        case keys::TAB:
            pos = 0;
            if (++Cpu_Col > 1)
                Cpu_Col = 0;
            break;
        // Enter writes the value the screen shows; a failed write ends the loop with its code.
        case keys::ENTER:
            refresh = false;
            rc = write_register(cell);
            break;
        case keys::F1: rc = common::Ext_Help(helptexts::Help_Cpu()); break;
        case keys::HOME:
        case keys::PGUP: Cpu_Row = 0; break;
        case keys::UP: Cpu_Row = Cpu_Row > 0 ? Cpu_Row - 1 : 0; break;
        case keys::DOWN: Cpu_Row = Cpu_Row < last_cursor_row() ? Cpu_Row + 1 : last_cursor_row(); break;
        case keys::END:
        case keys::PGDN: Cpu_Row = last_cursor_row(); break;
        case keys::LEFT:
            refresh = false;
            if (--pos < 0) {
                if (Cpu_Col == 1) {
                    Cpu_Col = 0;
                    pos = INT_MAX;
                } else {
                    pos = 0;
                }
            }
            break;
        case keys::RIGHT:
            refresh = false;
            if (++pos >= len) {
                if (Cpu_Col == 0 && !tall_layout()) {
                    Cpu_Col = 1;
                    pos = 0;
                } else {
                    pos = len - 1;
                }
            }
            break;
        // Alt+D or Alt+M leaves with the scan code in the high byte; any other accepted key only
        // changes the screen character, and nothing reaches the target until Enter.
        default:
            if ((scan == keys::D || scan == keys::M) && Alt_Pressed()) {
                *key = scan << 8;
                leave = true;
                break;
            }
            refresh = false;
            if (pos < len && key_takes(scan, ch)) {
                platform::PtrScreen[cell.y][cell.value_x + pos].car = static_cast<std::uint8_t>(ch);
                if (pos < len - 1)
                    ++pos;
            }
            break;
        }
        if (tall_layout())
            Cpu_Col = 0;
        else
            Cpu_Col &= 1;
        if (Cpu_Row > last_cursor_row())
            Cpu_Row = last_cursor_row();
        // Redraws every window from the target, so screen edits not yet entered are discarded.
        if (refresh && !leave) {
            // A lost link shows at the next write or command.
            common::ClrWin(Win_Cpu);
            (void)Update_Regs();
            (void)Update_Dasm(Dasm_Addr);
            (void)Update_Mem(Mem_Addr);
            common::EnableWindow(Win_Cpu);
            common::DisableWindow(Win_Cmd);
        }
    } while (!leave && rc == common::NO_ERR);
    common::DisableWindow(Win_Cpu);
    return rc;
}

// Puts the cursor, the cycle count and Old_CTXT back to their initial values.
void reset_cpu_window() { state = CpuWindowState{}; }

} // namespace debugger
