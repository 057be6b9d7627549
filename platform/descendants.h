// The processes started under a program, however deep and in whatever
// process group or session their shell put them: the program is their
// subreaper, so that an orphaned job comes to it rather than to init; it
// reaps those that end, ends them all when it is ended by a signal, and at
// its normal end hangs up those that still hold its terminal.
#pragma once

namespace platform {

// Makes the program the subreaper of whatever its children start, reaps
// the adopted processes as they end from then on, and has the program's
// normal end hang up those that still hold its terminal (standard output
// or error on it): they are waited for, a while, and killed when they
// stay. Those that let the terminal go (nohup, output sent elsewhere) run
// on. Once for the process; called before its first child starts.
void adopt_descendants();

// The child the caller starts and waits for itself (0: none): the reaping
// leaves it to the caller.
void descendants_own_child(int pid);

// Reaps the adopted processes that have ended.
void reap_adopted();

// Ends every process started under the program, as the program ends by a
// signal: the process group `group` (the running child's, 0 for none) and
// each adopted orphan are hung up (SIGHUP, which a shell passes on to its
// jobs, and SIGCONT for a stopped one) and waited for two seconds, reaped
// as they end; what is left then is killed. Only calls a signal handler
// may make.
void end_descendants(int group);

} // namespace platform
