// The multitasking guard: keeps other programs off the printer port for the
// length of a link transaction, as a critical section did inside a
// multitasking DOS box. On Linux the host always multitasks, so the guard
// claims the port exclusively, whatever the program's switches say: ppdev's
// claim on a real port, a lock on the virtual board.
// While a section is open, a signal that would end the program (Ctrl+C)
// waits for its end (platform/termination.h).
#pragma once

namespace platform {

// The current virtual machine: 2, a multitasking host.
int mpx_current_vm();

// Begin and end of a critical section: claim and release the port. Nested
// begins are counted; an end without a begin does nothing.
void mpx_begin_critical();
void mpx_end_critical();

// Ends the claim, whatever the nesting.
void mpx_end_claim();

// Ends the claim, whatever the nesting, and sleeps about a millisecond: the
// link's time (platform/portio.h), which a scripted run counts as the
// program's.
void mpx_release_timeslice();

// Back to the initial state (no section open), for tests.
void reset_multiplex();

} // namespace platform
