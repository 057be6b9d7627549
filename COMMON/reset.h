// The whole common library back to its state at program start, for the
// tests that start each case afresh.
#pragma once

namespace common {

// Every module's record of the library fresh again.
void reset_common();

} // namespace common
