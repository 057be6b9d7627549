// The debugger's shared state: the command line and its history, the
// status text, the four main windows and their layout, and the display
// settings that several debugger modules read and the commands change.
// Modules with private state keep it themselves; what more than one module
// touches lives here, in one record (globals.cpp) whose fields the names
// below refer to, with one reset for all of it.
#pragma once

#include "COMMON/textwin.h"

#include <cstddef>
#include <cstdint>

namespace debugger {

// ---- Command line and history ------------------------------------------------

constexpr int CMD_SLOTS = 16;               // history slots, also CMD00..CMD15
constexpr std::size_t CMD_SLOT_SIZE = 83;   // characters of one slot, NUL included
constexpr std::size_t CMD_LINE_MAX = 76;    // characters the editor lets a line hold
// The line buffers hold the longest line the interpreter takes (a command
// file's, see DO_LINE_MAX in command.h): Cmd_Text also the blank a "?"
// line gains, both the NUL.
constexpr std::size_t CMD_TEXT_SIZE = 127;
constexpr std::size_t LAST_CMD_SIZE = 126;
constexpr std::size_t STATUS_TEXT_SIZE = 80;

extern char (&Cmd_Buffer)[CMD_SLOTS][CMD_SLOT_SIZE]; // the history; slot Cmd_Index is edited
extern int& Cmd_Index;                               // slot being edited, 0..15
extern char (&Cmd_Text)[CMD_TEXT_SIZE];      // the line being executed, normalised in place
extern char (&Last_Cmd)[LAST_CMD_SIZE];      // the line as typed (cut at CR/LF)
extern char (&Status_Text)[STATUS_TEXT_SIZE]; // status line text after a good command
extern int& Hist_Top;                        // first slot shown in the history view
extern int& Hist_Bottom;                     // last slot shown

// Copies into a fixed buffer, cut to fit and always terminated.
void copy_text(char* dest, std::size_t size, const char* src);
template <std::size_t N>
void copy_text(char (&dest)[N], const char* src)
{
    copy_text(dest, N, src);
}

// ---- Texts of the screen ----------------------------------------------------------

inline constexpr const char* READY_TEXT = "CMD> KRV550K5x KAV Ready";
inline constexpr const char* PROMPT_TEXT = "CMD>";
inline constexpr const char* KEYBAR_CMD =
    "#F1#Help #F2#REG40 #F3#FLOAT #F4#Srce #F5#Run #F6#DispBP #F7#ClrAll #F8#SStep #F9#Grow #F10#FStep";
inline constexpr const char* KEYBAR_DASM =
    "#F1#Help #F2#BPtgl #F3#BPclr #F4#RunTo #F5#Run #F6#DispBP #F7#ClrAll #F8#Step #F9#Grow #F10#FStep";
inline constexpr const char* KEYBAR_MEM = "#F1#Help #F2#Addr expr #F3#Data expr #F9#Grow";
inline constexpr const char* KEYBAR_CPU = "#F1#Help";

// ---- Colours --------------------------------------------------------------------

constexpr int ATTR_STATUS = 0x1F;    // status line, program-counter row
constexpr int ATTR_ERROR = 0x4F;     // error texts, breakpoint rows, reserved memory
constexpr int ATTR_POPUP = 0x70;     // pop-up text
constexpr int ATTR_POPUP_FRAME = 0x7F;
constexpr int ATTR_WINDOW = 7;       // the four main windows
constexpr int ATTR_HIST_CURRENT = 0x0E;
constexpr int ATTR_HIST_OTHER = 0x0C;

// ---- The four main windows ------------------------------------------------------

extern common::WINDOW*& Win_Dasm;
extern common::WINDOW*& Win_Cpu;
extern common::WINDOW*& Win_Cmd;
extern common::WINDOW*& Win_Mem;

// Geometry of a window, 1-based, frame included.
struct WinGeometry {
    int x, y, w, h;
};

struct Layout {
    WinGeometry dasm, cpu, cmd, mem;
    int hist_rows; // history rows above the status row
};

// The layout for the screen mode (3 or 0x40) and the screen's rows.
Layout layout_for(int screenmode, int rows);

// Creates the four windows (not yet opened) for the current screenmode and
// screen height, freeing any earlier ones.
void Create_Windows();

// ---- Display settings -----------------------------------------------------------

// The disassembly window's row layouts, set by the words DASM0 to DASM3:
// each row holds the fields named, then the label and the instruction.
enum class DasmMode : int { label = 62, address_label, word_label, address_word_label };
// The memory window's number formats.
enum class MemType : int { hex = 1, dsp_float, signed_int, unsigned_int, q_format, binary };
// The CPU window's formats: the F registers as 40-bit hexadecimal or as floats.
enum class RegMode : int { hex40 = 1, floats };

extern uint32_t& Dasm_Addr;  // first address of the disassembly window
extern uint32_t& Dasm_End;   // last address it shows
extern DasmMode& Dasm_Mode;  // row layout
extern int& Src_Mode;        // 1: source view in the disassembly window
extern int& Dasm_Grown;      // 1: disassembly window widened to 80 columns
extern uint32_t& Mem_Addr;   // first address of the memory window
extern MemType& Mem_Type;    // number format of the memory window
extern double& Q_Bits;       // fraction bits of the Q format
extern RegMode& Reg_Mode;    // format of the CPU window

// Stack address at the program's entry, for the environment box.
extern std::uintptr_t& Entry_Stack;

// Everything above back to its initial value; the windows are freed.
void reset_globals();

} // namespace debugger
