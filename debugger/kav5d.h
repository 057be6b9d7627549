// KAV5D's start-up and main loop: switches, the link start-up, the screen
// with its banner, then command after command until QUIT.
#pragma once

#include <string>

namespace debugger {

// The core's hooks for the debugger: its status line for floating-point
// errors, target memory for "*" expressions and assembled words, and no
// output of its own on the screen.
void Wire_Core_Hooks();

// Start-up up to the first command: Startup_Link, Startup_Screen and
// Startup_Wait in turn.
void Debugger_Startup(int argc, const char* const* argv);

// The switches and the link start-up. Ends the program with status 1
// (platform::end_program) when there is no terminal it can draw on (after
// the switches, so that the help switches still show the manual; the
// reason on standard error, before the link is started) or when the link
// start-up fails (its message on standard output, the terminal restored).
// Returns what the choice of the link has to say (the virtual board
// standing in for a missing printer port), empty when nothing: the full
// screen that follows would wipe it from the start-up's messages, so the
// screen says it itself.
std::string Startup_Link(int argc, const char* const* argv);

// The four windows and the banner; the link's notice, when there is one,
// on the status line.
void Startup_Screen(const std::string& notice = "");

// Up to 5 seconds with the banner shown (a key ends it and stays pending),
// then the screen with the first prompt; the link's notice, when there is
// one, stays on the status line until a key is pending.
void Startup_Wait(const std::string& notice = "");

// One pass of the main loop: a line from the editor, its execution, and the
// outcome on the status line; returns once a key is pending for the editor.
void Main_Loop_Pass();

// The program: start-up, then the main loop until a command ends it
// through platform::end_program, which run_program turns into the status.
int Debugger_Main(int argc, const char* const* argv);

// The banner's history lines.
inline constexpr const char* BANNER_PRODUCT = "KRV550K5x KAV Debugger";
inline constexpr const char* BANNER_LINE1 = "Target debugger for K5x boards";
inline constexpr const char* BANNER_LINE2 = "over the printer-port link";
inline constexpr const char* BANNER_LINE4 = "Type QUIT to leave";
inline constexpr const char* BANNER_PROMPT = "Enter a command or F1 for help";
inline constexpr const char* KAV5D_SWITCHES = "  H or HV         43x80 or 50x80 display\r\n"
                                              "  L or LV         25x80 display\r\n"
                                              "  EXT             Enable extended addressing opcodes (>PG6)\r\n";
// The start of the refusal without a terminal; the reason follows.
inline constexpr const char* NEEDS_TERMINAL = "KAV5D needs a terminal: ";

} // namespace debugger
