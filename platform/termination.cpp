// Ending a program by a signal: the hooks that put the terminal back, the
// hold that lets a link transaction finish before an interrupt, quit,
// hang-up or termination ends the program, and the child programs that are
// ended with it.
#include "platform/termination.h"

#include "platform/descendants.h"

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

// What the signal handlers share with the program: plain volatile words,
// and hooks that are only added to before their count says so.
struct TerminationState {
    void (*hooks[MAX_HOOKS])() = {};
    volatile sig_atomic_t hook_count = 0;
    volatile sig_atomic_t held = 0;    // transactions that hold the board
    volatile sig_atomic_t pending = 0; // the ending signal that waits for them
    volatile sig_atomic_t child = 0;   // the running child's process group, 0 none
    bool ending_installed = false;
    bool faults_installed = false;
};

TerminationState ending;

// What the ending's own signals are held off by: the ending signals and
// the alarm that ends a held program.
sigset_t ending_and_alarm()
{
    sigset_t set = ending_signals();
    sigaddset(&set, SIGALRM);
    return set;
}

// The running child's group and whatever else was started under the
// program end before it (platform/descendants.h); the group is also given
// an ending signal the program got, not a fault.
void end_child(int sig)
{
    const pid_t group = ending.child;
    ending.child = 0;
    const sigset_t passed_on = ending_signals();
    end_descendants(group, sigismember(&passed_on, sig) == 1 ? sig : 0);
}

// Ends the child, puts back what the hooks restore and ends by the signal's
// own default action, so that the parent sees the signal that ended the
// program. Another ending signal meanwhile (a hang-up while the child is
// waited for) waits, and is lost with the program: the ending runs once,
// whether a handler or the last release began it.
void end_now(int sig)
{
    const sigset_t others = ending_and_alarm();
    sigprocmask(SIG_BLOCK, &others, nullptr);
    alarm(0);
    end_child(sig);
    for (int i = ending.hook_count - 1; i >= 0; --i)
        ending.hooks[i]();
    ending.hook_count = 0;
    std::signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    std::raise(sig);
}

void on_hold_limit(int)
{
    if (ending.pending)
        end_now(ending.pending);
}

void on_ending_signal(int sig)
{
    if (ending.held > 0 && ending.pending == 0) {
        ending.pending = sig;
        struct sigaction limit {};
        limit.sa_handler = on_hold_limit;
        limit.sa_mask = ending_signals();
        limit.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &limit, nullptr);
        alarm(HOLD_LIMIT_SECONDS);
        return;
    }
    end_now(ending.pending ? ending.pending : sig); // nothing held, or asked twice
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
        mine.sa_mask = ending_and_alarm(); // an ending that begins runs alone
        mine.sa_flags = SA_RESTART;
        sigaction(signals[i], &mine, nullptr);
    }
}

} // namespace

sigset_t ending_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

EndingSignalsHeld::EndingSignalsHeld(std::initializer_list<int> also)
{
    sigset_t held = ending_and_alarm();
    for (int sig : also)
        sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void at_termination(void (*restore)())
{
    for (int i = 0; i < ending.hook_count; ++i)
        if (ending.hooks[i] == restore)
            return;
    if (ending.hook_count < MAX_HOOKS) {
        ending.hooks[ending.hook_count] = restore;
        ending.hook_count = ending.hook_count + 1;
    }
}

void termination_install(bool faults)
{
    if (!ending.ending_installed) {
        install(ENDING_SIGNALS, sizeof ENDING_SIGNALS / sizeof *ENDING_SIGNALS, on_ending_signal);
        ending.ending_installed = true;
    }
    if (faults && !ending.faults_installed) {
        install(FAULT_SIGNALS, sizeof FAULT_SIGNALS / sizeof *FAULT_SIGNALS, on_fault);
        ending.faults_installed = true;
    }
}

void termination_hold() { ending.held = ending.held + 1; }

void termination_release()
{
    if (ending.held == 0)
        return;
    ending.held = ending.held - 1;
    if (ending.held == 0 && ending.pending)
        end_now(ending.pending);
}

int termination_pending() { return ending.pending; }

void termination_child(int group) { ending.child = group; }

void reset_termination()
{
    alarm(0);
    ending = TerminationState{};
}

} // namespace platform
