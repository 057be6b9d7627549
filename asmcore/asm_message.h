// The core's mode flag, the state of the line being assembled, and
// Asm_Message, the one routine through which the core reports problems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "COMMON/msgs.h"

namespace asmcore {

// Non-zero while the core works for the debugger: messages are only handed
// back, data goes to target memory, no list file lines are written. The
// debugger clears it at its start and sets it before every command; the
// assembler never sets it.
extern int KAV5D;

constexpr std::size_t LINE_TEXT_SIZE = 179;  // msg_module, src_line, par_line

extern int asm_pass;                          // 1: labels and sizes; 2: code
extern std::uint32_t cur_opcode;              // opcode of the row being encoded
extern char msg_module[LINE_TEXT_SIZE];       // name in the message header
extern int line_no;                           // line number in messages
extern char src_line[LINE_TEXT_SIZE];         // current source line
extern char par_line[LINE_TEXT_SIZE];         // look-ahead line
extern int warn_count;
extern int err_count;
extern std::FILE* list_file;                  // the .KAV list file, or null

// Writes a text to the console. Defaults to standard output; a program with
// its own screen, or a test, installs another.
using ConsoleWriter = void (*)(const char* text);
extern ConsoleWriter asm_console;

// Called when a FATAL message has been reported, with exit status 1. The
// default ends the program (platform::end_program: the program's main
// closes the files and exits); a test installs one that records the status
// and returns, and Asm_Message then returns normally.
using FatalExit = void (*)(int status);
extern FatalExit fatal_exit_hook;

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

// Back to the initial values: the flag, the line state, the counters, the
// hooks; list_file is forgotten, not closed.
void reset_asm_message();

} // namespace asmcore
