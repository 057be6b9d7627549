// The link's time as a scripted run reads it. The port layer counts the
// link's time (platform/portio.h) and installs its clock here when it gets
// a backend, so that the scripted console reads the time without carrying
// the port into the programs that never use the link.
#pragma once

namespace platform {

// Microseconds of the link's time so far; a clock that only goes forward.
using LinkClock = unsigned long (*)();

// The clock a scripted run reads the link's time from; without one, the
// link's time stands still.
void set_script_link_clock(LinkClock clock);

// True when this program runs under a key script (KAV5_CONSOLE=script),
// whose run must be the same every time: what the link and the board do
// then takes no time from the wall clock.
bool scripted_run();

} // namespace platform
