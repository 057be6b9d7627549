// The whole assembler core back to its state at program start, for the
// tests that start each case afresh.
#pragma once

namespace asmcore {

// Every module's record of the core fresh again.
void reset_asmcore();

} // namespace asmcore
