// Ending a program by a signal: the hooks that put the terminal back, the
// hold that lets a link transaction finish before an interrupt, quit,
// hang-up or termination ends the program, the child programs that are
// ended with it, and the mapped files whose loss under the program ends it
// with a message rather than a bus error.
#include "platform/termination.h"

#include "platform/descendants.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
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

constexpr int MAX_GUARDS = 8;
constexpr std::size_t GUARD_MESSAGE_ROOM = 4352; // a path of PATH_MAX and its sentence

// A mapped range whose bus errors end the program with its message. The
// handler reads a slot only while `used` says it is whole.
struct GuardedMapping {
    volatile sig_atomic_t used = 0;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::size_t length = 0; // of the message, its line end included
    char message[GUARD_MESSAGE_ROOM] = {};
};

struct MappingGuards {
    GuardedMapping ranges[MAX_GUARDS];
    struct sigaction before {}; // what a bus error outside the ranges is passed to
    bool installed = false;
};

MappingGuards guards;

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

// Ends the child and puts back what the hooks restore. Another ending
// signal meanwhile (a hang-up while the child is waited for) waits, and is
// lost with the program: the ending runs once, whether a handler or the
// last release began it.
void put_back(int sig)
{
    const sigset_t others = ending_and_alarm();
    sigprocmask(SIG_BLOCK, &others, nullptr);
    alarm(0);
    end_child(sig);
    for (int i = ending.hook_count - 1; i >= 0; --i)
        ending.hooks[i]();
    ending.hook_count = 0;
}

// Puts back what the program changed and ends by the signal's own default
// action, so that the parent sees the signal that ended the program.
void end_now(int sig)
{
    put_back(sig);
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

// A guarded file cut short under its mapping: the program cannot go on, but
// it is no crash. Only calls that a signal handler may make.
[[noreturn]] void end_on_lost_mapping(const GuardedMapping& range)
{
    put_back(SIGBUS);
    for (std::size_t done = 0; done < range.length;) {
        const ssize_t w = write(STDERR_FILENO, range.message + done, range.length - done);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    _exit(1);
}

// A bus error outside every guarded range goes to the handler that was
// there before the guard's; at the default action it ends the program by
// the signal: a fault of the program's own access repeats on return, a
// signal sent by another is sent again.
void pass_on_bus_error(int sig, siginfo_t* info, void* context)
{
    const struct sigaction& before = guards.before;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(sig, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
    }
    struct sigaction fault_default {};
    fault_default.sa_handler = SIG_DFL;
    sigaction(sig, &fault_default, nullptr);
    if (info->si_code <= 0)
        raise(sig);
}

void on_bus_error(int sig, siginfo_t* info, void* context)
{
    if (info->si_code > 0) { // the program's own access faulted, not a signal sent
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (const GuardedMapping& range : guards.ranges)
            if (range.used && at >= range.start && at < range.end)
                end_on_lost_mapping(range);
    }
    pass_on_bus_error(sig, info, context);
}

bool guard_owns(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_bus_error;
}

void install_bus_guard()
{
    if (guards.installed)
        return;
    struct sigaction mine {};
    mine.sa_sigaction = on_bus_error;
    mine.sa_mask = ending_and_alarm();
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGBUS, &mine, &guards.before);
    guards.installed = true;
}

void install(const int* signals, int count, void (*handler)(int))
{
    for (int i = 0; i < count; ++i) {
        struct sigaction mine {};
        mine.sa_handler = handler;
        mine.sa_mask = ending_and_alarm(); // an ending that begins runs alone
        mine.sa_flags = SA_RESTART;
        struct sigaction old {};
        sigaction(signals[i], nullptr, &old);
        if (guard_owns(old)) {
            // The mapping guard keeps the signal and passes on what is not its own.
            if (guards.before.sa_handler == SIG_DFL && (guards.before.sa_flags & SA_SIGINFO) == 0)
                guards.before = mine;
            continue;
        }
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;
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

void guard_mapping(const void* start, std::size_t length, const std::string& message)
{
    install_bus_guard();
    for (GuardedMapping& range : guards.ranges) {
        if (range.used)
            continue;
        const std::size_t kept = std::min(message.size(), GUARD_MESSAGE_ROOM - 1);
        std::memcpy(range.message, message.data(), kept);
        range.message[kept] = '\n';
        range.length = kept + 1;
        range.start = reinterpret_cast<std::uintptr_t>(start);
        range.end = range.start + length;
        std::atomic_signal_fence(std::memory_order_seq_cst); // the slot whole before it is used
        range.used = 1;
        return;
    }
}

void unguard_mapping(const void* start)
{
    for (GuardedMapping& range : guards.ranges)
        if (range.used && range.start == reinterpret_cast<std::uintptr_t>(start))
            range.used = 0;
}

void reset_termination()
{
    alarm(0);
    ending = TerminationState{};
}

} // namespace platform
