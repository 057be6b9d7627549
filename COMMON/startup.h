// The link start-up that every board program runs: the common command-line
// switches, the search for the kernel file and its fixed locations, the
// probe for a resident kernel and the boot of one when none answers, the
// host copy of the kernel's context (CTXT), and the kernel's symbols.
#pragma once

#include "COMMON/kernel.h"
#include "COMMON/msgs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

extern int test_flag;          // "TEST": a failed reset test moves to the next port
extern const char* KernelName; // the kernel file: "K5X.KAV", "K52.KAV" on a K52
extern const char* KernelSrce; // its source, named when the file is missing
// (The core's mode flag KAV5D is kept by the core itself, asmcore::KAV5D.)
extern std::array<uint32_t, CTXT_WORDS> CTXT; // host copy of the kernel's context

// Written to VECTLOC+7 and read back: a kernel answers when it comes back.
constexpr uint32_t PROBE_PATTERN = 0x5AC3A53Cu;

// Characters of the switch scanner's work buffer, the terminator included.
constexpr std::size_t SWITCH_BUFFER = 80;

// The program's command line as the system gave it: the program name first.
// Scan_Command_line reads it; programs set it from main's arguments.
extern std::vector<std::string> cmd_args;
void set_command_line(int argc, const char* const* argv);

// The link start-up with at most `loops` attempts.
MSGS Init_Communication(int loops);

// Applies the common switches of cmd_args; "?" and "HELP" show the manual
// under `name` and end the program.
MSGS Scan_Command_line(const char* name);

// Writes text to the console as DOS's standard output showed it: each line
// feed that follows no carriage return becomes CR LF. Plain text, no format.
void console_print(const char* text);

// Everything above back to its initial value.
void reset_startup();

} // namespace common
