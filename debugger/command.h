// The debugger's command interpreter front: the command words and their
// codes, and Do_Command, which normalises a line, splits it into ARGS and
// hands the code to Exec_Command. The keyboard, command files and the CPU
// window's register editor all come through here.
#pragma once

#include "COMMON/msgs.h"

#include <cstddef>

namespace debugger {

// Command codes that other modules name; the full list is the word table
// in command.cpp.
enum CMD_CODE : int {
    C_NONE = 0,
    C_LOAD = 1,
    C_SB = 2,
    C_CB = 3,
    C_DB = 4,
    C_MEM = 5,
    C_MEM2 = 6,
    C_MEMF = 7,
    C_MEMD = 9,
    C_MEMU = 10,
    C_DASM = 11,
    C_MM = 12,
    C_XG = 14,
    C_RUNF = 15,
    C_RUN = 16,
    C_RESET = 17,
    C_REDRAW = 18,
    C_REG40 = 19,
    C_FLOAT = 20,
    C_XN = 21,
    C_QUIT = 22,
    C_VERSION = 24,
    C_SLOAD = 25,
    C_FLF = 26,
    C_BLOAD = 27,
    C_SC = 28,
    C_DOS = 29,
    C_EDIT = 30,
    C_KAV5A = 31,
    C_ASM = 32,
    C_SHOW = 34,   // "?"
    C_ASSIGN = 35, // a line with "="
    C_SS = 36,
    C_FSTEP = 37,
    C_GO = 38,
    C_HELP = 39,
    C_SAVE = 40,
    C_FILE2HEX = 49,
    C_MEM2HEX = 50,
    C_HEX2COFF = 51,
    C_MEM2COFF = 52,
    C_KAV2COFF = 53,
    C_MAXFLEN = 54,
    C_SYMBOLS = 55,
    C_MOVE = 56,
    C_TAKE = 57,
    C_CSAVE = 58,
    C_CSAVEALL = 59,
    C_CSAVEALLCOFF = 60,
    C_SLOT = 61,   // CMDnn
    C_END = 66,
    C_MEMQ = 67,   // MEMQnn
};

// The code of word (0 for none), which is upper-cased in place. The mode
// words (XON, XOFF, DASM0-3, K5XMODE, K6XMODE) act here and give C_DASM;
// PAUSE waits for a key, leaves it pending and gives C_REDRAW.
int Command_Code(char* word);

// Longest line Do_Command takes: every line CSAVE writes replays, the
// longest being "SLOAD " with a file name of DASM_FILE_MAX characters (a
// history slot line is "CMDnn " and at most 82 characters).
constexpr std::size_t DO_LINE_MAX = 125;

// Executes one command line, changed in place (it must have room for one
// more character). Cmd_Text and Last_Cmd get the line as given; a line
// longer than DO_LINE_MAX is refused whole with EXPR_ERR. redraw goes on to
// Exec_Command. An empty line does nothing and gives NO_ERR; an unknown
// word gives EXPR_ERR.
common::MSGS Do_Command(char* line, int redraw);

// Where Do_Command hands its code: Exec_Command, or a test's recorder.
using ExecFn = common::MSGS (*)(int code, int redraw);
extern ExecFn Do_Command_exec;

void reset_command();

} // namespace debugger
