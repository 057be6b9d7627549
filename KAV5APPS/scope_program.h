// The scope programs KAV_TEST, KAV_OSC and SPEC_256 over the scope engine:
// start-up, the frame handshake with the target program through
// SCOPE_BLOCK, and the restart. scope_program.cpp is compiled once for the
// three and asks the engine it is linked with for its variant().
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>
#include <string>

namespace scope {

// Before a program run in tests: settings as at start, buffers zero.
void reset_scope_program();

// The MEK divider words in the order the scope programs send them.
void Divider_Words(int16_t ta, int16_t ra, int16_t tb, int16_t rb, uint32_t* first, uint32_t* second);

// What a restart prints: the target file, the text of the code that ended
// the frame loop (none after R or an unexpected flag), and the notice.
std::string Restart_Text(common::MSGS code);

// The program; its ends unwind to here, which answers the exit status.
int scope_main(int argc, char** argv);

} // namespace scope
