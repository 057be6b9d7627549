// Signals that end a program: Ctrl+C in a terminal, a hang-up, kill, and the
// faults. Before the program ends by one, what it changed outside itself is
// put back (the terminal, through the hooks); and while a link transaction
// holds the board, an end asked for from outside (interrupt, quit, hang-up,
// termination) waits until the transaction is over, so that the board is
// never left halfway through one and its lock is given back. A second such
// signal, or a transaction that holds on longer than two seconds, ends the
// program at once. A child program that runs meanwhile (the command
// processor, the editor) is hung up first and given the signal too, with
// whatever it or an earlier child started hung up (platform/descendants.h),
// and waited for, so that none of
// the program's processes outlives it but those that let its terminal go.
// The ending runs once: an ending signal that comes while it runs waits,
// and the program ends by the signal that began it. A file that another
// program cuts short under the program's mapping of it (guard_mapping)
// ends the program the same way, with a message and status 1.
#pragma once

#include <signal.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace platform {

// The signals that end a program from outside: interrupt, quit, hang-up
// and termination.
sigset_t ending_signals();

// The ending signals and the alarm that ends a held program, and `also`,
// held off (blocked) for the life of the object: what comes meanwhile is
// taken when it ends, however often it was sent. For a short section that
// no ending may cut into (a file's header brought up to date, a child
// started and registered); a child forked meanwhile starts with them held.
// Unlike a transaction's hold (termination_hold), neither a second signal
// nor a long wait ends the program inside it.
class EndingSignalsHeld {
public:
    explicit EndingSignalsHeld(std::initializer_list<int> also = {});
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Runs in the signal handler before the program ends by a signal, latest
// first; at most four. It must keep to what a signal handler may do.
void at_termination(void (*restore)());

// Installs the handlers of the ending signals (interrupt, quit, hang-up,
// termination) and, with faults, of the faults too; once each. A signal
// whose handler is not the default one is left to its owner.
void termination_install(bool faults);

// A transaction holds the board until the matching release (counted): an
// ending signal meanwhile waits for the last release. The terminal backend
// holds it likewise for each of its curses calls.
void termination_hold();
void termination_release();

// The signal that waits for the last release, or 0 (for tests).
int termination_pending();

// The child that runs now in a process group of its own (its process id is
// the group's), or 0 when none. An ending signal hangs up the whole group
// and is passed on to it; the group is waited for before the hooks run,
// and killed when still there two seconds later. The caller clears it
// before it reaps the child, so that the id signalled is never one that
// another process may have taken meanwhile.
void termination_child(int group);

// A range of memory mapped from a file that another program may cut short
// (the virtual board's state file, truncated while it is mapped): a bus
// error inside it ends the program as an ending signal would (the child
// ended, the hooks run, so the terminal is given back), then `message` on
// standard error and exit status 1, never a crash. A bus error anywhere
// else stays the fault it is. At most eight ranges at once; a message
// longer than its room is cut.
void guard_mapping(const void* start, std::size_t length, const std::string& message);
void unguard_mapping(const void* start);

// Nothing held, nothing waiting, no hooks and no child (for tests).
void reset_termination();

} // namespace platform
