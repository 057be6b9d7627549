// The memory window: the grid of target words in one of six display types
// with the words changed since the last refresh highlighted, and its
// interactive mode, where typed characters stay on the screen until Enter
// writes the cell.
#include "debugger/mem_window.h"

#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/status_line.h"
#include "debugger/window_calls.h"

#include "COMMON/dspfloat.h"
#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/textwin.h"
#include "asmcore/eval.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/keys.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace debugger {

using common::MSGS;
namespace keys = platform::scan;

namespace {

// All of the module's state lives in one struct so that reset_mem_window can restore it by
// assigning a default instance.
struct MemWindowState {
    std::uint32_t Mem_End = 0;
    double Q_Scale = 1.0;
    int Mem_Grown = 0;
    std::uint32_t Mem_Cursor = 0;
    int Mem_Col = 0;
    // The grid as drawn last, for the highlight of changed words.
    std::array<std::uint32_t, MEM_CELLS_MAX> old_mem{};
    std::uint32_t old_mem_addr = 0;
    // The format and address the interactive mode was left with: another
    // on entry puts the cursor home.
    MemType mem_last_type = MemType::signed_int;
    std::uint32_t mem_last_addr = 0;
    bool entered_before = false;
    // The window's place before it grew.
    WinGeometry saved_win{0, 0, 0, 25};
};

// The references below bind to this object's members once; reset_mem_window assigns into it rather
// than replacing it, so they stay bound.
MemWindowState state;

} // namespace

std::uint32_t& Mem_End = state.Mem_End;
double& Q_Scale = state.Q_Scale;
int& Mem_Grown = state.Mem_Grown;
std::uint32_t& Mem_Cursor = state.Mem_Cursor;
int& Mem_Col = state.Mem_Col;

namespace {

constexpr int ATTR_CHANGED = 0x0F;
constexpr int ATTR_ADDRESS_FG = 3;
// ORed into the attribute of each character of the cursor cell on the screen buffer; the next grid
// redraw writes plain attributes again.
constexpr int ATTR_CURSOR_BIT = 0x10;
constexpr int GRID_COLUMN = 8;       // interior column of the first cell
// Typed floats are clamped to these bounds so that the later cast to float stays in range.
constexpr double FLOAT_MAX = 3.4028234e+38;
constexpr double FLOAT_MIN = -3.4028235e+38;

bool binary_type() { return Mem_Type == MemType::binary; }
bool hex_type() { return Mem_Type == MemType::hex; }
// The float, integer and Q formats: typed as decimal numbers.
bool decimal_type() { return !binary_type() && !hex_type(); }

// Cell widths follow the drawn text: hex " %08lx" is 9 characters, the decimal formats a blank and
// 17, binary Bin_String's 36 plus two.
int cell_width() { return binary_type() ? 38 : (hex_type() ? 9 : 18); }
int cell_chars() { return binary_type() ? 32 : (hex_type() ? 8 : 17); }
// GRID_COLUMN plus the leading blanks: 8 + 3 for binary, 8 + 1 otherwise, so pos 0 is the first
// digit.
int text_offset() { return binary_type() ? 11 : 9; }      // interior column of a cell's text
// right_limit is the last pos the Right key reaches before moving to the next cell; type_limit is
// where typing stops advancing, so further characters overwrite the last one.
int right_limit() { return binary_type() ? 36 : (hex_type() ? 7 : 16); }
int type_limit() { return binary_type() ? 32 : (hex_type() ? 7 : 16); }

int grid_rows()
{
    const int rows = Win_Mem->h - 2;
    return rows < 0 ? 0 : rows;
}

// Capped at MEM_CELLS_MAX because the words, changed and old_mem arrays have that fixed size.
int cell_count()
{
    const int n = Mem_Cells_Per_Row() * grid_rows();
    return n > MEM_CELLS_MAX ? MEM_CELLS_MAX : n;
}

// The text of one cell, its leading blank included.
void cell_text(char* out, std::size_t size, std::uint32_t word)
{
    // The signed and Q formats read the word's bits as two's complement.
    const auto sword = static_cast<std::int32_t>(word);
    switch (Mem_Type) {
    case MemType::dsp_float:
        std::snprintf(out, size, " %+16.10e", static_cast<double>(common::dsp2ieee(word)));
        break;
    case MemType::signed_int: std::snprintf(out, size, " %17ld", static_cast<long>(sword)); break;
    case MemType::unsigned_int: std::snprintf(out, size, " %17lu", static_cast<unsigned long>(word)); break;
    // Q value = signed word × 2^-Q_Bits; with Q_Bits 15, word 0x4000 gives 16384 × 2^-15 = 0.5.
    case MemType::q_format: std::snprintf(out, size, " %+16.10e", static_cast<double>(sword) * Q_Scale); break;
    case MemType::binary: Bin_String(out, word); break;
    default: std::snprintf(out, size, " %08lx", static_cast<unsigned long>(word)); break;
    }
}

// Cells run row-major, cpr to a row, each row opening with its first address.
void draw_grid(std::uint32_t addr, const std::uint32_t* words, const bool* changed, int count)
{
    const int cpr = Mem_Cells_Per_Row();
    const int width = cell_width();
    const int x = Win_Mem->x, y = Win_Mem->y;
    for (int i = 0; i < count; ++i) {
        const int row = i / cpr, col = i % cpr;
        const std::uint32_t a = addr + static_cast<std::uint32_t>(i);
        if (col == 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%06lx", static_cast<unsigned long>(a));
            // The address label keeps the window's background nibble with foreground
            // ATTR_ADDRESS_FG.
            common::PutString(x, y + row, 8, text, static_cast<char>((Win_Mem->tattr & 0xF0) | ATTR_ADDRESS_FG), 3);
        }
        char text[48];
        int attr = changed[i] ? ATTR_CHANGED : ATTR_WINDOW;
        // Each word is checked against the memory map on its own; a reserved word shows x's in
        // ATTR_ERROR instead of its value, whether it changed or not.
        if (window_calls.check_mem_map(a, a) == common::OUT_MAP) {
            attr = ATTR_ERROR;
            copy_text(text, binary_type() ? "   xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx " : " xxxxxxxxxxxxxxxx ");
        } else {
            cell_text(text, sizeof text, words[i]);
        }
        common::PutString(x + GRID_COLUMN + col * width, y + row, width, text, static_cast<char>(attr), 3);
    }
}

} // namespace

// Eight interior columns go to the address; a window at 80 columns in hex gives (80 - 8) / 9 = 8
// cells, and a too-narrow window still gets one.
int Mem_Cells_Per_Row()
{
    const int n = (Win_Mem->w - 8) / cell_width();
    return n < 1 ? 1 : n;
}

MSGS Update_Mem(std::uint32_t addr)
{
    // Q_Scale is refreshed before the window test, so cell_value and data_popup use the current
    // Q_Bits.
    if (Mem_Type == MemType::q_format)
        Q_Scale = std::pow(2.0, -Q_Bits);
    if (!Win_Mem)
        return common::NO_ERR;
    const int count = cell_count();
    std::array<std::uint32_t, MEM_CELLS_MAX> words{};
    // The whole grid is read in one call; a failed read returns before drawing and leaves old_mem
    // and Mem_Addr as they were.
    MSGS rc = common::getmem(addr, static_cast<std::uint32_t>(count), words.data());
    if (rc != common::NO_ERR)
        return rc;
    bool changed[MEM_CELLS_MAX] = {};
    if (addr == state.old_mem_addr) {
        for (int i = 0; i < count; ++i)
            changed[i] = words[static_cast<std::size_t>(i)] != state.old_mem[static_cast<std::size_t>(i)];
    } else {
        // Moved: the cells that came into view count as changed, unread.
        const std::uint32_t down = addr - state.old_mem_addr, up = state.old_mem_addr - addr;
        const auto n = static_cast<std::uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::uint32_t>(i);
            // down and up are the forward and backward distances modulo 2^32, and the smaller one
            // is taken as the move: with 16 cells, moving 0x100 to 0x104 gives down 4, so cells
            // 12..15 are marked; a move of 16 or more marks every cell.
            changed[i] = down < up ? (down >= n || u >= n - down) : (up >= n || u < up);
        }
    }
    draw_grid(addr, words.data(), changed, count);
    Mem_Addr = addr;
    // Mem_End and the snapshot are updated only after a successful draw, so the next refresh
    // compares against what is on screen.
    Mem_End = addr + static_cast<std::uint32_t>(count);
    state.old_mem_addr = addr;
    state.old_mem = words;
    return common::NO_ERR;
}

void Bin_String(char* out, std::uint32_t value)
{
    std::memcpy(out, "   ", 3);
    for (int bit = 31; bit >= 0; --bit)
        out[3 + 31 - bit] = ((value >> bit) & 1u) ? '1' : '0';
    out[35] = 'b';
    out[36] = '\0';
}

// Goes by scan code, so the digit and letter keys count whatever character they produce.
int Hex_Key(int scan)
{
    if (scan >= keys::DIGIT_1 && scan <= keys::DIGIT_0)
        return 1;
    switch (scan) {
    case keys::A: case keys::B: case keys::C: case keys::D: case keys::E: case keys::F: return 1;
    default: return 0;
    }
}

// The sign and point keys of the main block and the keypad (Del is the
// keypad's point).
int Num_Key(int scan, char ch)
{
    if (Hex_Key(scan) || scan == keys::SPACE)
        return 1;
    switch (scan) {
    // A sign key counts only with its sign character: the EQUALS key only when it gives '+', the
    // keypad's Del only when it gives '.'.
    case keys::MINUS: case keys::KP_MINUS: return ch == '-';
    case keys::EQUALS: case keys::KP_PLUS: return ch == '+';
    case keys::PERIOD: case keys::DEL: return ch == '.';
    default: return 0;
    }
}

namespace {


struct CellSpot {
    int x, y;              // screen column and row of the first editable character
    std::uint32_t address; // the word the cell shows
};

// The row is (Mem_Cursor - Mem_Addr) / cpr in unsigned arithmetic, so a cursor before Mem_Addr
// yields a value outside 0..rows-1 and falls back to row 0; with cpr 8, Mem_Addr 0x100 and
// Mem_Cursor 0x110, row is 2 and address 0x110 + Mem_Col.
CellSpot cursor_spot()
{
    const int cpr = Mem_Cells_Per_Row();
    int row = static_cast<int>((Mem_Cursor - Mem_Addr) / static_cast<std::uint32_t>(cpr));
    if (row < 0 || row >= grid_rows())
        row = 0;
    const std::uint32_t address =
        Mem_Addr + static_cast<std::uint32_t>(row * cpr) + static_cast<std::uint32_t>(Mem_Col);
    return {Win_Mem->x + text_offset() + Mem_Col * cell_width(), Win_Mem->y + row, address};
}

// The cursor cell's characters stand out with the background bit set.
void mark_cursor_cell(const CellSpot& spot)
{
    for (int i = 0; i < cell_chars() && spot.x + i < platform::SCREEN_COLS; ++i) {
        platform::TEXTEL& t = platform::PtrScreen[spot.y][spot.x + i];
        t.attr = static_cast<decltype(t.attr)>(t.attr | ATTR_CURSOR_BIT);
    }
}

// Reads the cell back from the screen buffer, where typing writes directly, so the text holds
// typed characters and untouched ones together.
std::string cell_screen_text(const CellSpot& spot)
{
    std::string s;
    for (int i = 0; i < cell_chars() && spot.x + i < platform::SCREEN_COLS; ++i)
        s += static_cast<char>(platform::PtrScreen[spot.y][spot.x + i].car);
    return s;
}

// Decimal text modulo 2^32: blanks skipped, a "-" negates, the first
// other character ends it.
std::uint32_t parse_decimal(const char* p)
{
    while (*p == ' ')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10u + static_cast<std::uint32_t>(*p - '0');
    // Overflow wraps, and "-1" gives 0xFFFFFFFF; "  +42x" gives 42.
    return negative ? 0u - v : v;
}

// Stops at the first character other than 0 or 1; past 32 digits the oldest bits shift out of the
// top.
std::uint32_t parse_binary(const char* p)
{
    std::uint32_t v = 0;
    for (; *p == '0' || *p == '1'; ++p)
        v = (v << 1) | static_cast<std::uint32_t>(*p - '0');
    return v;
}

// The word the typed text of the cell stands for.
std::uint32_t cell_value(const std::string& text)
{
    switch (Mem_Type) {
    case MemType::dsp_float:
    case MemType::q_format: {
        // Unparsable text gives 0.0, and NaN is turned into 0 as well; the Q result is divided by
        // Q_Scale, so with Q_Bits 15, 0.5 becomes 16384.
        double v = std::strtod(text.c_str(), nullptr);
        if (std::isnan(v))
            v = 0.0;
        v = v > FLOAT_MAX ? FLOAT_MAX : (v < FLOAT_MIN ? FLOAT_MIN : v);
        if (Mem_Type == MemType::dsp_float)
            return common::ieee2dsp(static_cast<float>(v));
        return static_cast<std::uint32_t>(asmcore::dbl_to_long(v / Q_Scale));
    }
    case MemType::signed_int:
    case MemType::unsigned_int: return parse_decimal(text.c_str());
    case MemType::binary: return parse_binary(text.c_str());
    default: {
        // Hex digits up to the first other character; none at all gives 0.
        std::string hex;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                break;
            hex += c;
        }
        return static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    }
    }
}

// The data pop-up on the cursor cell; writes only after a good expression.
MSGS data_popup(std::uint32_t address)
{
    std::uint32_t word = 0;
    MSGS rc = common::getmem(address, 1, &word);
    if (rc != common::NO_ERR)
        return rc;
    // The float pop-up takes the word as a DSP float and gives back IEEE
    // single bits.
    char type = 1;
    std::uint32_t value = word;
    if (Mem_Type == MemType::dsp_float) {
        type = 2;
    } else if (Mem_Type == MemType::q_format) {
        // The Q cell edits its scaled value as a float.
        type = 2;
        value = common::ieee2dsp(
            static_cast<float>(static_cast<double>(static_cast<std::int32_t>(word)) * Q_Scale));
    }
    // Only results 1 and 2 write; any other leaves memory untouched and returns NO_ERR. Result 2
    // means value holds IEEE single bits, result 1 an integer that is turned into a float.
    const char got = window_calls.enter_expression(&value, type);
    if (got != 1 && got != 2)
        return common::NO_ERR;
    if (Mem_Type == MemType::dsp_float || Mem_Type == MemType::q_format) {
        float f = 0;
        if (got == 2)
            std::memcpy(&f, &value, sizeof f);
        else
            f = static_cast<float>(static_cast<std::int32_t>(value));
        value = Mem_Type == MemType::dsp_float
                    ? common::ieee2dsp(f)
                    : static_cast<std::uint32_t>(asmcore::dbl_to_long(static_cast<double>(f) / Q_Scale));
    }
    return common::putmem(address, 1, &value);
}

// The cursor returns to the top row because rows below it may no longer be in the smaller window.
void shrink_back()
{
    const WinGeometry& g = state.saved_win;
    Win_Mem = common::GrowWindow(g.x, g.y, g.w, g.h, Win_Mem);
    Mem_Cursor = Mem_Addr;
}

void toggle_grown()
{
    Mem_Grown = !Mem_Grown;
    // The height test keeps saved_win from taking a grown geometry when the window is already
    // taller than saved.
    if (Mem_Grown && Win_Mem->h <= state.saved_win.h) {
        state.saved_win = {Win_Mem->x, Win_Mem->y, Win_Mem->w, Win_Mem->h};
        Win_Mem = common::GrowWindow(Win_Mem->x, 1, Win_Mem->w, platform::screen_height() - 1, Win_Mem);
        Mem_Cursor = Mem_Addr;
    } else if (!Mem_Grown && Win_Mem->h > state.saved_win.h) {
        shrink_back();
        (void)Update_Mem(Mem_Addr); // the refresh after the key reports
    }
}

// A typed character: true when it is taken.
bool key_takes(int scan, char ch)
{
    // The caller upper-cases ch, so only 'A'..'F' pass as letters; sign and point keys are refused
    // in hex, other non-digits everywhere, and the rest go to Num_Key for the decimal types or
    // Hex_Key otherwise.
    if (std::isalpha(static_cast<unsigned char>(ch))) {
        if (ch < 'A' || ch > 'F')
            return false;
    } else {
        const bool sign_key = scan == keys::DEL || scan == keys::MINUS || scan == keys::EQUALS ||
                              scan == keys::SPACE || scan == keys::PERIOD || scan == keys::KP_MINUS ||
                              scan == keys::KP_PLUS;
        if (sign_key) {
            if (hex_type())
                return false;
        } else if (!std::isdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return decimal_type() ? Num_Key(scan, ch) != 0 : Hex_Key(scan) != 0;
}

} // namespace

MSGS Mem_Window(int* key)
{
    // The first entry starts at DASMBGN.
    if (!state.entered_before) {
        Mem_Cursor = state.mem_last_addr = common::DASMBGN;
        state.entered_before = true;
    }
    // A different format or address from the last exit puts the cursor home; otherwise the cursor
    // row and column from the last session are kept.
    if (Mem_Type != state.mem_last_type || Mem_Addr != state.mem_last_addr) {
        Mem_Cursor = Mem_Addr;
        Mem_Col = 0;
    }
    state.mem_last_type = Mem_Type;
    state.mem_last_addr = Mem_Addr;
    *key = 0;
    platform::_setcursortype(platform::_NOCURSOR);
    common::EnableWindow(Win_Mem);
    (void)Update_Mem(Mem_Addr); // the refresh after the first key reports
    // A key already waiting on entry is read and dropped.
    if (platform::bioskey(1))
        platform::bioskey(0);
    // pos is the character offset inside the cursor cell; Tab, and moving past a cell's edge, set
    // it back to 0.
    int pos = 0;
    MSGS rc = common::NO_ERR;
    bool leave = false;
    do {
        Key_Bar(KEYBAR_MEM);
        const int cpr = Mem_Cells_Per_Row();
        const auto count = static_cast<std::uint32_t>(cell_count());
        const auto step = static_cast<std::uint32_t>(cpr);
        // Recomputed on every pass because F9 changes the window size and so the cell count.
        Mem_End = Mem_Addr + count;
        platform::_setcursortype(platform::_NORMALCURSOR);
        const CellSpot spot = cursor_spot();
        mark_cursor_cell(spot);
        // gotoxy is 1-based while spot is 0-based.
        platform::gotoxy(spot.x + pos + 1, spot.y + 1);
        common::Release_TSlice();
        const int k = platform::bioskey(0);
        const int scan = platform::scan_of(k);
        const char ch = static_cast<char>(std::toupper(platform::char_of(k)));
        platform::_setcursortype(platform::_NOCURSOR);
        rc = common::NO_ERR;
        bool refresh = true;
        switch (scan) {
        case keys::ESC: leave = true; break;
        case keys::TAB:
            pos = 0;
            if (++Mem_Col >= cpr)
                Mem_Col = 0;
            break;
        // The whole cell text, typed and untouched characters alike, is parsed and written; the
        // refresh then draws the value memory holds.
        case keys::ENTER: {
            const std::uint32_t value = cell_value(cell_screen_text(spot));
            rc = common::putmem(spot.address, 1, &value);
            break;
        }
        case keys::F1: rc = common::Ext_Help(helptexts::Help_Mem()); break;
        case keys::F2:
            window_calls.enter_expression(&Mem_Addr, 7);
            Mem_Cursor = Mem_Addr;
            Mem_End = Mem_Addr + count;
            break;
        case keys::F3: rc = data_popup(spot.address); break;
        case keys::F9: toggle_grown(); break;
        case keys::HOME: Mem_Cursor = Mem_Addr; break;
        // Unsigned arithmetic; a cursor that moves above Mem_Addr pulls the view up in the clamp
        // after the switch.
        case keys::UP: Mem_Cursor -= step; break;
        case keys::PGUP: Mem_Cursor = Mem_Addr - count; break;
        case keys::END: Mem_Cursor = Mem_End - step; break;
        // Reaching Mem_End scrolls one row: four rows of 8 from 0x100 end at 0x120, so Down from
        // 0x118 makes the cursor 0x120 and Mem_Addr 0x108.
        case keys::DOWN:
            Mem_Cursor += step;
            if (Mem_Cursor == Mem_End)
                Mem_Addr += step;
            break;
        case keys::PGDN: Mem_Cursor = Mem_Addr = Mem_End; break;
        // Left and Right move within the cell without a refresh, so typed characters stay on
        // screen; crossing an edge changes column, which the clamp below bounds.
        case keys::LEFT:
            refresh = false;
            if (--pos < 0) {
                pos = 0;
                --Mem_Col;
            }
            break;
        case keys::RIGHT:
            refresh = false;
            if (++pos > right_limit()) {
                pos = 0;
                ++Mem_Col;
            }
            break;
        default:
            // Alt+D or Alt+C leaves with the scan code in the high byte of *key for the caller's
            // window switch.
            if ((scan == keys::D || scan == keys::C) && Alt_Pressed()) {
                *key = scan << 8;
                leave = true;
                break;
            }
            refresh = false;
            // Only the editable characters take typing (type 6: its 32 digits).
            if (pos < cell_chars() && key_takes(scan, ch)) {
                const int x = spot.x + pos;
                if (x < platform::SCREEN_COLS)
                    platform::PtrScreen[spot.y][x].car = static_cast<std::uint8_t>(ch);
                if (pos < type_limit())
                    ++pos;
            }
            break;
        }
        // The clamp covers Left at column 0, Right past the last column and a narrower row after
        // F9.
        const int last_col = cpr - 1;
        Mem_Col = Mem_Col < 0 ? 0 : (Mem_Col > last_col ? last_col : Mem_Col);
        // Keeps the cursor in view: above the view it becomes the new top, past Mem_End the view
        // moves forward by the excess.
        if (Mem_Cursor < Mem_Addr)
            Mem_Addr = Mem_Cursor;
        else if (Mem_Cursor > Mem_End)
            Mem_Addr += Mem_Cursor - Mem_End;
        if (refresh && !leave && rc == common::NO_ERR) {
            // The scrolling keys skip the disassembly redraw.
            const bool moved = scan == keys::UP || scan == keys::DOWN || scan == keys::PGUP || scan == keys::PGDN;
            // The memory window's own refresh reports a lost link.
            if (!moved)
                (void)Update_Dasm(Dasm_Addr);
            // While grown the window is re-enabled and cleared instead of redrawing the registers.
            if (Mem_Grown) {
                common::EnableWindow(Win_Mem);
                common::ClrWin(Win_Mem);
            } else {
                (void)Update_Regs();
            }
            // A failed read here ends the loop with its code.
            rc = Update_Mem(Mem_Addr);
        }
    } while (!leave && rc == common::NO_ERR);
    // The window's own result stands; the redraws on the way out only
    // put the screen back.
    if (rc == common::HOST_PORT) {
        // On HOST_PORT the view and cursor go back to the address they had on entry.
        Mem_Addr = Mem_Cursor = state.mem_last_addr;
        (void)Update_Mem(Mem_Addr);
    }
    // Leaving always ends the grown state, and the window shrinks back only if it is taller than
    // the saved geometry.
    if (Mem_Grown || Win_Mem->h > state.saved_win.h) {
        Mem_Grown = 0;
        if (Win_Mem->h > state.saved_win.h) {
            shrink_back();
            (void)Update_Mem(Mem_Addr);
        }
    }
    common::DisableWindow(Win_Mem);
    (void)Update_Regs();
    return rc;
}

void reset_mem_window() { state = MemWindowState{}; }

} // namespace debugger
