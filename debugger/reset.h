// The whole debugger back at its start: every module's state as the
// program begins, and the hooks tests replace pointed back at the real
// routines. The debugger's test fixtures call it before each test.
#pragma once

namespace debugger {

void reset_debugger();

} // namespace debugger
