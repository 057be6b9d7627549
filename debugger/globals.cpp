// The debugger's shared state and the layout of its four main windows.
#include "debugger/globals.h"

#include <cstring>
#include <string_view>

namespace debugger {

namespace {

// Everything the names in globals.h refer to, with its initial value.
struct GlobalsState {
    char Cmd_Buffer[CMD_SLOTS][CMD_SLOT_SIZE] = {};
    int Cmd_Index = 0;
    char Cmd_Text[CMD_TEXT_SIZE] = {};
    char Last_Cmd[LAST_CMD_SIZE] = {};
    // Status_Text starts with the same words as READY_TEXT, and the static_assert below stops the
    // build if either one changes alone.
    char Status_Text[STATUS_TEXT_SIZE] = "CMD> KRV550K5x KAV Ready";
    int Hist_Top = 0;
    // With Hist_Top at 0, the history view starts on slots 0 to 4, the five lines the banner
    // fills.
    int Hist_Bottom = 4;

    common::WINDOW* Win_Dasm = nullptr;
    common::WINDOW* Win_Cpu = nullptr;
    common::WINDOW* Win_Cmd = nullptr;
    common::WINDOW* Win_Mem = nullptr;

    // The start-up draws the windows from these, then moves both to
    // DASMBGN before the first screen is shown.
    uint32_t Dasm_Addr = 0;
    uint32_t Dasm_End = 0;
    DasmMode Dasm_Mode = DasmMode::address_label;
    int Src_Mode = 0;
    int Dasm_Grown = 0;
    uint32_t Mem_Addr = 0;
    MemType Mem_Type = MemType::hex;
    double Q_Bits = 0.0;
    RegMode Reg_Mode = RegMode::hex40;
    // Stays 0 until Debugger_Main stores its own frame address.
    std::uintptr_t Entry_Stack = 0;
};
static_assert(std::string_view(GlobalsState{}.Status_Text) == READY_TEXT, "the status text starts ready");

// The only GlobalsState: every reference below is bound to one of its fields, and reset_globals
// assigns to it rather than replacing it, so the references stay valid.
GlobalsState state;

} // namespace

char (&Cmd_Buffer)[CMD_SLOTS][CMD_SLOT_SIZE] = state.Cmd_Buffer;
int& Cmd_Index = state.Cmd_Index;
char (&Cmd_Text)[CMD_TEXT_SIZE] = state.Cmd_Text;
char (&Last_Cmd)[LAST_CMD_SIZE] = state.Last_Cmd;
char (&Status_Text)[STATUS_TEXT_SIZE] = state.Status_Text;
int& Hist_Top = state.Hist_Top;
int& Hist_Bottom = state.Hist_Bottom;
common::WINDOW*& Win_Dasm = state.Win_Dasm;
common::WINDOW*& Win_Cpu = state.Win_Cpu;
common::WINDOW*& Win_Cmd = state.Win_Cmd;
common::WINDOW*& Win_Mem = state.Win_Mem;
uint32_t& Dasm_Addr = state.Dasm_Addr;
uint32_t& Dasm_End = state.Dasm_End;
DasmMode& Dasm_Mode = state.Dasm_Mode;
int& Src_Mode = state.Src_Mode;
int& Dasm_Grown = state.Dasm_Grown;
uint32_t& Mem_Addr = state.Mem_Addr;
MemType& Mem_Type = state.Mem_Type;
double& Q_Bits = state.Q_Bits;
RegMode& Reg_Mode = state.Reg_Mode;
std::uintptr_t& Entry_Stack = state.Entry_Stack;

// Truncates to size - 1 characters and always terminates: size 4 with "ABCDEF" gives "ABC". A null
// src gives an empty string, size 0 writes nothing, and memmove allows dest and src to overlap.
void copy_text(char* dest, std::size_t size, const char* src)
{
    if (size == 0)
        return;
    std::size_t n = src ? strnlen(src, size - 1) : 0;
    std::memmove(dest, src ? src : "", n);
    dest[n] = '\0';
}

// With 25 rows, mode 3 gives a disassembly window 17 rows high at y 1 and bottom windows at y 17,
// so they share one frame row. Any mode other than 0x40 takes this layout.
Layout layout_for(int screenmode, int rows)
{
    if (screenmode == 0x40)
        return {{1, 1, 64, rows - 11}, {65, 1, 16, rows - 11}, {1, rows - 11, 34, 11}, {35, rows - 11, 46, 11}, 8};
    return {{1, 1, 51, rows - 8}, {52, 1, 29, rows - 8}, {1, rows - 8, 34, 8}, {35, rows - 8, 46, 8}, 5};
}

namespace {

// Nulling the pointer lets a later free or Create_Windows run again without deleting the window
// twice.
void free_window(common::WINDOW*& win)
{
    delete win;
    win = nullptr;
}

common::WINDOW* make_window(const WinGeometry& g, const char* title)
{
    return common::KAVCreateWindow(g.x, g.y, g.w, g.h, title, common::FRAME_SINGLE, ATTR_WINDOW, ATTR_WINDOW);
}

} // namespace

// Frees the old windows first, so calling it again, for a changed screen mode or height, does not
// leak them.
void Create_Windows()
{
    free_window(Win_Dasm);
    free_window(Win_Cpu);
    free_window(Win_Cmd);
    free_window(Win_Mem);
    const Layout l = layout_for(common::screenmode, platform::screen_height());
    Win_Dasm = make_window(l.dasm, " #D#ISASSEMBLY ");
    Win_Cpu = make_window(l.cpu, "#C#PU REGISTERS");
    Win_Cmd = make_window(l.cmd, " COMMAND ");
    Win_Mem = make_window(l.mem, " #M#EMORY ");
}

void reset_globals()
{
    free_window(Win_Dasm);
    free_window(Win_Cpu);
    free_window(Win_Cmd);
    free_window(Win_Mem);
    // The windows are deleted first because this assignment only nulls the pointers.
    state = GlobalsState{};
}

} // namespace debugger
