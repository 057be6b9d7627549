// The multitasking guard: the exclusive claim of the printer port for the
// length of a link transaction, counted so that nested sections claim once.
// A signal that would end the program meanwhile waits for the section's end,
// so that the board is never left in the middle of a transaction.
#include "platform/multiplex.h"

#include "platform/portio.h"
#include "platform/termination.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

struct MultiplexState {
    int depth = 0; // critical sections open, nested ones counted
};

MultiplexState mpx;

} // namespace

int mpx_current_vm()
{
    return 2;
}

void mpx_begin_critical()
{
    if (mpx.depth++ == 0) {
        termination_install(false);
        termination_hold();
        port_claim();
    }
}

void mpx_end_critical()
{
    if (mpx.depth == 0)
        return;
    if (--mpx.depth == 0) {
        port_release();
        termination_release();
    }
}

void mpx_end_claim()
{
    const bool open = mpx.depth > 0;
    mpx.depth = 0;
    port_release();
    if (open)
        termination_release();
}

// The pause is real, so that another program sharing the board gets its
// turn; it is the link's time, which a scripted run counts as the program's,
// so that a loop that gives its time away (a frame cycle, the debugger's
// run) still ends its script.
void mpx_release_timeslice()
{
    mpx_end_claim();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port_time_passed(1000);
}

void reset_multiplex()
{
    mpx = MultiplexState{};
    reset_termination();
}

} // namespace platform
