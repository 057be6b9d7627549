// The multitasking guard (stub until the port backends land).
#include "platform/multiplex.h"

namespace platform {
int mpx_current_vm() { return 2; }
void mpx_begin_critical() {}
void mpx_end_critical() {}
void mpx_release_timeslice() {}
void reset_multiplex() {}
} // namespace platform
