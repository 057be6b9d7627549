// The core's mode flag, the state of the line being assembled, and
// Asm_Message, the one routine through which the core reports problems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "COMMON/msgs.h"
#include "platform/program_end.h"

namespace asmcore {

constexpr std::size_t LINE_TEXT_SIZE = 179;  // msg_module, src_line, par_line

// Writes a text to the console. A program with its own screen, or a test,
// installs another than write_stdout.
using ConsoleWriter = void (*)(const char* text);

// Writes a text to standard output at once.
void write_stdout(const char* text);

// Called when a FATAL message has been reported, with exit status 1. The
// default ends the program (platform::end_program: the program's main
// closes the files and exits); a test installs one that records the status
// and returns, and Asm_Message then returns normally.
using FatalExit = void (*)(int status);

// The mode flag and the state of the line being assembled, one record per
// program.
struct AsmMessageState {
    // Non-zero while the core works for the debugger: messages are only
    // handed back, data goes to target memory, no list file lines are
    // written. The debugger clears it at its start and sets it before
    // every command; the assembler never sets it.
    int KAV5D = 0;
    int asm_pass = 2;                      // 1: labels and sizes; 2: code
    std::uint32_t cur_opcode = 0;          // opcode of the row being encoded
    char msg_module[LINE_TEXT_SIZE] = "";  // name in the message header
    int line_no = 0;                       // line number in messages
    char src_line[LINE_TEXT_SIZE] = "";    // current source line
    char par_line[LINE_TEXT_SIZE] = "";    // look-ahead line
    int warn_count = 0;
    int err_count = 0;
    std::FILE* list_file = nullptr;        // the .KAV list file, or null
    ConsoleWriter asm_console = write_stdout;
    FatalExit fatal_exit_hook = platform::end_program;
};
extern AsmMessageState asm_message_state;

// The state by its own names.
inline constexpr int& KAV5D = asm_message_state.KAV5D;
inline constexpr int& asm_pass = asm_message_state.asm_pass;
inline constexpr std::uint32_t& cur_opcode = asm_message_state.cur_opcode;
inline constexpr char (&msg_module)[LINE_TEXT_SIZE] = asm_message_state.msg_module;
inline constexpr int& line_no = asm_message_state.line_no;
inline constexpr char (&src_line)[LINE_TEXT_SIZE] = asm_message_state.src_line;
inline constexpr char (&par_line)[LINE_TEXT_SIZE] = asm_message_state.par_line;
inline constexpr int& warn_count = asm_message_state.warn_count;
inline constexpr int& err_count = asm_message_state.err_count;
inline constexpr std::FILE*& list_file = asm_message_state.list_file;
inline constexpr ConsoleWriter& asm_console = asm_message_state.asm_console;
inline constexpr FatalExit& fatal_exit_hook = asm_message_state.fatal_exit_hook;

// Copies a text into one of the line-state buffers, cut to fit.
void set_line_text(char (&buffer)[LINE_TEXT_SIZE], const char* text);

// Writes a text to the console and to list_file (when open), unformatted.
void asm_print(const char* text);

// Reports a code. In the debugger returns the code unchanged. Otherwise
// NO_ERR for NO_ERR and DIR_NO_ERR, else counts the message (warning when
// its text holds "WARN", error otherwise), prints the message block and
// returns D_WARN or D_ERROR; a "FATAL" text ends the program. text is the
// operand text the message concerns, or null for none. A caller that goes
// on whatever the answer casts it away: the counts keep the message.
common::MSGS Asm_Message(int code, const char* text);

// The message block Asm_Message prints, for the current line state.
std::string compose_message_block(const char* message, const char* text);

// A fresh record: the flag, the line state, the counters and the hooks back
// to their initial values; list_file is forgotten, not closed.
void reset_asm_message();

} // namespace asmcore
