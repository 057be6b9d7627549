// Ending a program by a signal: the hooks that put the terminal back, and
// the hold that lets a link transaction finish before an interrupt, quit,
// hang-up or termination ends the program.
#include "platform/termination.h"

#include <csignal>
#include <unistd.h>

namespace platform {
namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};

// A transaction takes milliseconds; one that holds on longer is stuck (a
// board that never answers), and the user's wish to end comes first.
constexpr unsigned HOLD_LIMIT_SECONDS = 2;

constexpr int MAX_HOOKS = 4;
void (*hooks[MAX_HOOKS])() = {};
volatile sig_atomic_t hook_count = 0;

// What the signal handlers share with the program, as plain volatile words.
struct Hold {
    volatile sig_atomic_t held = 0;    // transactions that hold the board
    volatile sig_atomic_t pending = 0; // the ending signal that waits for them
};

Hold hold;

bool ending_installed = false;
bool faults_installed = false;

// Puts back what the hooks restore and ends by the signal's own default
// action, so that the parent sees the signal that ended the program.
void end_now(int sig)
{
    alarm(0);
    for (int i = hook_count - 1; i >= 0; --i)
        hooks[i]();
    hook_count = 0;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_hold_limit(int)
{
    if (hold.pending)
        end_now(hold.pending);
}

void on_ending_signal(int sig)
{
    if (hold.held > 0 && hold.pending == 0) {
        hold.pending = sig;
        struct sigaction limit {};
        limit.sa_handler = on_hold_limit;
        sigemptyset(&limit.sa_mask);
        limit.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &limit, nullptr);
        alarm(HOLD_LIMIT_SECONDS);
        return;
    }
    end_now(hold.pending ? hold.pending : sig); // nothing held, or asked twice
}

void on_fault(int sig) { end_now(sig); }

void install(const int* signals, int count, void (*handler)(int))
{
    for (int i = 0; i < count; ++i) {
        struct sigaction old {};
        sigaction(signals[i], nullptr, &old);
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction mine {};
        mine.sa_handler = handler;
        sigemptyset(&mine.sa_mask);
        mine.sa_flags = SA_RESTART;
        sigaction(signals[i], &mine, nullptr);
    }
}

} // namespace

void at_termination(void (*restore)())
{
    for (int i = 0; i < hook_count; ++i)
        if (hooks[i] == restore)
            return;
    if (hook_count < MAX_HOOKS) {
        hooks[hook_count] = restore;
        hook_count = hook_count + 1;
    }
}

void termination_install(bool faults)
{
    if (!ending_installed) {
        install(ENDING_SIGNALS, sizeof ENDING_SIGNALS / sizeof *ENDING_SIGNALS, on_ending_signal);
        ending_installed = true;
    }
    if (faults && !faults_installed) {
        install(FAULT_SIGNALS, sizeof FAULT_SIGNALS / sizeof *FAULT_SIGNALS, on_fault);
        faults_installed = true;
    }
}

void termination_hold() { hold.held = hold.held + 1; }

void termination_release()
{
    if (hold.held == 0)
        return;
    hold.held = hold.held - 1;
    if (hold.held == 0 && hold.pending)
        end_now(hold.pending);
}

int termination_pending() { return hold.pending; }

void reset_termination()
{
    alarm(0);
    hold = Hold{};
}

} // namespace platform
