// One reset for the platform layer: each of its modules back to its start.
#include "platform/reset.h"

#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"
#include "platform/multiplex.h"
#include "platform/portio.h"

namespace platform {

void reset_platform(int terminal_rows)
{
    reset_graphics();
    reset_portio();
    reset_multiplex(); // and the hold on ending signals
    console_use_headless(terminal_rows); // the key script, console, keyboard and key queue
}

} // namespace platform
