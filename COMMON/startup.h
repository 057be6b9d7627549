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

// The start-up's settings, one record per program.
// (The core's mode flag KAV5D is kept by the core itself, asmcore::KAV5D.)
struct StartupState {
    int test_flag = 0;                       // "TEST": a failed reset test moves to the next port
    const char* KernelName = "K5X.KAV";      // the kernel file: "K52.KAV" on a K52
    const char* KernelSrce = "K5X.ASM";      // its source, named when the file is missing
    std::array<uint32_t, CTXT_WORDS> CTXT{}; // host copy of the kernel's context
    // The program's command line as the system gave it: the program name
    // first. Scan_Command_line reads it; programs set it from main's
    // arguments.
    std::vector<std::string> cmd_args;
    // The link's notice, kept once the link is chosen (Link_Notice).
    std::string link_notice;
};
extern StartupState startup_state;

// The settings by their own names.
inline constexpr int& test_flag = startup_state.test_flag;
inline constexpr const char*& KernelName = startup_state.KernelName;
inline constexpr const char*& KernelSrce = startup_state.KernelSrce;
inline constexpr std::array<uint32_t, CTXT_WORDS>& CTXT = startup_state.CTXT;
inline constexpr std::vector<std::string>& cmd_args = startup_state.cmd_args;

// Written to VECTLOC+7 and read back: a kernel answers when it comes back.
constexpr uint32_t PROBE_PATTERN = 0x5AC3A53Cu;

// Characters of the switch scanner's work buffer, the terminator included.
constexpr std::size_t SWITCH_BUFFER = 80;

// Sets cmd_args from main's arguments.
void set_command_line(int argc, const char* const* argv);

// The link start-up with at most `loops` attempts. A key waiting at a failed
// reset test picks a port (1, 2, 3), shows the manual (H), or ends the
// program with status 0 through platform::end_program (any other key).
MSGS Init_Communication(int loops);

// The link's notice, kept for the whole run: that the virtual board stands
// in for a missing printer port (empty when a port opened or KAV5_LINK
// asked for the virtual board). Chooses the link now, for the board kind
// the switches ask for, when nothing has yet. The start-up says the notice
// with its own messages when it is the first to keep it; a program whose
// screens would wipe those messages asks for it before its start-up and
// shows it on its own screen.
const std::string& Link_Notice();

// Applies the common switches of cmd_args; "?" and "HELP" show the manual
// under `name` and end the program with status 0, a value switch too long
// for the work buffer with status 1 (platform::end_program).
MSGS Scan_Command_line(const char* name);

// Writes text to the console as DOS's standard output showed it: each line
// feed that follows no carriage return becomes CR LF. Plain text, no format.
void console_print(const char* text);

// A fresh record: everything above back to its initial value.
void reset_startup();

} // namespace common
